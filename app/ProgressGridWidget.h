#pragma once
#include <QTableWidget>
#include <QTableWidgetItem>
#include <memory>
#include <vector>

#include "ProgressGrid.h" // the batch run's grid interfaces

class CBCGPGridURLItemEx;
class CPathElideDelegate;
class CProgressItem;
class QTimer;

// A plain read-only text cell of the progress grid: the source path (with the file's icon) and the
// status, which the engine writes through IStatusCell.
class CGridTextItem : public QTableWidgetItem, public ITextCell
{
public:
    static constexpr int kType = QTableWidgetItem::UserType + 1;

    explicit CGridTextItem(bool showFileIcon = false);
    void SetTextColour(CRgb colour) override;
    void SetText(const std::wstring& text) override;
    std::wstring Text() const override;
    void SetReadOnly() override;
    CRgb TextColour() const;

private:
    bool m_showFileIcon = false;
};

// The progress grid of the wizard's second page: one row per source file with four read-only cells,
// source (path and file icon), status, progress (CProgressItem) and target link (CBCGPGridURLItemEx).
// The widget owns its rows and cells; the batch run fills them through IProgressGrid. Column
// captions are translated once, at creation. The status, progress and link columns are as wide as
// their contents (the link giving way when the source's file name would not fit); the source column
// takes the rest and shortens its paths in the folder part only when they do not fit.
class CProgressGridWidget : public QTableWidget, public IProgressGrid
{
    Q_OBJECT
public:
    enum Column
    {
        kSourceColumn = 0,
        kStatusColumn,
        kProgressColumn,
        kLinkColumn,
        kColumnCount
    };

    explicit CProgressGridWidget(QWidget* parent = nullptr);
    ~CProgressGridWidget() override;

    void RemoveAllRows() override;
    IGridRow& AppendRow() override;
    int RowCount() const override;
    IGridRow* Row(int index) override;

    CGridTextItem* SourceItem(int row) const;
    CGridTextItem* StatusItem(int row) const;
    CProgressItem* ProgressItemAt(int row) const;
    CBCGPGridURLItemEx* LinkItem(int row) const;

    // The source text as drawn in the row's cell now, after shortening.
    QString ShownSourceText(int row) const;
    // Sets the column widths for the current contents and width.
    void FitColumns();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnItemChanged(QTableWidgetItem* item);
    int SourceNameWidth() const; // the widest "…/name" of the source column, icon included

    class CRow;
    std::vector<std::unique_ptr<CRow>> m_rows;
    CPathElideDelegate* m_pathDelegate = nullptr;
    QTimer* m_fitTimer = nullptr; // refits once after a burst of text changes
};

// The desktop's icon for a kind of file, found from the name alone (the file is not opened).
QIcon FileIconForName(const QString& path);
