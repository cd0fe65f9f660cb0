#include "PagePng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

namespace
{

// Whether one RGB row holds only grey pixels; branch-free within the row.
bool RowIsGrey(const std::uint8_t* pixel, int width)
{
    unsigned differences = 0;
    for (int x = 0; x < width; ++x, pixel += 3)
        differences |=
            static_cast<unsigned>(pixel[0] ^ pixel[1]) | static_cast<unsigned>(pixel[1] ^ pixel[2]);
    return differences == 0;
}

void PutBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// Length, type, data and the CRC over type and data.
void AppendChunk(std::string& out, const char* type, std::string_view data)
{
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out += data;
    const auto* crcStart = reinterpret_cast<const Bytef*>(out.data() + typeAt);
    PutBigEndian(out, static_cast<std::uint32_t>(crc32(0, crcStart, static_cast<uInt>(data.size() + 4))));
}

std::string HeaderChunks(const PageRaster& raster)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBigEndian(header, static_cast<std::uint32_t>(raster.width));
    PutBigEndian(header, static_cast<std::uint32_t>(raster.height));
    header += '\x08';                                 // bits per sample
    header += raster.channels == 1 ? '\x00' : '\x02'; // grey or RGB
    header.append(3, '\0');                           // deflate, adaptive filtering, no interlace
    AppendChunk(out, "IHDR", header);
    if (raster.dotsPerInch > 0)
    {
        const auto perMetre = static_cast<std::uint32_t>(std::lround(raster.dotsPerInch / 0.0254));
        std::string physical;
        PutBigEndian(physical, perMetre);
        PutBigEndian(physical, perMetre);
        physical += '\x01'; // the unit is the metre
        AppendChunk(out, "pHYs", physical);
    }
    return out;
}

// libdeflate's compressors, kept for later pages (their tables are large and take time to set up): each
// page's thread borrows one.
class CompressorPool
{
public:
    explicit CompressorPool(int level) : m_level(level) {}
    CompressorPool(const CompressorPool&) = delete;
    CompressorPool& operator=(const CompressorPool&) = delete;
    ~CompressorPool()
    {
        for (libdeflate_compressor* compressor : m_idle)
            libdeflate_free_compressor(compressor);
    }
    libdeflate_compressor* Take() // null when there is no memory for one
    {
        const std::lock_guard lock(m_mutex);
        if (m_idle.empty())
            return libdeflate_alloc_compressor(m_level);
        libdeflate_compressor* compressor = m_idle.back();
        m_idle.pop_back();
        return compressor;
    }
    void Give(libdeflate_compressor* compressor)
    {
        const std::lock_guard lock(m_mutex);
        m_idle.push_back(compressor);
    }

private:
    int m_level;
    std::mutex m_mutex;
    std::vector<libdeflate_compressor*> m_idle;
};

struct CompressedRows
{
    std::unique_ptr<char[]> bytes; // not cleared first: a page's bound is as large as the page
    std::size_t size = 0;
};

// The rows deflated in one piece by libdeflate, as a zlib stream; no bytes when that fails. The image PDF
// writer stores these bytes as they are, so this is the page's final compression. Measured on rendered
// manual pages (rows unfiltered, which suits text and line art better than "sub" or "up"): level 5 is
// 1.5 % smaller than zlib's level 4 in three fifths of its time; level 6 saves another 0.3 % for 12 %
// more time.
CompressedRows CompressRows(const PageRaster& raster)
{
    static CompressorPool pool(5);
    CompressedRows compressed;
    libdeflate_compressor* compressor = pool.Take();
    if (compressor == nullptr)
        return compressed;
    try
    {
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor, raster.Size());
        compressed.bytes = std::make_unique_for_overwrite<char[]>(bound);
        compressed.size = libdeflate_zlib_compress(compressor, raster.rows.get(), raster.Size(),
                                                   compressed.bytes.get(), bound);
    }
    catch (const std::bad_alloc&)
    {
        compressed.size = 0;
    }
    pool.Give(compressor);
    return compressed;
}

} // namespace

PageRaster WhitePageRaster(int width, int height, int channels, double dotsPerInch)
{
    PageRaster raster;
    raster.width = width;
    raster.height = height;
    raster.channels = channels;
    raster.dotsPerInch = dotsPerInch;
    raster.rows = std::make_unique_for_overwrite<std::uint8_t[]>(raster.Size());
    std::memset(raster.rows.get(), 255, raster.Size());
    for (int y = 0; y < height; ++y)
        raster.Pixels(y)[-1] = 0; // the filter type: none
    return raster;
}

bool IsWhite(const PageRaster& raster)
{
    const std::size_t pixelBytes = raster.RowBytes() - 1;
    for (int y = 0; y < raster.height; ++y)
    {
        const std::uint8_t* row = raster.Pixels(y);
        if (!std::all_of(row, row + pixelBytes, [](std::uint8_t value) { return value == 255; }))
            return false;
    }
    return true;
}

bool MakeGreyWhenAllGrey(PageRaster& raster)
{
    if (raster.channels != 3)
        return false;
    for (int y = 0; y < raster.height; ++y)
        if (!RowIsGrey(raster.Pixels(y), raster.width))
            return false;
    // Each grey row lands at or before where its RGB row began, so the copy can run forwards in place.
    const int width = raster.width;
    raster.channels = 1;
    const std::size_t rgbRowBytes = 1 + static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < raster.height; ++y)
    {
        const std::uint8_t* rgb = raster.rows.get() + rgbRowBytes * y + 1;
        std::uint8_t* grey = raster.Pixels(y);
        grey[-1] = 0;
        for (int x = 0; x < width; ++x)
            grey[x] = rgb[3 * x];
    }
    return true;
}

bool WritePagePng(const PageRaster& raster, const std::filesystem::path& path)
{
    const CompressedRows compressed = CompressRows(raster);
    if (compressed.size == 0)
        return false;
    std::string png = HeaderChunks(raster);
    png.reserve(png.size() + compressed.size + 24);
    AppendChunk(png, "IDAT", std::string_view(compressed.bytes.get(), compressed.size));
    AppendChunk(png, "IEND", {});
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
    return std::fflush(file.get()) == 0 && written;
}
