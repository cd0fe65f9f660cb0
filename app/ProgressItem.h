#pragma once
#include <QRect>
#include <QString>
#include <QTableWidgetItem>

#include "ProgressGrid.h" // the batch run's cell interfaces

class QPainter;
class QPalette;

// Where the parts of a progress cell go inside its value rectangle.
struct CProgressLayout
{
    QRect textRect;       // the value rectangle less 2 pixels on the left and right
    QRect barRect;        // right of the text, less 2 pixels left and right and 4 at top and bottom
    QRect filledRect;     // the left part of barRect, in proportion to value / maximum
    bool showBar = false; // only when barRect is more than 10 pixels wide
};

// Column "Progress indicator" of the progress grid: "37%" followed by a bar filled to 37 %, or the
// translation of "Done" once the file's processing has ended (whatever its outcome). The engine sets
// the value through IProgressCell (the batch run uses IProgressItem); the pipeline sets finished. The grid
// owns the item.
class CProgressItem : public QTableWidgetItem, public IProgressItem
{
public:
    static constexpr int kType = QTableWidgetItem::UserType + 2;

    CProgressItem();

    void SetValue(int value) override;
    void SetMaximum(int maximum) override; // must not be 0
    void SetFinished(bool finished) override;
    void SetFinishedText(const std::wstring& text) override;
    void SetTextColour(CRgb colour) override;
    void SetReadOnly() override;
    int Value() const { return m_value; }
    int Maximum() const { return m_maximum; }
    bool IsFinished() const { return m_finished; }

    // The finished text ("Done" translated unless the run gave another) when finished, else the
    // percent followed by "%".
    QString DisplayText() const;
    QVariant data(int role) const override;

    static CProgressLayout Layout(const QRect& valueRect, int textWidth, int value, int maximum);
    // Draws the text, then the bar when it fits, with the painter's font and the palette's colours.
    void Paint(QPainter& painter, const QRect& valueRect, const QPalette& palette) const;

private:
    void Changed();

    int m_value = 0;
    int m_maximum = 100;
    bool m_finished = false;
    QString m_finishedText;
};
