#include "PathElideDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace
{

const QChar kEllipsis(0x2026);

// The width the style leaves for the text of a cell.
int TextWidth(const QStyleOptionViewItem& option)
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return textRect.width() - 2 * margin;
}

} // namespace

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // Whole folders go first, from the left, so every row keeps the end of its path the same way:
    // "…/in/report.pdf", then "…/report.pdf"; only a name too long on its own loses its middle.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    for (qsizetype cut = path.indexOf(QLatin1Char('/'), 1); cut >= 0 && cut <= slash;
         cut = path.indexOf(QLatin1Char('/'), cut + 1))
    {
        const QString shortened = QString(kEllipsis) + path.mid(cut);
        if (metrics.horizontalAdvance(shortened) <= width)
            return shortened;
    }
    return metrics.elidedText(path.mid(slash + 1), Qt::ElideMiddle, width);
}

QString CPathElideDelegate::ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    return ElidePath(cell.text, cell.fontMetrics, TextWidth(cell));
}

void CPathElideDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text = ElidePath(cell.text, cell.fontMetrics, TextWidth(cell));
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}
