#include "ImageCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRgb>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <jpeglib.h>
#include <zlib.h>

namespace
{
constexpr int kAllocationLimitMb = 512;
constexpr std::size_t kSliceBytes = 256 * 1024; // of pixels, between two questions whether to stop

bool IsOpaqueGrey(QRgb colour)
{
    return qAlpha(colour) == 255 && qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour);
}

// One grey channel in the decoded pixels: a grey format, or a palette of opaque greys only.
bool HoldsOneGreyChannel(const QImage& image)
{
    switch (image.format())
    {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return true;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    {
        const QList<QRgb> palette = image.colorTable();
        return !palette.isEmpty() && std::all_of(palette.begin(), palette.end(), IsOpaqueGrey);
    }
    default:
        return false;
    }
}

// Blends every pixel onto white, so that transparent parts look as they would on a page.
QImage FlattenOntoWhite(const QImage& image)
{
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage flat(source.size(), QImage::Format_RGB888);
    if (flat.isNull())
        return flat;
    for (int y = 0; y < source.height(); ++y)
    {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = flat.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
        {
            const int alpha = qAlpha(in[x]);
            const auto blend = [alpha](int channel)
            { return static_cast<uchar>((channel * alpha + 255 * (255 - alpha) + 127) / 255); };
            out[3 * x] = blend(qRed(in[x]));
            out[3 * x + 1] = blend(qGreen(in[x]));
            out[3 * x + 2] = blend(qBlue(in[x]));
        }
    }
    return flat;
}

bool AllPixelsGrey(const QImage& rgb)
{
    for (int y = 0; y < rgb.height(); ++y)
    {
        const uchar* pixel = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, pixel += 3)
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
                return false;
    }
    return true;
}

