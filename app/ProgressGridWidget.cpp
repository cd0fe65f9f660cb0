/*
 * Implements the batch run's progress table: four read-only cells per row, a delegate that lets
 * progress cells paint themselves, and a CRow per row that the run and the view update. AppendRow
 * creates the items, gives them to the table and keeps a CRow pointing at them. Rows are only
 * appended or all removed here, so an index in m_rows is the table row. ShowResult and Retranslate
 * rebuild a row's status, link label, tooltips and accessible texts from its stored result.
 * FitColumns sizes the columns from translated texts on every retranslation and resize.
 */
#include "ProgressGridWidget.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "FolderTools.h"
#include "LinkCell.h"
#include "DialogService.h"
#include "PathElideDelegate.h"
#include "ProgressItem.h"
#include "ResultText.h"
#include "TextTable.h"
#include "Translate.h"
#include "WidePath.h"

namespace
{

// Draws the progress column with CProgressItem's own painting; the other columns as usual.
class CProgressDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Any cell that is not a CProgressItem gets the default painting, as does every cell when the
    // delegate has no table parent.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The parent is the grid itself, which the constructor sets when it creates this delegate.
        const auto* grid = qobject_cast<const QTableWidget*>(parent());
        const auto* item =
            grid ? dynamic_cast<const CProgressItem*>(grid->item(index.row(), index.column())) : nullptr;
        if (item == nullptr)
        {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The style draws background, selection and focus from a copy with the text cleared, so
        // only the item's own text and bar appear on top.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        if (QStyle* style = widget ? widget->style() : nullptr)
            style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        // Font and pen are changed only between save and restore, so later cells get the painter
        // unchanged.
        painter->save();
        painter->setFont(option.font);
        // A selected row uses the highlighted text colour. Otherwise a colour set through the
        // foreground role (SetTextColour) replaces the palette's text colour.
        const bool selected = option.state & QStyle::State_Selected;
        QColor textColour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if (!selected && foreground.canConvert<QBrush>() && foreground.value<QBrush>().style() != Qt::NoBrush)
            textColour = foreground.value<QBrush>().color();
        painter->setPen(textColour);
        item->Paint(*painter, option.rect, option.palette);
        painter->restore();
    }
};

// Texts every status cell may show besides the engine's messages: the status column is as wide as
// the widest of them, whatever the rows hold now.
const wchar_t* const kStatusWidthTexts[] = {
    L"Pending\u2026", L"Step 5 of 5",          L"Done", L"Not repaired", L"Stopped",
    L"No data found", L"Not enough disk space"};

