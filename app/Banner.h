#pragma once
#include <QPixmap>
#include <QPointF>
#include <QSize>
#include <QString>

// The product's banner pictures with their tagline. The pictures come from SVG resources without the
// tagline; it is drawn here in the current language, in the pictures' own font and colour, and made
// smaller when a translation would run past the picture's right edge.
struct BannerTagline
{
    QPointF baseline; // where the text starts, in the picture's own units
    qreal pixelSize;
};

// The header banner of the wizard (357 x 78) and the About box's banner, at the given device pixel
// ratio.
QPixmap HeaderBannerPicture(qreal scale);
QPixmap AboutBannerPicture(qreal scale);
