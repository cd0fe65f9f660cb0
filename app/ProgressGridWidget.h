#pragma once
#include <QPixmap>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <memory>
#include <vector>

#include "ProgressGrid.h" // the batch run's grid interfaces
#include "RepairResult.h"

class CLinkCell;
class CPathElideDelegate;
class CProgressItem;
class CPrivateFolder;
class QMenu;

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
    // Shows the text again in the current language when it came from the text table.
    void Retranslate();

private:
    bool m_showFileIcon = false;
    QString m_key; // the text table's key of the text shown, or empty
};

// The progress grid of the wizard's second page: one row per source file with four read-only cells,
// source (path and file icon), status, progress (CProgressItem) and target link (CLinkCell).
// The widget owns its rows and cells; the batch run fills them through IProgressGrid, the view adds
// each file's result (ShowResult). The status, progress and link columns have widths that depend on
// the language only, never on the rows, so nothing moves while a run fills them; the source column
// takes the rest and shortens its paths in the folder part only when they do not fit.
//
// From the keyboard, Enter on a finished row opens its recommended file and the context-menu key
// (or Shift+F10) offers every candidate and the output folder. Each row tells a screen reader its
// file and verdict.
//
// A row's preview (a PNG the inspector drew) is copied into a folder of the grid's own when it arrives,
// since the run's workspace goes at the end of the run; the row's tooltips then show it above the
// candidates.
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
    CLinkCell* LinkItem(int row) const;

    // The source text as drawn in the row's cell now, after shortening.
    QString ShownSourceText(int row) const;
    // Sets the column widths for the current width.
    void FitColumns();

    // The file's result, once its row is finished: the link names what it leads to ("Repaired copy")
    // and the tooltips list the candidates.
    void ShowResult(int row, const FileResult& result);
    // The preview of that row; null when it has none.
    QPixmap Preview(int row) const;
    // Column captions, status texts, link labels and tooltips in the current language.
    void Retranslate();

    // The row's recommended candidate, once its result is shown; null before or when there is none.
    const Candidate* RecommendedOf(int row) const;
    // Opens the row's recommended file (as a click on its link); false when it has none.
    bool OpenRecommended(int row);
    // The row's context menu: each candidate kept on disk, then its folder; null when it offers nothing.
    std::unique_ptr<QMenu> MakeRowMenu(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class CRow;
    CRow* RowAt(int row) const;
    QString NewPreviewPath(); // empty when no folder can be made

    std::vector<std::unique_ptr<CRow>> m_rows;
    CPathElideDelegate* m_pathDelegate = nullptr;
    std::unique_ptr<CPrivateFolder> m_previewFolder; // made on the first preview
    int m_previewCount = 0;
};

// The desktop's icon for a kind of file, found from the name alone (the file is not opened).
QIcon FileIconForName(const QString& path);