// One channel of an RGB image whose pixels are all grey.
QImage GreyFromRgb(const QImage& rgb)
{
    QImage grey(rgb.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return grey;
    for (int y = 0; y < rgb.height(); ++y)
    {
        const uchar* in = rgb.constScanLine(y);
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = in[3 * x];
    }
    return grey;
}

// The two shapes the codec holds: 8-bit grey or 24-bit RGB.
QImage Normalize(const QImage& image)
{
    if (HoldsOneGreyChannel(image))
        return image.convertToFormat(QImage::Format_Grayscale8);
    const QImage rgb =
        image.hasAlphaChannel() ? FlattenOntoWhite(image) : image.convertToFormat(QImage::Format_RGB888);
    if (!rgb.isNull() && AllPixelsGrey(rgb))
        return GreyFromRgb(rgb);
    return rgb;
}

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

// What the writer can take from a PNG file as it is: the resolution it records (pHYs, which must come
// before the image data) and, for 8-bit grey or RGB rows without interlacing or a transparent colour,
// the compressed rows themselves (the IDAT chunks joined), which a PDF reads with FlateDecode and the
// PNG predictors. Every chunk is bounded by the file's length; anything unexpected leaves `rows` empty.
struct PngFacts
{
    double dotsPerInchX = 0;
    double dotsPerInchY = 0;
    int channels = 0; // of the rows: 1 grey, 3 RGB; 0 when they are not usable as they are
    std::string rows;
    bool stopped = false; // stop said true (asked every few hundred kilobytes of rows); nothing else is set
};

// Whether a chunk before a PNG's first IDAT says it is longer than the rest of the file. Such a file has
// no pixels to give, and libpng would first allocate (and clear) the length it was told: up to 4 GB
// for a file of a few bytes.
bool PngChunkRunsPastTheEnd(const QByteArray& file)
{
    if (!file.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const std::size_t size = static_cast<std::size_t>(file.size());
    for (std::size_t at = 8; at + 8 <= size;)
    {
        const std::uint32_t length = BigEndian32(bytes + at);
        if (std::string_view(file.constData() + at + 4, 4) == "IDAT")
            return false;
        if (at + 12 > size || length > size - at - 12)
            return true;
        at += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

PngFacts ReadPngFacts(const QByteArray& file, const std::function<bool()>& stop = {})
{
    PngFacts facts;
    if (!file.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return facts;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const std::size_t size = static_cast<std::size_t>(file.size());
    // The rows are most of a page image's file: one block for them, rather than one per doubling.
    facts.rows.reserve(size);
    std::size_t sinceAsked = 0;
    bool usable = false;
    bool dataEnded = false; // the IDAT chunks must follow each other
    for (std::size_t at = 8; at + 12 <= size;)
    {
        const std::uint32_t length = BigEndian32(bytes + at);
        if (length > size - at - 12)
            break;
        const std::string_view type(file.constData() + at + 4, 4);
        const unsigned char* data = bytes + at + 8;
        if (type == "IHDR" && length == 13)
        {
            const unsigned colourType = data[9];
            usable = data[8] == 8 && (colourType == 0 || colourType == 2) && data[10] == 0 && data[11] == 0 &&
                     data[12] == 0;
            facts.channels = colourType == 0 ? 1 : 3;
        }
        else if (type == "pHYs" && length == 9 && data[8] == 1 && facts.rows.empty()) // 1: the metre
        {
            facts.dotsPerInchX = BigEndian32(data) * 0.0254;
            facts.dotsPerInchY = BigEndian32(data + 4) * 0.0254;
        }
        else if (type == "tRNS" || (type == "IDAT" && dataEnded))
            usable = false;
        else if (type == "IDAT")
        {
            facts.rows.append(file.constData() + at + 8, length);
            sinceAsked += length;
            if (sinceAsked >= kSliceBytes && stop)
            {
                sinceAsked = 0;
                if (stop())
                {
                    PngFacts stopped;
                    stopped.stopped = true;
                    return stopped;
                }
            }
        }
        else if (type == "IEND")
            break;
        if (type != "IDAT" && !facts.rows.empty())
            dataEnded = true;
        at += 12 + static_cast<std::size_t>(length);
    }
    if (!usable || facts.rows.empty())
    {
        facts.channels = 0;
        facts.rows.clear();
    }
    return facts;
}

// A PNG whose pixels can be taken row by row without Qt's decoder: 8-bit grey or RGB, not interlaced, its
// chunks exactly IHDR, pHYs (in metres, both values positive), IDAT..., IEND, every CRC right, and small
// enough that Qt would load it too. Qt's decoder gives such a file's pixels, and the resolution its
// image records, exactly as read here; any other file is decoded by Qt.
struct PlainPng
{
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 3 RGB
    int dotsPerMetreX = 0;
    int dotsPerMetreY = 0;
};

std::optional<PlainPng> ReadPlainPng(const QByteArray& file)
{
    if (!file.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const std::size_t size = static_cast<std::size_t>(file.size());
    PlainPng png;
    int chunk = 0; // 0 IHDR, 1 pHYs, then IDAT...
    for (std::size_t at = 8; at + 12 <= size; ++chunk)
    {
        const std::uint32_t length = BigEndian32(bytes + at);
        if (length > size - at - 12 ||
            crc32(0, bytes + at + 4, length + 4) != BigEndian32(bytes + at + 8 + length))
            return std::nullopt;
        const std::string_view type(file.constData() + at + 4, 4);
        const unsigned char* data = bytes + at + 8;
        if (chunk == 0)
        {
            if (type != "IHDR" || length != 13 || data[8] != 8 || (data[9] != 0 && data[9] != 2) ||
                data[10] != 0 || data[11] != 0 || data[12] != 0)
                return std::nullopt;
            png.channels = data[9] == 0 ? 1 : 3;
            png.width = static_cast<int>(std::min<std::uint32_t>(BigEndian32(data), 1 << 30));
            png.height = static_cast<int>(std::min<std::uint32_t>(BigEndian32(data + 4), 1 << 30));
        }
        else if (chunk == 1)
        {
            // Its length first: a shorter chunk (an IEND right after IHDR) holds no numbers to read.
            if (type != "pHYs" || length != 9 || data[8] != 1)
                return std::nullopt;
            const std::uint32_t x = BigEndian32(data);
            const std::uint32_t y = BigEndian32(data + 4);
            if (x == 0 || y == 0 || x > INT32_MAX || y > INT32_MAX)
                return std::nullopt;
            png.dotsPerMetreX = static_cast<int>(x);
            png.dotsPerMetreY = static_cast<int>(y);
        }
        else if (type == "IEND")
        {
            // Well inside Qt's allocation limit and libjpeg's largest side: anything near them goes to Qt.
            const bool small = png.width <= 65500 && png.height <= 65500 &&
                               static_cast<std::uint64_t>(png.width) * 4 * png.height <= (256u << 20);
            return length == 0 && chunk > 2 && png.width > 0 && png.height > 0 && small ? std::optional(png)
                                                                                        : std::nullopt;
        }
        else if (type != "IDAT")
            return std::nullopt;
        at += 12 + static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

// Inflates a PNG's compressed rows one row at a time and undoes each row's filter (8-bit samples,
// `channels` a pixel). Any fault (a broken stream, a stream too short or too long, an unknown filter)
// ends it: Next gives null, or Finish false.
class PngRowReader
{
public:
    PngRowReader(const std::string& compressed, int width, int channels, int height)
        : m_channels(channels), m_rowsLeft(height), m_row(1 + static_cast<std::size_t>(width) * channels),
          m_above(m_row.size(), 0)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
        m_stream.avail_in = static_cast<uInt>(compressed.size());
        m_ready = compressed.size() <= UINT_MAX && inflateInit(&m_stream) == Z_OK;
    }
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;
    ~PngRowReader()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }

    // The next row's pixels, valid until the next call; null after the last row or on a fault.
    const unsigned char* Next()
    {
        if (!m_ready || m_faulted || m_rowsLeft == 0)
            return nullptr;
        m_above.swap(m_row);
        m_stream.next_out = m_row.data();
        m_stream.avail_out = static_cast<uInt>(m_row.size());
        int status = Z_OK;
        while (m_stream.avail_out > 0 && status == Z_OK)
        {
            status = inflate(&m_stream, Z_NO_FLUSH);
            if (status == Z_OK && m_stream.avail_in == 0 && m_stream.avail_out > 0)
                status = Z_BUF_ERROR; // out of input before the row is whole
        }
        // The stream may end with the last row, never before.
        const bool whole =
            m_stream.avail_out == 0 && (status == Z_OK || (status == Z_STREAM_END && m_rowsLeft == 1));
        --m_rowsLeft;
        if (!whole || !Unfilter())
        {
            m_faulted = true;
            return nullptr;
        }
        return m_row.data() + 1;
    }

    // After the last row: whether the stream ends right there, its checksum right, with nothing after it.
    bool Finish()
    {
        if (!m_ready || m_faulted || m_rowsLeft != 0)
            return false;
        unsigned char spare = 0;
        m_stream.next_out = &spare;
        m_stream.avail_out = 1;
        return inflate(&m_stream, Z_FINISH) == Z_STREAM_END && m_stream.avail_out == 1 &&
               m_stream.avail_in == 0;
    }

private:
    bool Unfilter()
    {
        unsigned char* row = m_row.data() + 1;
        const unsigned char* above = m_above.data() + 1;
        const std::size_t count = m_row.size() - 1;
        const std::size_t left = static_cast<std::size_t>(m_channels);
        switch (m_row[0])
        {
        case 0:
            return true;
        case 1:
            for (std::size_t i = left; i < count; ++i)
                row[i] = static_cast<unsigned char>(row[i] + row[i - left]);
            return true;
        case 2:
            for (std::size_t i = 0; i < count; ++i)
                row[i] = static_cast<unsigned char>(row[i] + above[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < count; ++i)
                row[i] =
                    static_cast<unsigned char>(row[i] + ((i >= left ? row[i - left] : 0) + above[i]) / 2);
            return true;
        case 4:
            for (std::size_t i = 0; i < count; ++i)
                row[i] = static_cast<unsigned char>(
                    row[i] + Paeth(i >= left ? row[i - left] : 0, above[i], i >= left ? above[i - left] : 0));
            return true;
        default:
            return false;
        }
    }

    static int Paeth(int a, int b, int c)
    {
        const int p = a + b - c;
        const int pa = std::abs(p - a);
        const int pb = std::abs(p - b);
        const int pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }

    z_stream m_stream{};
    int m_channels;
    int m_rowsLeft;
    std::vector<unsigned char> m_row; // the filter-type byte, then the pixels
    std::vector<unsigned char> m_above;
    bool m_ready = false;
    bool m_faulted = false;
};

// Whether an RGB PNG's compressed rows hold a pixel that is not grey, read only as far as the first one;
// false too when the rows are broken before it. Nothing when stop said true (asked between slices of
// rows): a page of greys is read to its end here.
std::optional<bool> HasColour(const std::string& rows, const PlainPng& png, const std::function<bool()>& stop)
{
    PngRowReader reader(rows, png.width, 3, png.height);
    const std::size_t rowBytes = static_cast<std::size_t>(png.width) * 3;
    std::size_t sinceAsked = 0;
    for (int y = 0; y < png.height; ++y)
    {
        const unsigned char* pixel = reader.Next();
        if (pixel == nullptr)
            return false;
        for (int x = 0; x < png.width; ++x, pixel += 3)
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
                return true;
        sinceAsked += rowBytes;
        if (sinceAsked >= kSliceBytes && stop)
        {
            sinceAsked = 0;
            if (stop())
                return std::nullopt;
        }
    }
    return false;
}

// The rows without padding, deflated; stop is asked between slices of rows. Gives up as soon as the
// output reaches sizeLimit bytes.
bool DeflateRows(const QImage& image, std::string& bytes, const std::function<bool()>& stop,
                 std::size_t sizeLimit, QString& error)
{
    constexpr int kLevel = 4; // on rendered pages within 2 % of level 6's size, in three quarters of its time
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * (image.depth() / 8);
    z_stream stream{};
    if (deflateInit(&stream, kLevel) != Z_OK)
    {
        error = QStringLiteral("Cannot start the compressor");
        return false;
    }
    bytes.resize(deflateBound(&stream, static_cast<uLong>(rowBytes * image.height())));
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = static_cast<uInt>(bytes.size());
    std::size_t sinceAsked = 0;
    int status = Z_OK;
    for (int y = 0; y < image.height() && status == Z_OK; ++y)
    {
        stream.next_in = const_cast<Bytef*>(image.constScanLine(y));
        stream.avail_in = static_cast<uInt>(rowBytes);
        status = deflate(&stream, y + 1 == image.height() ? Z_FINISH : Z_NO_FLUSH);
        sinceAsked += rowBytes;
        if (stream.total_out >= sizeLimit)
        {
            status = Z_BUF_ERROR;
            error = QStringLiteral("Larger than the limit");
        }
        else if (sinceAsked >= kSliceBytes && stop && stop())
        {
            status = Z_STREAM_ERROR;
            error = QStringLiteral("Stopped");
        }
        if (sinceAsked >= kSliceBytes)
            sinceAsked = 0;
    }
    if (image.height() == 0)
        status = deflate(&stream, Z_FINISH);
    bytes.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END && error.isEmpty())
        error = QStringLiteral("Cannot compress the image");
    return status == Z_STREAM_END;
}

// A JPEG encoding into memory that gives up once its output exceeds a limit, so that a JPEG which cannot
// be the smaller of a page's two encodings costs only the part encoded so far. libjpeg reports faults
// through error_exit, which jumps back to the start of the encoding; nothing is printed.
struct JpegTarget
{
    jpeg_destination_mgr manager{};
    std::string* bytes = nullptr;
    std::size_t sizeLimit = SIZE_MAX;
    std::array<JOCTET, 16384> buffer{};
};

struct JpegFaults
{
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

void JpegStartTarget(j_compress_ptr info)
{
    auto* target = reinterpret_cast<JpegTarget*>(info->dest);
    target->manager.next_output_byte = target->buffer.data();
    target->manager.free_in_buffer = target->buffer.size();
}

// Moves `count` buffered bytes to the output; past the limit the encoding is ended as a fault.
void JpegFlush(j_compress_ptr info, std::size_t count)
{
    auto* target = reinterpret_cast<JpegTarget*>(info->dest);
    if (target->bytes->size() + count > target->sizeLimit)
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    target->bytes->append(reinterpret_cast<const char*>(target->buffer.data()), count);
    JpegStartTarget(info);
}

boolean JpegEmptyTarget(j_compress_ptr info)
{
    JpegFlush(info, reinterpret_cast<JpegTarget*>(info->dest)->buffer.size());
    return TRUE;
}

void JpegTermTarget(j_compress_ptr info)
{
    auto* target = reinterpret_cast<JpegTarget*>(info->dest);
    JpegFlush(info, target->buffer.size() - target->manager.free_in_buffer);
}

[[noreturn]] void JpegFault(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFaults*>(info->err)->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

// The JFIF density as Qt's JPEG writer records it: whole dots per inch, or per centimetre when that is
// the closer whole number; the same header as the files the codec saves.
void SetJpegDensity(jpeg_compress_struct& info, int dotsPerMetreX, int dotsPerMetreY)
{
    const auto offWhole = [](double value) { return std::abs(value - std::round(value)); };
    const double perMetreX = dotsPerMetreX;
    const double perMetreY = dotsPerMetreY;
    const double offInch = offWhole(perMetreX * 0.0254) + offWhole(perMetreY * 0.0254);
    const double offCm = (offWhole(perMetreX / 100) + offWhole(perMetreY / 100)) * 2.54;
    if (offInch < offCm)
    {
        info.density_unit = 1;
        info.X_density = static_cast<UINT16>(std::lround(perMetreX * 0.0254));
        info.Y_density = static_cast<UINT16>(std::lround(perMetreY * 0.0254));
    }
    else
    {
        info.density_unit = 2;
        info.X_density = static_cast<UINT16>((dotsPerMetreX + 50) / 100);
        info.Y_density = static_cast<UINT16>((dotsPerMetreY + 50) / 100);
    }
}

// What the JPEG encoder needs of an image besides its rows.
struct JpegInput
{
    int width = 0;
    int height = 0;
    bool grey = false; // else 24-bit RGB
    int dotsPerMetreX = 0;
    int dotsPerMetreY = 0;
};

JpegInput JpegInputOf(const QImage& image)
{
    return {image.width(), image.height(), image.format() == QImage::Format_Grayscale8, image.dotsPerMeterX(),
            image.dotsPerMeterY()};
}

enum class JpegOutcome
{
    Written,
    Refused,     // failed, larger than the limit, or stopped
    SourceFault, // a row could not be had
};

// Baseline JPEG of an 8-bit grey or 24-bit RGB image, with libjpeg's standard tables at `quality`: what
// Qt's JPEG writer makes of the same image. `row` gives the pixels of row y, rows in order, or null when
// it cannot. Refused when it fails, would exceed sizeLimit bytes, or stop says true (asked between slices
// of rows), so a JPEG that cannot win costs only the rows read so far.
JpegOutcome EncodeJpeg(const JpegInput& input, const std::function<const unsigned char*(int)>& row,
                       int quality, std::size_t sizeLimit, const std::function<bool()>& stop,
                       std::string& bytes)
{
    jpeg_compress_struct info{};
    JpegFaults faults;
    JpegTarget target;
    target.bytes = &bytes;
    target.sizeLimit = sizeLimit;
    info.err = jpeg_std_error(&faults.manager);
    faults.manager.error_exit = JpegFault;
    faults.manager.output_message = JpegQuiet;
    if (setjmp(faults.jump) != 0)
    {
        jpeg_destroy_compress(&info);
        return JpegOutcome::Refused;
    }
    jpeg_create_compress(&info);
    target.manager.init_destination = JpegStartTarget;
    target.manager.empty_output_buffer = JpegEmptyTarget;
    target.manager.term_destination = JpegTermTarget;
    info.dest = &target.manager;
    info.image_width = static_cast<JDIMENSION>(input.width);
    info.image_height = static_cast<JDIMENSION>(input.height);
    info.input_components = input.grey ? 1 : 3;
    info.in_color_space = input.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    SetJpegDensity(info, input.dotsPerMetreX, input.dotsPerMetreY);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const auto rowBytes = static_cast<std::size_t>(input.width) * info.input_components;
    std::size_t sinceAsked = 0;
    while (info.next_scanline < info.image_height)
    {
        auto* pixels = const_cast<JSAMPLE*>(row(static_cast<int>(info.next_scanline)));
        if (pixels == nullptr)
        {
            jpeg_destroy_compress(&info);
            return JpegOutcome::SourceFault;
        }
        jpeg_write_scanlines(&info, &pixels, 1);
        sinceAsked += rowBytes;
        if (sinceAsked >= kSliceBytes && stop)
        {
            sinceAsked = 0;
            if (stop())
            {
                jpeg_destroy_compress(&info);
                return JpegOutcome::Refused;
            }
        }
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return JpegOutcome::Written;
}

QString ErrorText(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

// errno after a call that failed; EIO when the call left none.
int FailureCode()
{
    return errno != 0 ? errno : EIO;
}

// Files are opened through their path's own bytes, so that a name in any encoding is found. Reading
// asks `stop` every megabyte and ends, as a failure, when it says true.
bool ReadWholeFile(const std::filesystem::path& path, QByteArray& content, const std::function<bool()>& stop,
                   QString& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        error = ErrorText(errno);
        return false;
    }
    struct stat info
    {
    };
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode))
        content.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    std::size_t sinceAsked = 0;
    bool stopped = false;
    for (std::size_t count; !stopped && (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    {
        content.append(buffer, static_cast<qsizetype>(count));
        sinceAsked += count;
        if (sinceAsked >= (std::size_t{1} << 20) && stop)
        {
            sinceAsked = 0;
            stopped = stop();
        }
    }
    const int readError = std::ferror(file) != 0 ? FailureCode() : 0;
    std::fclose(file);
    if (readError != 0)
        error = ErrorText(readError);
    else if (stopped)
        error = QStringLiteral("Stopped");
    return readError == 0 && !stopped;
}

bool WriteWholeFile(const std::filesystem::path& path, const QByteArray& content, QString& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        error = ErrorText(errno);
        return false;
    }
    const auto size = static_cast<std::size_t>(content.size());
    errno = 0;
    int writeError = std::fwrite(content.constData(), 1, size, file) == size ? 0 : FailureCode();
    if (std::fclose(file) != 0 && writeError == 0)
        writeError = FailureCode();
    if (writeError != 0)
        error = ErrorText(writeError);
    return writeError == 0;
}

const char* QtFormatName(int formatCode)
{
    switch (formatCode)
    {
    case CImageCodec::FormatPng:
        return "png";
    case CImageCodec::FormatJpeg:
        return "jpeg";
    default:
        return nullptr;
    }
}
} // namespace

struct CImageCodec::Impl
{
    QImage image;
    QString lastError;
    int quality = 75;
    std::pair<double, double> dotsPerInch{0, 0}; // of the held image's file
    std::string pngRows; // the file's compressed rows when they hold the held pixels as they are
    // A plain PNG held without decoding it (see ReadPlainPng): its file, for Qt's decoder when the pixels
    // are needed after all, and its header. A JPEG reads its rows as far as it gets. An RGB file is held
    // so only when a pixel has colour (else the codec holds it grey).
    QByteArray undecodedFile;
    PlainPng undecoded;

    bool Holds() const { return !image.isNull() || !undecodedFile.isEmpty(); }
    bool Decode(QByteArray content); // Qt's decoder; false (with an error text) when it fails
    bool DecodeHeldFile();           // decodes an undecoded PNG; the held image is gone when it fails
    int EncodeUndecodedJpeg(std::string& bytes, const std::function<bool()>& stop, std::size_t sizeLimit);
};

bool CImageCodec::Impl::Decode(QByteArray content)
{
    if (PngChunkRunsPastTheEnd(content))
    {
        lastError = QStringLiteral("A chunk of the PNG runs past the end of the file");
        return false;
    }
    QBuffer source(&content);
    source.open(QIODevice::ReadOnly);
    // The code is a request, not a promise: the content decides, so any page image a helper writes loads.
    QImageReader reader(&source);
    reader.setDecideFormatFromContent(true);
    QImage decoded;
    if (!reader.read(&decoded))
    {
        lastError = reader.errorString();
        return false;
    }
    QImage held = Normalize(decoded);
    if (held.isNull())
    {
        lastError = QStringLiteral("Not enough memory for the image");
        return false;
    }
    PngFacts facts = ReadPngFacts(content);
    dotsPerInch = {facts.dotsPerInchX, facts.dotsPerInchY};
    if (facts.channels != 0 && facts.channels == held.depth() / 8) // an RGB file of greys is held grey
        pngRows = std::move(facts.rows);
    image = std::move(held);
    lastError.clear();
    return true;
}

bool CImageCodec::Impl::DecodeHeldFile()
{
    if (undecodedFile.isEmpty())
        return !image.isNull();
    const QByteArray content = std::move(undecodedFile);
    undecodedFile.clear();
    pngRows.clear();
    dotsPerInch = {0, 0};
    return Decode(content);
}

// The JPEG of an undecoded PNG, its rows inflated only as far as the JPEG gets: a page whose JPEG
// outgrows the compressed rows stops early and is never decoded whole. When the rows turn out broken, the
// file goes to Qt's decoder after all, and the JPEG is made of what it gives, as if decoded at load.
int CImageCodec::Impl::EncodeUndecodedJpeg(std::string& bytes, const std::function<bool()>& stop,
                                           std::size_t sizeLimit)
{
    JpegOutcome outcome = JpegOutcome::SourceFault;
    {
        PngRowReader reader(pngRows, undecoded.width, undecoded.channels, undecoded.height);
        const JpegInput input{undecoded.width, undecoded.height, undecoded.channels == 1,
                              undecoded.dotsPerMetreX, undecoded.dotsPerMetreY};
        outcome = EncodeJpeg(
            input, [&reader](int) { return reader.Next(); }, quality, sizeLimit, stop, bytes);
        if (outcome == JpegOutcome::Written && !reader.Finish())
            outcome = JpegOutcome::SourceFault; // every row was there, but not the stream's proper end
    }
    if (outcome == JpegOutcome::SourceFault)
    {
        bytes.clear();
        if (!DecodeHeldFile())
            return 0;
        outcome = EncodeJpeg(
            JpegInputOf(image), [this](int y) { return image.constScanLine(y); }, quality, sizeLimit, stop,
            bytes);
    }
    return outcome == JpegOutcome::Written ? 1 : 0;
}

CImageCodec::CImageCodec() : m_impl(std::make_unique<Impl>())
{
    // Qt's default limit (128 MB) would refuse a Letter or A4 page scanned at 600 dpi. The limit is the
    // process's; it is only ever raised, and never where it was switched off (0).
    const int limit = QImageReader::allocationLimit();
    if (limit != 0 && limit < kAllocationLimitMb)
        QImageReader::setAllocationLimit(kAllocationLimitMb);
}
CImageCodec::~CImageCodec() = default;
CImageCodec::CImageCodec(CImageCodec&&) noexcept = default;
CImageCodec& CImageCodec::operator=(CImageCodec&&) noexcept = default;

int CImageCodec::GetFormatCode(const std::wstring& fileType) const
{
    std::wstring type = fileType;
    std::transform(type.begin(), type.end(), type.begin(), [](wchar_t c) { return std::towlower(c); });
    if (type == L"png")
        return FormatPng;
    if (type == L"jpeg" || type == L"jpg")
        return FormatJpeg;
    return FormatUnknown;
}

int CImageCodec::LoadImageFile(const std::filesystem::path& path, int formatCode,
                               const std::function<bool()>& stop)
{
    m_impl->image = QImage();
    m_impl->dotsPerInch = {0, 0};
    m_impl->pngRows.clear();
    m_impl->undecodedFile.clear();
    if (QtFormatName(formatCode) == nullptr)
    {
        m_impl->lastError = QStringLiteral("Unknown format code");
        return 0;
    }
    // The file is read once: the decoder and the PNG's own chunks are taken from the same bytes.
    QByteArray content;
    if (!ReadWholeFile(path, content, stop, m_impl->lastError))
        return 0;
    const auto stopped = [this, &stop]
    {
        if (!stop || !stop())
            return false;
        m_impl->lastError = QStringLiteral("Stopped");
        return true;
    };
    if (stopped())
        return 0;
    if (const std::optional<PlainPng> plain = ReadPlainPng(content))
    {
        PngFacts facts = ReadPngFacts(content, stop);
        const std::optional<bool> colour = facts.stopped          ? std::nullopt
                                           : plain->channels == 1 ? std::optional(false)
                                                                  : HasColour(facts.rows, *plain, stop);
        if (!colour)
        {
            m_impl->lastError = QStringLiteral("Stopped");
            return 0;
        }
        if (plain->channels == 1 || *colour)
        {
            m_impl->undecoded = *plain;
            m_impl->dotsPerInch = {facts.dotsPerInchX, facts.dotsPerInchY};
            m_impl->pngRows = std::move(facts.rows);
            m_impl->undecodedFile = std::move(content);
            m_impl->lastError.clear();
            return 1;
        }
    }
    if (stopped())
        return 0;
    return m_impl->Decode(std::move(content)) ? 1 : 0;
}

int CImageCodec::SaveImageFile(const std::filesystem::path& path, int formatCode)
{
    const char* format = QtFormatName(formatCode);
    if (format == nullptr)
    {
        m_impl->lastError = QStringLiteral("Unknown format code");
        return 0;
    }
    if (!m_impl->Holds())
    {
        m_impl->lastError = QStringLiteral("No image loaded");
        return 0;
    }
    if (!m_impl->DecodeHeldFile())
        return 0;
    QByteArray encoded;
    QBuffer target(&encoded);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, QByteArray(format));
    if (formatCode == FormatJpeg)
        writer.setQuality(m_impl->quality);
    if (!writer.write(m_impl->image))
    {
        m_impl->lastError = writer.errorString();
        return 0;
    }
    if (!WriteWholeFile(path, encoded, m_impl->lastError))
        return 0;
    m_impl->lastError.clear();
    return 1;
}

int CImageCodec::SaveImageBytes(std::string& bytes, int formatCode, const std::function<bool()>& stop,
                                std::size_t sizeLimit)
{
    bytes.clear();
    if (formatCode != FormatJpeg && formatCode != FormatFlate && formatCode != FormatPngRows)
    {
        m_impl->lastError = QStringLiteral("Unknown format code");
        return 0;
    }
    if (!m_impl->Holds())
    {
        m_impl->lastError = QStringLiteral("No image loaded");
        return 0;
    }
    if (formatCode == FormatPngRows)
    {
        if (m_impl->pngRows.empty())
        {
            m_impl->lastError = QStringLiteral("The image's file holds no rows to take as they are");
            return 0;
        }
        bytes = m_impl->pngRows;
        m_impl->lastError.clear();
        return 1;
    }
    if (formatCode == FormatJpeg)
    {
        const bool undecoded = !m_impl->undecodedFile.isEmpty();
        const int written = undecoded ? m_impl->EncodeUndecodedJpeg(bytes, stop, sizeLimit)
                                      : EncodeJpeg(
                                            JpegInputOf(m_impl->image),
                                            [this](int y) { return m_impl->image.constScanLine(y); },
                                            m_impl->quality, sizeLimit, stop, bytes) == JpegOutcome::Written;
        if (written == 0)
        {
            bytes.clear();
            if (m_impl->Holds())
                m_impl->lastError =
                    QStringLiteral("Cannot encode the JPEG, or it would be larger than the limit");
            return 0;
        }
        m_impl->lastError.clear();
        return 1;
    }
    if (!m_impl->DecodeHeldFile())
        return 0;
    QString error;
    const bool deflated = DeflateRows(m_impl->image, bytes, stop, sizeLimit, error);
    m_impl->lastError = error;
    return deflated ? 1 : 0;
}

bool CImageCodec::HasPngRows() const
{
    return m_impl->Holds() && !m_impl->pngRows.empty();
}

double CImageCodec::GetDotsPerInchX() const
{
    return m_impl->Holds() ? m_impl->dotsPerInch.first : 0;
}

double CImageCodec::GetDotsPerInchY() const
{
    return m_impl->Holds() ? m_impl->dotsPerInch.second : 0;
}

int CImageCodec::GetImageWidth() const
{
    return m_impl->undecodedFile.isEmpty() ? m_impl->image.width() : m_impl->undecoded.width;
}

int CImageCodec::GetImageHeight() const
{
    return m_impl->undecodedFile.isEmpty() ? m_impl->image.height() : m_impl->undecoded.height;
}

int CImageCodec::GetBitsPerPixel() const
{
    if (!m_impl->undecodedFile.isEmpty())
        return 8 * m_impl->undecoded.channels;
    return m_impl->image.isNull() ? 0 : m_impl->image.depth();
}

std::wstring CImageCodec::GetLastErrorText() const
{
    return m_impl->lastError.toStdWString();
}

void CImageCodec::SetImageOption(int quality)
{
    m_impl->quality = std::clamp(quality, 0, 100);
}