// Escapes text for a rich-text tooltip and keeps its line breaks as <br>.
QString Html(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

// The batch run's view of one row: the four items of the row, which the table owns, and what the row
// shows when pointed at.
class CProgressGridWidget::CRow : public IGridRow
{
public:
    // The pointers do not own anything: the table owns the four items, and the CRow only forwards
    // to them.
    CRow(CProgressGridWidget& grid, CGridTextItem* source, CGridTextItem* status, CProgressItem* progress,
         CLinkCell* link)
        : m_grid(grid), m_source(source), m_status(status), m_progress(progress), m_link(link)
    {
    }
    ITextCell& Source() override { return *m_source; }
    ITextCell& Status() override { return *m_status; }
    IProgressItem& Progress() override { return *m_progress; }
    ILinkCell& Link() override { return *m_link; }
    // The source cell keeps its path as tooltip; the rest tell the result.
    void SetToolTip(const std::wstring& text) override
    {
        // Stored so that ApplyToolTips can rebuild the tooltips whenever the preview or the result
        // changes.
        m_resultText = QString::fromStdWString(text);
        ApplyToolTips();
    }
    void SetPreview(const std::filesystem::path& pngFile) override
    {
        // Cleared first, so a missing, unreadable or unsaved picture leaves the row with no
        // preview instead of an older one.
        m_preview = QPixmap();
        m_previewFile.clear();
        if (!pngFile.empty())
        {
            // Kept in the grid's own folder: the run's workspace is gone once the run ends.
            const QImage picture(QFile::decodeName(QByteArray::fromStdString(pngFile.native())));
            const QString copy = m_grid.NewPreviewPath();
            // The pixmap is kept only when the copy was saved, so the tooltip's image file and
            // Preview() agree.
            if (!picture.isNull() && !copy.isEmpty() && picture.save(copy, "PNG"))
            {
                m_preview = QPixmap::fromImage(picture);
                m_previewFile = copy;
            }
        }
        ApplyToolTips();
    }

    // Keeps a copy of the result so that Retranslate can build every text again from it later.
    void ShowResult(const FileResult& result)
    {
        m_result = result;
        Retranslate();
    }

    // Status texts taken from the text table are translated again first. A row that has a result
    // then gets its status, tooltip text and link label rebuilt from that result.
    void Retranslate()
    {
        m_status->Retranslate();
        if (!m_result)
            return;
        // Made again from the result: texts with numbers ("13 of 27 pages readable") have no key.
        m_status->SetText(StatusText(*m_result));
        m_resultText = CandidateLines(*m_result);
        // The link is relabelled only when the result has a recommended candidate and the link
        // already has a target.
        if (const Candidate* best = m_result->Recommended();
            best != nullptr && !m_link->LinkTarget().isEmpty())
            m_link->SetLabelKey(RouteLabelKey(best->route));
        ApplyToolTips();
        ApplyAccessibleTexts();
    }

    // A screen reader reads the row's verdict with its file, not only the cell in focus.
    void ApplyAccessibleTexts()
    {
        // The source cell reads as its file name, a colon and the status text. The status cell's
        // description is the full result text.
        const QString verdict = m_status->text();
        const QString fileName = QFileInfo(m_source->text()).fileName();
        m_source->setData(Qt::AccessibleTextRole, fileName + QStringLiteral(": ") + verdict);
        m_status->setData(Qt::AccessibleDescriptionRole, m_resultText);
        const QString target = m_link->LinkTarget();
        if (!target.isEmpty())
            m_link->setData(Qt::AccessibleTextRole,
                            m_link->text() + QStringLiteral(": ") + QFileInfo(target).fileName());
    }

    // The status, progress and link cells share one tooltip: the preview image, then the result
    // text. The <qt> wrapper makes Qt treat it as rich text, and an empty tip clears the tooltips.
    // The source cell keeps its path.
    void ApplyToolTips()
    {
        QString tip;
        if (!m_previewFile.isEmpty())
            tip += QStringLiteral("<img src=\"%1\"><br>")
                       .arg(QUrl::fromLocalFile(m_previewFile).toString().toHtmlEscaped());
        if (!m_resultText.isEmpty())
            tip += QStringLiteral("<div style=\"white-space:pre\">") + Html(m_resultText) +
                   QStringLiteral("</div>");
        const QString richTip =
            tip.isEmpty() ? QString() : QStringLiteral("<qt>") + tip + QStringLiteral("</qt>");
        m_status->setToolTip(richTip);
        m_progress->setToolTip(richTip);
        // The link says which file it opens, then the same as the other cells.
        const QString target = m_link->LinkTarget();
        if (target.isEmpty())
            m_link->setToolTip(richTip);
        else
            m_link->setToolTip(QStringLiteral("<qt><b>") + Html(QFileInfo(target).fileName()) +
                               QStringLiteral("</b><br>") + tip + QStringLiteral("</qt>"));
    }

    CProgressGridWidget& m_grid;
    CGridTextItem* m_source;
    CGridTextItem* m_status;
    CProgressItem* m_progress;
    CLinkCell* m_link;
    QString m_resultText;
    QPixmap m_preview;
    QString m_previewFile;
    // Empty until ShowResult runs. RecommendedOf, MakeRowMenu and Retranslate treat an empty value
    // as an unfinished row.
    std::optional<FileResult> m_result;
};

QIcon FileIconForName(const QString& path)
{
    // One icon per kind of file; cached because a list can be long.
    static QHash<QString, QIcon> cache;
    static const QMimeDatabase mimeDatabase;
    // MatchExtension means the name alone decides the type.
    const QMimeType type = mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (auto found = cache.constFind(type.name()); found != cache.constEnd())
        return *found;
    // The theme's specific icon is tried first, then the theme's generic icon, then the platform's
    // plain file icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    cache.insert(type.name(), icon);
    return icon;
}

// Cells can be selected but never edited.
CGridTextItem::CGridTextItem(bool showFileIcon) : QTableWidgetItem(kType), m_showFileIcon(showFileIcon)
{
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void CGridTextItem::SetTextColour(CRgb colour)
{
    setForeground(QColor(colour.r, colour.g, colour.b));
}

void CGridTextItem::SetText(const std::wstring& text)
{
    const QString shown = QString::fromStdWString(text);
    // Source cells hold paths and never get a key, so Retranslate leaves them as they are. Status
    // cells remember the key that KeyOfText finds for their text, or none.
    m_key = m_showFileIcon ? QString() : KeyOfText(shown);
    setText(shown);
    if (m_showFileIcon)
    {
        // The tooltip keeps the full path, because the delegate may shorten it in the cell.
        setIcon(FileIconForName(shown));
        setToolTip(shown);
    }
}

std::wstring CGridTextItem::Text() const
{
    return text().toStdWString();
}

void CGridTextItem::SetReadOnly()
{
    setFlags(flags() & ~Qt::ItemIsEditable);
}

void CGridTextItem::Retranslate()
{
    // A text without a key, such as an engine message, stays as written.
    if (!m_key.isEmpty())
        setText(Tr(m_key));
}

CRgb CGridTextItem::TextColour() const
{
    // Reads back the colour set by SetTextColour. QColor components run from 0 to 255, so the
    // casts keep them whole.
    const QColor colour = foreground().color();
    return CRgb{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                static_cast<std::uint8_t>(colour.blue())};
}

CProgressGridWidget::CProgressGridWidget(QWidget* parent) : QTableWidget(0, kColumnCount, parent)
{
    setObjectName(QStringLiteral("progressGrid"));
    // Captions are left-aligned and vertically centred.
    for (int column = 0; column < kColumnCount; ++column)
        model()->setHeaderData(column, Qt::Horizontal, int(Qt::AlignLeft | Qt::AlignVCenter),
                               Qt::TextAlignmentRole);
    horizontalHeader()->setStretchLastSection(false);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    // A short cell keeps its start, where the numbers of "13 of 27 pages readable" are.
    setTextElideMode(Qt::ElideRight);
    setMouseTracking(true);
    setTabKeyNavigation(false); // Tab leaves the grid; the arrows move between rows
    // The default delegate handles every column, and the source column alone is given the
    // path-shortening one.
    setItemDelegate(new CProgressDelegate(this));
    m_pathDelegate = new CPathElideDelegate(this);
    setItemDelegateForColumn(kSourceColumn, m_pathDelegate);

    Retranslate();
}

void CProgressGridWidget::Retranslate()
{
    setHorizontalHeaderLabels({Tr(L"Source file location"), Tr(L"Progress status"), Tr(L"Progress indicator"),
                               Tr(L"Target file name")});
    for (const auto& row : m_rows)
        row->Retranslate();
    // Widths depend on the translated captions and texts, so they are fitted again after each
    // change of language.
    FitColumns();
}

// Status, progress and link get their widths from the font and their texts. The source column
// keeps at least a third of the viewport, and status and link share what is left in proportion
// when they do not fit. Example (header hints smaller): viewport 600, status 200, progress 120,
// link 180 gives a source minimum of 200 and a spare of 280. Status becomes 280*200/380 = 147,
// link 133, and source 200.
void CProgressGridWidget::FitColumns()
{
    QHeaderView* header = horizontalHeader();
    const QFontMetrics metrics(font());
    // Cell margins and a little air, as the style draws them.
    const int padding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 12;
    const auto widest = [&metrics](const auto& keys)
    {
        int width = 0;
        for (const wchar_t* key : keys)
            width = std::max(width, metrics.horizontalAdvance(Tr(key)));
        return width;
    };
    // A partial row's count in its longest likely form.
    const int readable = metrics.horizontalAdvance(QString::fromStdWString(ReadablePagesText(999, 999)));
    int status =
        std::max(header->sectionSizeHint(kStatusColumn), std::max(widest(kStatusWidthTexts), readable) + padding);
    // Room for "100%" and a bar that is worth drawing.
    const int progress = std::max(header->sectionSizeHint(kProgressColumn),
                                  metrics.horizontalAdvance(QStringLiteral("100%")) + 80);
    const wchar_t* const linkLabels[] = {L"Repaired copy", L"Page pictures", L"Rebuilt by Sorvane", L"Best pages"};
    int link = std::max(header->sectionSizeHint(kLinkColumn), widest(linkLabels) + padding);
    const int available = viewport()->width();
    // The source column keeps at least a third of the grid; the others give way in their ends.
    const int sourceMinimum = std::max(header->sectionSizeHint(kSourceColumn), available / 3);
    const int spare = available - sourceMinimum - progress;
    // When spare is zero or less, the widths stay as computed and the source column falls back to
    // its header hint.
    if (status + link > spare && spare > 0)
    {
        status = std::max(header->sectionSizeHint(kStatusColumn), spare * status / (status + link));
        link = std::max(header->sectionSizeHint(kLinkColumn), spare - status);
    }
    setColumnWidth(kStatusColumn, status);
    setColumnWidth(kProgressColumn, progress);
    setColumnWidth(kLinkColumn, link);
    // The source column takes whatever remains, but never less than its header hint.
    setColumnWidth(kSourceColumn,
                   std::max(available - status - progress - link, header->sectionSizeHint(kSourceColumn)));
}

// Each call names a new file (preview-1.png, preview-2.png, …) in one folder made on the first
// call. RemoveAllRows does not reset the counter, so names do not repeat while the widget lives.
QString CProgressGridWidget::NewPreviewPath()
{
    if (!m_previewFolder)
    {
        // Ours to prove abandoned if the window is killed, so the next run removes it.
        m_previewFolder = std::make_unique<CPrivateFolder>(kPreviewFolderPrefix);
        if (m_previewFolder->Path().empty())
        {
            // A folder that could not be made is dropped so that a later call tries again.
            // Meanwhile callers get an empty path and store no preview.
            m_previewFolder.reset();
            return {};
        }
    }
    const std::filesystem::path picture = m_previewFolder->Path() / ("preview-" + std::to_string(++m_previewCount) + ".png");
    return QFile::decodeName(QByteArray::fromStdString(picture.native()));
}

CProgressGridWidget::CRow* CProgressGridWidget::RowAt(int row) const
{
    // Out-of-range rows give null, which each caller treats as nothing to do.
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return nullptr;
    return m_rows[static_cast<std::size_t>(row)].get();
}

void CProgressGridWidget::ShowResult(int row, const FileResult& result)
{
    if (CRow* entry = RowAt(row))
        entry->ShowResult(result);
}

QPixmap CProgressGridWidget::Preview(int row) const
{
    const CRow* entry = RowAt(row);
    return entry ? entry->m_preview : QPixmap();
}

void CProgressGridWidget::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    // The source column's minimum is a third of the viewport, so the widths must follow every
    // resize.
    FitColumns();
}

QString CProgressGridWidget::ShownSourceText(int row) const
{
    // Builds the option the view would paint with, including the cell's current rectangle, so the
    // delegate shortens the text just as paint() does.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = model()->index(row, kSourceColumn);
    option.rect = visualRect(index);
    return m_pathDelegate->ShownText(option, index);
}

CProgressGridWidget::~CProgressGridWidget() = default;

void CProgressGridWidget::RemoveAllRows()
{
    // The table deletes its items first; the CRows only held pointers to them and are dropped
    // next.
    setRowCount(0);
    m_rows.clear();
}

IGridRow& CProgressGridWidget::AppendRow()
{
    const int row = rowCount();
    insertRow(row);
    // Only the source cell shows a file icon.
    auto* source = new CGridTextItem(true);
    auto* status = new CGridTextItem;
    auto* progress = new CProgressItem;
    auto* link = new CLinkCell;
    setItem(row, kSourceColumn, source);
    setItem(row, kStatusColumn, status);
    setItem(row, kProgressColumn, progress);
    setItem(row, kLinkColumn, link);
    // setItem has given each item to the table. The CRow pushed last matches the row just
    // inserted.
    m_rows.push_back(std::make_unique<CRow>(*this, source, status, progress, link));
    return *m_rows.back();
}

int CProgressGridWidget::RowCount() const
{
    return rowCount();
}

IGridRow* CProgressGridWidget::Row(int index)
{
    // Stricter than RowAt: it also checks against the table's own row count.
    if (index < 0 || index >= rowCount() || static_cast<std::size_t>(index) >= m_rows.size())
        return nullptr;
    // The table may have replaced or dropped an item; only a row with all four of ours counts.
    CRow& row = *m_rows[static_cast<std::size_t>(index)];
    if (SourceItem(index) != row.m_source || StatusItem(index) != row.m_status ||
        ProgressItemAt(index) != row.m_progress || LinkItem(index) != row.m_link)
        return nullptr;
    return &row;
}

CGridTextItem* CProgressGridWidget::SourceItem(int row) const
{
    return dynamic_cast<CGridTextItem*>(item(row, kSourceColumn));
}

CGridTextItem* CProgressGridWidget::StatusItem(int row) const
{
    return dynamic_cast<CGridTextItem*>(item(row, kStatusColumn));
}

CProgressItem* CProgressGridWidget::ProgressItemAt(int row) const
{
    return dynamic_cast<CProgressItem*>(item(row, kProgressColumn));
}

CLinkCell* CProgressGridWidget::LinkItem(int row) const
{
    return dynamic_cast<CLinkCell*>(item(row, kLinkColumn));
}

void CProgressGridWidget::mousePressEvent(QMouseEvent* event)
{
    // Only a left click on a link cell that Activate accepts is consumed. Every other click goes
    // to the table for normal selection.
    if (event->button() == Qt::LeftButton)
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && index.column() == kLinkColumn)
        {
            if (const auto* link = LinkItem(index.row()); link != nullptr && link->Activate(this))
            {
                event->accept();
                return;
            }
        }
    }
    QTableWidget::mousePressEvent(event);
}

