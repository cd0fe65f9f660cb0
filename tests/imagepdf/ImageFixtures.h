#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <array>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include <zlib.h>

// Small helpers shared by the image codec and image PDF tests: a folder that cleans up after itself,
// page images made in the test, and a reader for the few JPEG header fields the tests look at.

namespace fixtures
{
namespace fs = std::filesystem;

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "imagepdf-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    const fs::path& Path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The kinds of page image a helper might leave behind, each drawn with a left half that differs from its
// right half so that a swapped or blank page shows.
enum class Kind
{
    Grey8,
    Rgb,
    Rgba,          // left half fully transparent
    ColourPalette, // 8-bit palette with colours
    GreyPalette,   // 8-bit palette of greys only
    Mono,          // 1 bit, black and white
    GreyRgb,       // 24-bit colour file whose pixels are all grey, like a rendered page of text
    Photo,         // smooth colour shading with fine noise, as a scanned photo
};

inline QImage MakeImage(Kind kind, int width, int height)
{
    QImage image;
    switch (kind)
    {
    case Kind::GreyRgb:
        image = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const int grey = x < width / 2 ? 30 + (x * 7 + y * 3) % 50 : 255;
                image.setPixel(x, y, qRgb(grey, grey, grey));
            }
        return image;
    case Kind::Photo:
    {
        image = QImage(width, height, QImage::Format_RGB32);
        std::uint32_t noise = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                noise = noise * 1103515245u + 12345u;
                const int grain = static_cast<int>((noise >> 16) % 9) - 4;
                const auto channel = [grain](double v)
                { return std::clamp(static_cast<int>(v) + grain, 0, 255); };
                image.setPixel(x, y,
                               qRgb(channel(128 + 100 * std::sin(x / 23.0)),
                                    channel(128 + 90 * std::cos(y / 31.0)),
                                    channel(128 + 80 * std::sin((x + y) / 41.0))));
            }
        return image;
    }
    case Kind::Grey8:
        image = QImage(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.scanLine(y)[x] = x < width / 2 ? 40 : 220;
        return image;
    case Kind::Rgb:
    case Kind::Rgba:
        image = QImage(width, height, kind == Kind::Rgb ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const bool left = x < width / 2;
                if (kind == Kind::Rgba && left)
                    image.setPixel(x, y, qRgba(0, 0, 0, 0));
                else
                    image.setPixel(x, y, left ? qRgb(200, 20, 20) : qRgb(20, 20, 200));
            }
        return image;
    case Kind::ColourPalette:
    case Kind::GreyPalette:
    case Kind::Mono:
        image = QImage(width, height, kind == Kind::Mono ? QImage::Format_Mono : QImage::Format_Indexed8);
        if (kind == Kind::ColourPalette)
            image.setColorTable({qRgb(0, 160, 0), qRgb(250, 230, 0)});
        else
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, x < width / 2 ? 0 : 1);
        return image;
    }
    return image;
}

inline fs::path SaveImage(const QImage& image, const fs::path& path, const char* format)
{
    image.save(QString::fromStdString(path.string()), format);
    return path;
}

inline std::uint32_t BigEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

inline void PutBigEndian32(std::string& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
}

// A PNG's bytes with its pHYs chunk removed and, when pixelsPerMetre is given, a new one after IHDR
// (unit: the metre, or none when metre is false), its CRC computed.
inline std::string WithPhysChunk(const std::string& png,
                                 std::optional<std::array<std::uint32_t, 2>> pixelsPerMetre,
                                 bool metre = true)
{
    std::string out = png.substr(0, 8);
    for (std::size_t at = 8; at + 12 <= png.size();)
    {
        const std::size_t chunkSize = 12 + BigEndian32(png, at);
        if (png.compare(at + 4, 4, "pHYs") != 0)
            out += png.substr(at, chunkSize);
        if (png.compare(at + 4, 4, "IHDR") == 0 && pixelsPerMetre)
        {
            PutBigEndian32(out, 9);
            out += "pHYs";
            PutBigEndian32(out, (*pixelsPerMetre)[0]);
            PutBigEndian32(out, (*pixelsPerMetre)[1]);
            out += metre ? '\x01' : '\x00';
            const auto* chunk = reinterpret_cast<const Bytef*>(out.data() + out.size() - 13);
            PutBigEndian32(out, static_cast<std::uint32_t>(crc32(0, chunk, 13)));
        }
        at += chunkSize;
    }
    return out;
}

