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

#include <isa-l/igzip_lib.h>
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

// ISA-L's deflate at level 2: on rendered manual pages (rows unfiltered, which suits text and line art
// better than "sub" or "up") it takes a fifth of libdeflate level 5's time for 10-16 % more bytes;
// level 1 is as fast and 1 % larger. The image PDF writer stores these bytes as they are, so this is the
// page's final compression.
constexpr std::uint32_t compressionLevel = 2;
constexpr std::size_t levelBufferBytes = ISAL_DEF_LVL2_DEFAULT;

// isal_deflate counts bytes in 32 bits: larger pages go in and come out in pieces.
constexpr std::size_t deflatePiece = std::size_t{1} << 30;

// A stream's state (80 KB) and its level's hash tables (320 KB), kept for later pages.
struct Compressor
{
    isal_zstream stream{};
    std::unique_ptr<std::uint8_t[]> levelBuffer =
        std::make_unique_for_overwrite<std::uint8_t[]>(levelBufferBytes);
};

// Compressors kept for later pages: each page's thread borrows one.
class CompressorPool
{
public:
    std::unique_ptr<Compressor> Take() // throws std::bad_alloc when there is no memory for a new one
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty())
            {
                std::unique_ptr<Compressor> compressor = std::move(m_idle.back());
                m_idle.pop_back();
                return compressor;
            }
        }
        return std::make_unique<Compressor>();
    }
    void Give(std::unique_ptr<Compressor> compressor)
    {
        const std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(compressor));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Compressor>> m_idle;
};

struct CompressedRows
{
    std::unique_ptr<char[]> bytes; // not cleared first: only the written part is ever read
    std::size_t size = 0;
};

// Room for `wanted` bytes, keeping those written so far.
void Grow(CompressedRows& out, std::size_t& capacity, std::size_t wanted)
{
    auto larger = std::make_unique_for_overwrite<char[]>(wanted);
    std::memcpy(larger.get(), out.bytes.get(), out.size);
    out.bytes = std::move(larger);
    capacity = wanted;
}

// Deflates the rows as one zlib stream (header and Adler-32 included) into `out`; false on a fault.
bool Deflate(isal_zstream& stream, const PageRaster& raster, CompressedRows& out)
{
    const std::size_t inputSize = raster.Size();
    // Rendered text compresses to a tenth and photos hardly at all; beyond the first guess the rows take
    // at most their own size in stored blocks (5 bytes per 64 KB) plus the wrapper, almost always.
    const std::size_t storedBound = inputSize + inputSize / 4096 + 1024;
    std::size_t capacity = inputSize / 2 + 65536;
    out.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    out.size = 0;
    std::size_t given = 0;
    stream.next_in = raster.rows.get();
    stream.avail_in = 0;
    stream.end_of_stream = inputSize == 0 ? 1 : 0;
    while (stream.internal_state.state != ZSTATE_END)
    {
        if (stream.avail_in == 0 && given < inputSize)
        {
            const std::size_t piece = std::min(inputSize - given, deflatePiece);
            stream.avail_in = static_cast<std::uint32_t>(piece);
            given += piece;
            stream.end_of_stream = given == inputSize ? 1 : 0;
        }
        if (out.size == capacity)
            Grow(out, capacity, std::max(storedBound, capacity + capacity / 2));
        auto* const outStart = reinterpret_cast<std::uint8_t*>(out.bytes.get() + out.size);
        stream.next_out = outStart;
        stream.avail_out = static_cast<std::uint32_t>(std::min(capacity - out.size, deflatePiece));
        const std::uint32_t inBefore = stream.avail_in;
        if (isal_deflate(&stream) != COMP_OK)
            return false;
        out.size += static_cast<std::size_t>(stream.next_out - outStart);
        if (stream.avail_in == inBefore && stream.next_out == outStart &&
            stream.internal_state.state != ZSTATE_END)
            return false; // no progress: never expected, but no endless loop either
    }
    return true;
}

// The rows deflated in one piece, as a zlib stream; no bytes when that fails.
CompressedRows CompressRows(const PageRaster& raster)
{
    static CompressorPool pool;
    CompressedRows compressed;
    try
    {
        std::unique_ptr<Compressor> compressor = pool.Take();
        isal_zstream& stream = compressor->stream;
        isal_deflate_init(&stream);
        stream.level = compressionLevel;
        stream.level_buf = compressor->levelBuffer.get();
        stream.level_buf_size = static_cast<std::uint32_t>(levelBufferBytes);
        stream.gzip_flag = IGZIP_ZLIB;
        if (!Deflate(stream, raster, compressed))
            compressed = {};
        pool.Give(std::move(compressor));
    }
    catch (const std::bad_alloc&)
    {
        compressed = {};
    }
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
