#pragma once
#include <QStyledItemDelegate>

class QFontMetrics;

// Draws a cell that holds a file path so that the file name stays readable: when the path does not fit,
// its leading folders give way first, whole, the same way in every row ("…/ann/Invoice 1042.pdf"), and
// only a name too long on its own loses its middle. A path that fits is drawn whole.
class CPathElideDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The text paint() draws for that cell in that option's rectangle.
    QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

// The path shortened to `width` pixels as described above.
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);