// The hand over a link says it can be clicked.
void CProgressGridWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto* link = index.isValid() && index.column() == kLinkColumn ? LinkItem(index.row()) : nullptr;
    // The cursor is set on every move, so it turns back to an arrow as soon as the pointer leaves
    // a link that has a target.
    viewport()->setCursor(link != nullptr && !link->LinkTarget().isEmpty() ? Qt::PointingHandCursor
                                                                           : Qt::ArrowCursor);
    QTableWidget::mouseMoveEvent(event);
}

const Candidate* CProgressGridWidget::RecommendedOf(int row) const
{
    const CRow* entry = RowAt(row);
    return entry && entry->m_result ? entry->m_result->Recommended() : nullptr;
}

bool CProgressGridWidget::OpenRecommended(int row)
{
    // Goes through the link cell, so Enter and a click open the same file.
    CLinkCell* link = LinkItem(row);
    return link != nullptr && link->Activate(this);
}

// Example: three candidates with the second recommended give the order 1, 0, 2. Candidates marked
// sameAs another, or without a file, are left out of the menu.
std::unique_ptr<QMenu> CProgressGridWidget::MakeRowMenu(int row)
{
    const CRow* entry = RowAt(row);
    if (entry == nullptr || !entry->m_result)
        return nullptr;
    const FileResult& result = *entry->m_result;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // Each candidate kept on disk, by what it is and its name; the recommended one first.
    std::vector<std::size_t> order;
    if (result.recommended)
        order.push_back(*result.recommended);
    for (std::size_t i = 0; i < result.candidates.size(); ++i)
        if (i != result.recommended)
            order.push_back(i);
    for (std::size_t i : order)
    {
        const Candidate& candidate = result.candidates[i];
        if (!candidate.sameAs.empty() || candidate.file.empty())
            continue;
        const QString path = QFile::decodeName(QByteArray::fromStdString(candidate.file.native()));
        QString text = Tr(RouteLabelKey(candidate.route)) + QStringLiteral(": ") + QFileInfo(path).fileName();
        if (result.recommended == i)
            text += QLatin1Char(' ') + Tr(L"(recommended)");
        // A lone & would be read as a shortcut marker, so each one is doubled.
        QAction* open = menu->addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The path is captured by value, so the action does not depend on the row after the menu
        // is built.
        connect(open, &QAction::triggered, this, [this, path] { CDialogService::Instance().OpenLocalPath(this, path); });
    }
    if (!result.outputFolder.empty())
    {
        if (!menu->isEmpty())
            menu->addSeparator();
        const QString folder = QFile::decodeName(QByteArray::fromStdString(result.outputFolder.native()));
        connect(menu->addAction(Tr(L"Open folder")), &QAction::triggered, this,
                [this, folder] { CDialogService::Instance().OpenLocalPath(this, folder); });
    }
    // Null tells the caller to show no menu at all.
    if (menu->isEmpty())
        return nullptr;
    return menu;
}

void CProgressGridWidget::keyPressEvent(QKeyEvent* event)
{
    // Enter opens the row's recommended file, as a click on its link does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        currentRow() >= 0 && OpenRecommended(currentRow()))
    {
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CProgressGridWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard (the menu key, Shift+F10) the menu is for the current row, below it.
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    // A click below the last row gives -1. MakeRowMenu returns null for it, so no menu opens.
    const int row = fromKeyboard ? currentRow() : rowAt(event->pos().y());
    std::unique_ptr<QMenu> menu = MakeRowMenu(row);
    if (!menu)
        return;
    QPoint at = event->globalPos();
    // A keyboard menu opens at the bottom-left of the row's link cell.
    if (fromKeyboard)
        at = viewport()->mapToGlobal(visualItemRect(item(row, kLinkColumn)).bottomLeft());
    menu->exec(at);
}