// Saves a PNG that records the given resolution in dots per inch (x, y), or none.
inline fs::path SavePng(const QImage& image, const fs::path& path, std::optional<std::array<double, 2>> dpi)
{
    SaveImage(image, path, "png");
    std::optional<std::array<std::uint32_t, 2>> perMetre;
    if (dpi)
        perMetre = std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(std::lround((*dpi)[0] / 0.0254)),
                                                static_cast<std::uint32_t>(std::lround((*dpi)[1] / 0.0254))};
    WriteFile(path, WithPhysChunk(ReadFile(path), perMetre));
    return path;
}

// Appends a PNG chunk: length, type, data and the CRC over type and data.
inline void AppendPngChunk(std::string& png, const char* type, const std::string& data)
{
    PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = png.size();
    png.append(type, 4);
    png += data;
    const auto* crcStart = reinterpret_cast<const Bytef*>(png.data() + typeAt);
    PutBigEndian32(png, static_cast<std::uint32_t>(crc32(0, crcStart, static_cast<uInt>(data.size() + 4))));
}

// The five PNG row filters (none, sub, up, average, Paeth) applied to one row of 8-bit samples.
inline std::string FilterPngRow(int type, const std::string& row, const std::string& above, int channels)
{
    std::string out(1, static_cast<char>(type));
    for (std::size_t i = 0; i < row.size(); ++i)
    {
        const int a = i >= std::size_t(channels) ? static_cast<std::uint8_t>(row[i - channels]) : 0;
        const int b = static_cast<std::uint8_t>(above[i]);
        const int c = i >= std::size_t(channels) ? static_cast<std::uint8_t>(above[i - channels]) : 0;
        const int p = a + b - c;
        const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                          : std::abs(p - b) <= std::abs(p - c)                                     ? b
                                                                                                   : c;
        const int predictor[] = {0, a, b, (a + b) / 2, paeth};
        out += static_cast<char>(static_cast<std::uint8_t>(row[i]) - predictor[type]);
    }
    return out;
}

// A PNG made by hand as a page-image helper may write it: 8-bit grey (channels 1) or RGB (3), the rows
// given unpadded, row y filtered with filter type y % 5 so that every predictor is used, the zlib stream
// split over idatChunks IDAT chunks, and `extraChunk` (a type and its data) before them when given.
struct HandMadePng
{
    std::string file;
    std::string joinedIdat; // the compressed rows, as a PDF reader with the PNG predictors takes them
};
inline HandMadePng MakeHandMadePng(int width, int height, int channels, const std::string& pixels,
                                   int idatChunks = 3, std::pair<const char*, std::string> extraChunk = {})
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::string filtered;
    std::string above(rowBytes, '\0');
    for (int y = 0; y < height; ++y)
    {
        const std::string row = pixels.substr(y * rowBytes, rowBytes);
        filtered += FilterPngRow(y % 5, row, above, channels);
        above = row;
    }
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    HandMadePng png;
    png.joinedIdat.resize(size);
    compress2(reinterpret_cast<Bytef*>(png.joinedIdat.data()), &size,
              reinterpret_cast<const Bytef*>(filtered.data()), static_cast<uLong>(filtered.size()), 4);
    png.joinedIdat.resize(size);

    png.file = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header, static_cast<std::uint32_t>(height));
    header += '\x08';
    header += channels == 1 ? '\x00' : '\x02';
    header.append(3, '\0');
    AppendPngChunk(png.file, "IHDR", header);
    if (extraChunk.first != nullptr)
        AppendPngChunk(png.file, extraChunk.first, extraChunk.second);
    const std::size_t part = png.joinedIdat.size() / idatChunks + 1;
    for (std::size_t at = 0; at < png.joinedIdat.size(); at += part)
        AppendPngChunk(png.file, "IDAT", png.joinedIdat.substr(at, part));
    AppendPngChunk(png.file, "IEND", {});
    return png;
}

