/*
 * A progress-grid cell that keeps a value, a maximum and a finished flag, and draws them itself: a
 * percentage or finished text followed by a flat bar. Each setter bumps a private role so the view
 * repaints. data() reports the same text for the display role. Paint uses Layout to place the text
 * and the bar inside the cell.
 */
#include "ProgressItem.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "TextTable.h"

namespace
{
// A counter role with no meaning of its own; only its changes matter.
constexpr int kRevisionRole = Qt::UserRole + 1;
}

CProgressItem::CProgressItem() : QTableWidgetItem(kType)
{
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void CProgressItem::SetValue(int value)
{
    m_value = value;
    Changed();
}

void CProgressItem::SetMaximum(int maximum)
{
    Q_ASSERT(maximum != 0);
    // DisplayText and Layout divide by the maximum. A zero stops debug builds and becomes 100
    // elsewhere.
    m_maximum = maximum == 0 ? 100 : maximum;
    Changed();
}

void CProgressItem::SetFinished(bool finished)
{
    m_finished = finished;
    Changed();
}

void CProgressItem::SetFinishedText(const std::wstring& text)
{
    m_finishedText = QString::fromStdWString(text);
    Changed();
}

void CProgressItem::SetTextColour(CRgb colour)
{
    setForeground(QColor(colour.r, colour.g, colour.b));
}

void CProgressItem::SetReadOnly()
{
    setFlags(flags() & ~Qt::ItemIsEditable);
}

// Setting a role is how a table item tells its view to repaint it.
void CProgressItem::Changed()
{
    setData(kRevisionRole, data(kRevisionRole).toInt() + 1);
}

QString CProgressItem::DisplayText() const
{
    // A finished cell shows its finished text, or Done, through the text table.
    if (m_finished)
        return QString::fromStdWString(TranslateText(m_finishedText.isEmpty() ? L"Done" : m_finishedText.toStdWString()));
    // Example: 13 of 27 gives 1300 / 27 = 48, shown as "48%". The product is taken in 64 bits so
    // large values do not overflow.
    const qint64 percent = static_cast<qint64>(m_value) * 100 / m_maximum;
    return QString::number(percent) + QLatin1Char('%');
}

QVariant CProgressItem::data(int role) const
{
    // The display role returns DisplayText, so views and accessibility get the same text that
    // Paint draws.
    if (role == Qt::DisplayRole)
        return DisplayText();
    return QTableWidgetItem::data(role);
}

// Example: a 100-pixel cell at x 0 with 30 pixels of text gives a text rectangle from 2 to 97 and
// a bar from 34 to 95, 62 pixels wide. A value of 50 of 100 fills 31 of them.
CProgressLayout CProgressItem::Layout(const QRect& valueRect, int textWidth, int value, int maximum)
{
    CProgressLayout layout;
    layout.textRect = valueRect.adjusted(2, 0, -2, 0);
    QRect bar = layout.textRect;
    bar.setLeft(bar.left() + textWidth);
    bar.adjust(2, 4, -2, -4);
    layout.barRect = bar;
    layout.showBar = bar.width() > 10;
    if (layout.showBar && maximum != 0)
    {
        // A negative value or one above the maximum draws an empty or full bar, never one outside
        // its frame.
        const qint64 clamped = std::clamp<qint64>(value, 0, maximum);
        const int filled = static_cast<int>(static_cast<qint64>(bar.width()) * clamped / maximum);
        layout.filledRect = QRect(bar.left(), bar.top(), filled, bar.height());
    }
    return layout;
}

void CProgressItem::Paint(QPainter& painter, const QRect& valueRect, const QPalette& palette) const
{
    const QString text = DisplayText();
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // A finished cell shows only its text, across the whole rectangle.
    if (m_finished)
    {
        painter.drawText(valueRect, flags, text);
        return;
    }
    const CProgressLayout layout =
        Layout(valueRect, painter.fontMetrics().horizontalAdvance(text), m_value, m_maximum);
    painter.drawText(layout.textRect, flags, text);
    if (!layout.showBar)
        return;

    // A flat bar in the palette's colours, so that it follows the current look.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(layout.barRect, palette.color(QPalette::Base));
    if (!layout.filledRect.isEmpty())
    {
        QLinearGradient gradient(layout.filledRect.topLeft(), layout.filledRect.bottomLeft());
        const QColor fill = palette.color(QPalette::Highlight);
        gradient.setColorAt(0, fill.lighter(125));
        gradient.setColorAt(1, fill);
        painter.fillRect(layout.filledRect, gradient);
    }
    painter.setPen(palette.color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one keeps the outline on the bar's last pixel row and column.
    painter.drawRect(layout.barRect.adjusted(0, 0, -1, -1));
    painter.restore();
}
