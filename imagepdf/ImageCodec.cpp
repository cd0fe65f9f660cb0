#include "ImageCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <utility>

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
};

PngFacts ReadPngFacts(const QByteArray& file)
{
    PngFacts facts;
    if (!file.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return facts;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const std::size_t size = static_cast<std::size_t>(file.size());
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
            facts.rows.append(file.constData() + at + 8, length);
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
void SetJpegDensity(jpeg_compress_struct& info, const QImage& image)
{
    const auto offWhole = [](double value) { return std::abs(value - std::round(value)); };
    const double perMetreX = image.dotsPerMeterX();
    const double perMetreY = image.dotsPerMeterY();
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
        info.X_density = static_cast<UINT16>((image.dotsPerMeterX() + 50) / 100);
        info.Y_density = static_cast<UINT16>((image.dotsPerMeterY() + 50) / 100);
    }
}

// Baseline JPEG of an 8-bit grey or 24-bit RGB image, with libjpeg's standard tables at `quality`: what
// Qt's JPEG writer makes of the same image. False when it fails, would exceed sizeLimit bytes, or stop
// says true (asked between slices of rows).
bool EncodeJpeg(const QImage& image, int quality, std::size_t sizeLimit, const std::function<bool()>& stop,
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
        return false;
    }
    jpeg_create_compress(&info);
    target.manager.init_destination = JpegStartTarget;
    target.manager.empty_output_buffer = JpegEmptyTarget;
    target.manager.term_destination = JpegTermTarget;
    info.dest = &target.manager;
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    const bool grey = image.format() == QImage::Format_Grayscale8;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    SetJpegDensity(info, image);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const auto rowBytes = static_cast<std::size_t>(image.width()) * info.input_components;
    std::size_t sinceAsked = 0;
    while (info.next_scanline < info.image_height)
    {
        auto* row = const_cast<JSAMPLE*>(image.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
        sinceAsked += rowBytes;
        if (sinceAsked >= kSliceBytes && stop)
        {
            sinceAsked = 0;
            if (stop())
            {
                jpeg_destroy_compress(&info);
                return false;
            }
        }
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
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
};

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

void CImageCodec::Refresh() {}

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

int CImageCodec::LoadImageFile(const std::wstring& path, int formatCode)
{
    m_impl->image = QImage();
    m_impl->dotsPerInch = {0, 0};
    m_impl->pngRows.clear();
    if (QtFormatName(formatCode) == nullptr)
    {
        m_impl->lastError = QStringLiteral("Unknown format code");
        return 0;
    }
    // The file is read once: the decoder and the PNG's own chunks are taken from the same bytes.
    QFile file(QString::fromStdWString(path));
    if (!file.open(QIODevice::ReadOnly))
    {
        m_impl->lastError = file.errorString();
        return 0;
    }
    QByteArray content = file.readAll();
    file.close();
    QBuffer source(&content);
    source.open(QIODevice::ReadOnly);
    // The code is a request, not a promise: the content decides, so any page image a helper writes loads.
    QImageReader reader(&source);
    reader.setDecideFormatFromContent(true);
    QImage decoded;
    if (!reader.read(&decoded))
    {
        m_impl->lastError = reader.errorString();
        return 0;
    }
    QImage held = Normalize(decoded);
    if (held.isNull())
    {
        m_impl->lastError = QStringLiteral("Not enough memory for the image");
        return 0;
    }
    PngFacts facts = ReadPngFacts(content);
    m_impl->dotsPerInch = {facts.dotsPerInchX, facts.dotsPerInchY};
    if (facts.channels != 0 && facts.channels == held.depth() / 8) // an RGB file of greys is held grey
        m_impl->pngRows = std::move(facts.rows);
    m_impl->image = std::move(held);
    m_impl->lastError.clear();
    return 1;
}

int CImageCodec::SaveImageFile(const std::wstring& path, int formatCode)
{
    const char* format = QtFormatName(formatCode);
    if (format == nullptr)
    {
        m_impl->lastError = QStringLiteral("Unknown format code");
        return 0;
    }
    if (m_impl->image.isNull())
    {
        m_impl->lastError = QStringLiteral("No image loaded");
        return 0;
    }
    QImageWriter writer(QString::fromStdWString(path), QByteArray(format));
    if (formatCode == FormatJpeg)
        writer.setQuality(m_impl->quality);
    if (!writer.write(m_impl->image))
    {
        m_impl->lastError = writer.errorString();
        return 0;
    }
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
    if (m_impl->image.isNull())
    {
        m_impl->lastError = QStringLiteral("No image loaded");
        return 0;
    }
    if (formatCode == FormatFlate)
    {
        QString error;
        const bool deflated = DeflateRows(m_impl->image, bytes, stop, sizeLimit, error);
        m_impl->lastError = error;
        return deflated ? 1 : 0;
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
    if (!EncodeJpeg(m_impl->image, m_impl->quality, sizeLimit, stop, bytes))
    {
        bytes.clear();
        m_impl->lastError = QStringLiteral("Cannot encode the JPEG, or it would be larger than the limit");
        return 0;
    }
    m_impl->lastError.clear();
    return 1;
}

bool CImageCodec::HasPngRows() const
{
    return !m_impl->image.isNull() && !m_impl->pngRows.empty();
}

double CImageCodec::GetDotsPerInchX() const
{
    return m_impl->image.isNull() ? 0 : m_impl->dotsPerInch.first;
}

double CImageCodec::GetDotsPerInchY() const
{
    return m_impl->image.isNull() ? 0 : m_impl->dotsPerInch.second;
}

int CImageCodec::GetImageWidth() const
{
    return m_impl->image.width();
}

int CImageCodec::GetImageHeight() const
{
    return m_impl->image.height();
}

int CImageCodec::GetBitsPerPixel() const
{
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
