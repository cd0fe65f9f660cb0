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
#include <cstdint>
#include <cwctype>
#include <utility>

#include <zlib.h>

namespace
{
constexpr int kAllocationLimitMb = 512;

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

// The pHYs chunk of a PNG file, which must come before the image data; {0, 0} when there is none or the
// file is no PNG. Reads only the chunks ahead of the data, each bounded by the file's length.
std::pair<double, double> PngDotsPerInch(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return {0, 0};
    for (;;)
    {
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return {0, 0};
        const auto* bytes = reinterpret_cast<const unsigned char*>(head.constData());
        const std::uint32_t length = BigEndian32(bytes);
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return {0, 0};
        if (type == "pHYs" && length == 9)
        {
            const QByteArray body = file.read(9);
            const auto* data = reinterpret_cast<const unsigned char*>(body.constData());
            if (body.size() != 9 || data[8] != 1) // unit 1 is the metre; 0 gives only the aspect
                return {0, 0};
            return {BigEndian32(data) * 0.0254, BigEndian32(data + 4) * 0.0254};
        }
        if (!file.seek(file.pos() + static_cast<qint64>(length) + 4)) // data and CRC
            return {0, 0};
    }
}

// The rows without padding, deflated; stop is asked between slices of rows. Gives up as soon as the
// output reaches sizeLimit bytes.
bool DeflateRows(const QImage& image, std::string& bytes, const std::function<bool()>& stop,
                 std::size_t sizeLimit, QString& error)
{
    constexpr int kLevel = 4; // on rendered pages within 2 % of level 6's size, in three quarters of its time
    constexpr std::size_t kSliceBytes = 256 * 1024;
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
    if (QtFormatName(formatCode) == nullptr)
    {
        m_impl->lastError = QStringLiteral("Unknown format code");
        return 0;
    }
    // The code is a request, not a promise: the content decides, so any page image a helper writes loads.
    QImageReader reader(QString::fromStdWString(path));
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
    m_impl->image = std::move(held);
    m_impl->dotsPerInch = PngDotsPerInch(QString::fromStdWString(path));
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
    if (formatCode != FormatJpeg && formatCode != FormatFlate)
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
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArray("jpeg"));
    writer.setQuality(m_impl->quality);
    if (!writer.write(m_impl->image))
    {
        m_impl->lastError = writer.errorString();
        return 0;
    }
    bytes.assign(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    m_impl->lastError.clear();
    return 1;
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