// A pHYs chunk's data: the same resolution both ways, in pixels per metre.
inline std::string PhysData(std::uint32_t perMetre)
{
    std::string data;
    PutBigEndian32(data, perMetre);
    PutBigEndian32(data, perMetre);
    return data + '\x01';
}

// A PNG whose chunks are IHDR, pHYs (150 dpi), the given zlib stream in three IDAT chunks and IEND, every
// CRC right: for rows the test has broken in some way.
inline std::string GreyPngOfStream(int width, int height, const std::string& stream)
{
    std::string file = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header, static_cast<std::uint32_t>(height));
    header += '\x08';
    header.append(4, '\0');
    AppendPngChunk(file, "IHDR", header);
    AppendPngChunk(file, "pHYs", PhysData(5906));
    const std::size_t part = stream.size() / 3 + 1;
    for (std::size_t at = 0; at < stream.size(); at += part)
        AppendPngChunk(file, "IDAT", stream.substr(at, part));
    AppendPngChunk(file, "IEND", {});
    return file;
}

// The PNG with one more chunk right after its IHDR.
inline std::string WithChunkAfterHeader(const std::string& png, const char* type, const std::string& data)
{
    std::string chunk;
    AppendPngChunk(chunk, type, data);
    return png.substr(0, 33) + chunk + png.substr(33);
}

// RGB888 rows of an image, unpadded.
inline std::string PackedRgb(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::string pixels;
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), std::size_t(rgb.width()) * 3);
    return pixels;
}

// Photo-like grey pixels: the fixture photo's shading and noise, in one channel.
inline std::string GreyPhotoPixels(int width, int height)
{
    const QImage grey = MakeImage(Kind::Photo, width, height).convertToFormat(QImage::Format_Grayscale8);
    std::string pixels;
    for (int y = 0; y < height; ++y)
        pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), static_cast<std::size_t>(width));
    return pixels;
}

// Text-like pixels: mostly white, with short dark runs that change from row to row.
inline std::string TextLikePixels(int width, int height, int channels)
{
    std::string pixels(static_cast<std::size_t>(width) * height * channels, '\xff');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 3 + y / 4) % 7 == 0 && y % 9 < 6)
                for (int c = 0; c < channels; ++c)
                    pixels[(std::size_t(y) * width + x) * channels + c] =
                        static_cast<char>(20 + 60 * c + x % 5);
    return pixels;
}

struct JpegFrame
{
    int width = 0;
    int height = 0;
    int components = 0;
    bool allQuantizersOne = true; // every DQT entry is 1, as quality 100 gives
};

// Walks the marker segments up to the start of the scan; nullopt when the bytes are not a JPEG.
inline std::optional<JpegFrame> ReadJpegFrame(const std::string& bytes)
{
    const auto at = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return std::nullopt;
    JpegFrame frame;
    bool sawFrame = false;
    std::size_t pos = 2;
    while (pos + 4 <= bytes.size() && at(pos) == 0xFF)
    {
        const std::uint8_t marker = at(pos + 1);
        const std::size_t length = (at(pos + 2) << 8) | at(pos + 3);
        const std::size_t body = pos + 4;
        if (length < 2 || pos + 2 + length > bytes.size())
            return std::nullopt;
        if (marker == 0xDA)
            break;
        if (marker >= 0xC0 && marker <= 0xC2 && length >= 8)
        {
            frame.height = (at(body + 1) << 8) | at(body + 2);
            frame.width = (at(body + 3) << 8) | at(body + 4);
            frame.components = at(body + 5);
            sawFrame = true;
        }
        if (marker == 0xDB)
        {
            for (std::size_t table = body; table < pos + 2 + length;)
            {
                const bool wide = (at(table) >> 4) != 0;
                for (std::size_t k = 0; k < 64; ++k)
                {
                    const int value =
                        wide ? (at(table + 1 + 2 * k) << 8) | at(table + 2 + 2 * k) : at(table + 1 + k);
                    frame.allQuantizersOne = frame.allQuantizersOne && value == 1;
                }
                table += 1 + (wide ? 128 : 64);
            }
        }
        pos += 2 + length;
    }
    if (!sawFrame)
        return std::nullopt;
    return frame;
}
} // namespace fixtures
