#include "PagePng.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <zlib.h>

namespace
{

// Takes the first channel of one RGB row into `grey`; false when any pixel of the row is not grey.
// Branch-free within the row, and one pass over it, so that a page is read once for both.
bool TakeGreyRow(const std::uint8_t* pixel, int width, std::uint8_t* grey)
{
    unsigned differences = 0;
    for (int x = 0; x < width; ++x, pixel += 3)
    {
        differences |=
            static_cast<unsigned>(pixel[0] ^ pixel[1]) | static_cast<unsigned>(pixel[1] ^ pixel[2]);
        grey[x] = pixel[0];
    }
    return differences == 0;
}

void PutBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// Length, type, data and the CRC over type and data.
void AppendChunk(std::string& out, const char* type, const std::string& data)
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

// The rows deflated at level 4, each after its filter-type byte 0 (none): rendered text and line art
// compress better and faster unfiltered than with the "up" or "sub" filters. The image PDF writer stores
// these bytes as they are, so this is the page's final compression: level 4 is within 2 % of level 6's
// size in two thirds of its time, and 12 % smaller than level 1 for half as much again.
bool CompressRows(const PageRaster& raster, std::string& compressed)
{
    const std::size_t rowBytes = static_cast<std::size_t>(raster.width) * raster.channels;
    z_stream stream{};
    if (deflateInit(&stream, 4) != Z_OK)
        return false;
    compressed.resize(deflateBound(&stream, static_cast<uLong>((rowBytes + 1) * raster.height)));
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    Bytef noFilter = 0;
    int status = Z_OK;
    for (int y = 0; y < raster.height && status == Z_OK; ++y)
    {
        stream.next_in = &noFilter;
        stream.avail_in = 1;
        status = deflate(&stream, Z_NO_FLUSH);
        stream.next_in = const_cast<Bytef*>(raster.pixels.data() + y * rowBytes);
        stream.avail_in = static_cast<uInt>(rowBytes);
        if (status == Z_OK)
            status = deflate(&stream, y + 1 == raster.height ? Z_FINISH : Z_NO_FLUSH);
    }
    if (raster.height == 0)
        status = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END;
}

} // namespace

PageRaster RasterFromRgb(const std::uint8_t* rows, std::ptrdiff_t stride, int width, int height,
                         double dotsPerInch)
{
    PageRaster raster;
    raster.width = width;
    raster.height = height;
    raster.dotsPerInch = dotsPerInch;
    raster.channels = 1;
    raster.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        if (!TakeGreyRow(rows + y * stride, width,
                         raster.pixels.data() + static_cast<std::size_t>(y) * width))
        {
            raster.channels = 3; // a colour pixel: the whole page keeps its three channels
            break;
        }
    if (raster.channels == 3)
    {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
        raster.pixels.resize(rowBytes * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(raster.pixels.data() + y * rowBytes, rows + y * stride, rowBytes);
    }
    return raster;
}

bool WritePagePng(const PageRaster& raster, const std::filesystem::path& path)
{
    std::string compressed;
    if (!CompressRows(raster, compressed))
        return false;
    std::string png = HeaderChunks(raster);
    AppendChunk(png, "IDAT", compressed);
    AppendChunk(png, "IEND", {});
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
    return std::fflush(file.get()) == 0 && written;
}
