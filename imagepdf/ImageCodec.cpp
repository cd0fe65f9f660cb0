#include "ImageCodec.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cwctype>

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

// The two shapes the codec holds: 8-bit grey or 24-bit RGB.
QImage Normalize(const QImage& image)
{
    if (HoldsOneGreyChannel(image))
        return image.convertToFormat(QImage::Format_Grayscale8);
    if (image.hasAlphaChannel())
        return FlattenOntoWhite(image);
    return image.convertToFormat(QImage::Format_RGB888);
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
