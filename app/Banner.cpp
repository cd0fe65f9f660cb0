/*
 * Renders an SVG banner resource into a pixmap at a given device pixel ratio. It then writes the
 * translated tagline at each banner's own baseline and starting pixel size, shrinking the font in
 * half-pixel steps until the text fits or the size reaches 7.
 */
#include "Banner.h"

#include "Translate.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

namespace
{

QPixmap BannerPicture(const QString& resource, const BannerTagline& tagline, qreal scale)
{
    QSvgRenderer renderer(resource);
    const QSize size = renderer.defaultSize();
    // The pixmap has scale times the SVG's pixels but reports scale as its ratio, so the painter
    // below works in SVG units; e.g. 357 x 78 at 2.0 becomes 714 x 156 pixels.
    QPixmap pixmap(size * scale);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(scale);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));

    const QString text = Tr(L"Bring damaged PDF files back to life");
    // Width from the text's start to the right edge, less a 6-unit margin.
    const qreal room = size.width() - tagline.baseline.x() - 6;
    QFont font(QStringLiteral("DejaVu Sans"));
    qreal pixelSize = tagline.pixelSize;
    font.setPixelSize(qRound(pixelSize));
    // Stops at 7 even if the text still overflows; from 12, ten steps of 0.5 reach 7.
    while (pixelSize > 7 && QFontMetricsF(font).horizontalAdvance(text) > room)
    {
        pixelSize -= 0.5;
        font.setPixelSize(qRound(pixelSize));
    }
    painter.setFont(font);
    painter.setPen(QColor(0xc9, 0xdb, 0xfb));
    painter.drawText(tagline.baseline, text);
    return pixmap;
}

} // namespace

QPixmap HeaderBannerPicture(qreal scale)
{
    return BannerPicture(QStringLiteral(":/view/header_banner.svg"), {{71, 60}, 12}, scale);
}

QPixmap AboutBannerPicture(qreal scale)
{
    return BannerPicture(QStringLiteral(":/view/about_banner.svg"), {{81, 55}, 11}, scale);
}
