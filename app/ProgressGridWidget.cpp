#include "ProgressGridWidget.h"

#include <QFileIconProvider>
#include <QHash>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

#include "GridURLItemEx.h"
#include "PathElideDelegate.h"
#include "ProgressItem.h"
#include "TextTable.h"
#include "Translate.h"

namespace
{

// Draws the progress column with CProgressItem's own painting; the other columns as usual.
class CProgressDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* grid = qobject_cast<const QTableWidget*>(parent());
        const auto* item =
            grid ? dynamic_cast<const CProgressItem*>(grid->item(index.row(), index.column())) : nullptr;
        if (item == nullptr)
        {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        if (QStyle* style = widget ? widget->style() : nullptr)
            style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        painter->save();
        painter->setFont(option.font);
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

} // namespace

// The batch run's view of one row: the four items of the row, which the table owns.
class CProgressGridWidget::CRow : public IGridRow
{
public:
    CRow(CGridTextItem* source, CGridTextItem* status, CProgressItem* progress, CBCGPGridURLItemEx* link)
        : m_source(source), m_status(status), m_progress(progress), m_link(link)
    {
    }
    ITextCell& Source() override { return *m_source; }
    ITextCell& Status() override { return *m_status; }
    IProgressItem& Progress() override { return *m_progress; }
    ILinkCell& Link() override { return *m_link; }
    // The source cell keeps its path as tooltip and the link its target; the rest tell the result.
    void SetToolTip(const std::wstring& text) override
    {
        const QString tip = QString::fromStdWString(text);
        m_status->setToolTip(tip);
        m_progress->setToolTip(tip);
    }

    CGridTextItem* m_source;
    CGridTextItem* m_status;
    CProgressItem* m_progress;
    CBCGPGridURLItemEx* m_link;
};

QIcon FileIconForName(const QString& path)
{
    // One icon per kind of file; cached because a list can be long.
    static QHash<QString, QIcon> cache;
    static const QMimeDatabase mimeDatabase;
    const QMimeType type = mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (auto found = cache.constFind(type.name()); found != cache.constEnd())
        return *found;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    cache.insert(type.name(), icon);
    return icon;
}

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
    setText(shown);
    if (m_showFileIcon)
    {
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

CRgb CGridTextItem::TextColour() const
{
    const QColor colour = foreground().color();
    return CRgb{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                static_cast<std::uint8_t>(colour.blue())};
}

CProgressGridWidget::CProgressGridWidget(QWidget* parent) : QTableWidget(0, kColumnCount, parent)
{
    setObjectName(QStringLiteral("progressGrid"));
    setHorizontalHeaderLabels({Tr(L"Source file location"), Tr(L"Progress status"), Tr(L"Progress indicator"),
                               Tr(L"Target file name")});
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
    setTextElideMode(Qt::ElideMiddle);
    setMouseTracking(true);
    setItemDelegate(new CProgressDelegate(this));
    m_pathDelegate = new CPathElideDelegate(this);
    setItemDelegateForColumn(kSourceColumn, m_pathDelegate);

    m_fitTimer = new QTimer(this);
    m_fitTimer->setSingleShot(true);
    m_fitTimer->setInterval(0);
    connect(m_fitTimer, &QTimer::timeout, this, &CProgressGridWidget::FitColumns);
    connect(this, &QTableWidget::itemChanged, this, &CProgressGridWidget::OnItemChanged);
    FitColumns();
}

void CProgressGridWidget::OnItemChanged(QTableWidgetItem* item)
{
    const int column = item->column();
    if (column == kProgressColumn)
        return; // the value changes often and never changes a width
    m_fitTimer->start();
}

int CProgressGridWidget::SourceNameWidth() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int row = 0; row < rowCount(); ++row)
    {
        const QTableWidgetItem* source = item(row, kSourceColumn);
        if (source == nullptr)
            continue;
        const QString path = source->text();
        const QString name = QStringLiteral("\u2026") + path.mid(path.lastIndexOf(QLatin1Char('/')));
        widest = std::max(widest, metrics.horizontalAdvance(name));
    }
    // The file's icon, and the margins around the icon and the text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int icon = iconSize().isValid() ? iconSize().width()
                                          : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    return widest + icon + 4 * margin + 2;
}

void CProgressGridWidget::FitColumns()
{
    QHeaderView* header = horizontalHeader();
    const auto contentWidth = [this, header](int column)
    { return std::max(header->sectionSizeHint(column), sizeHintForColumn(column)); };
    const int status = contentWidth(kStatusColumn);
    // Room for "100%" and a bar that is worth drawing.
    const int progress = std::max(header->sectionSizeHint(kProgressColumn),
                                  fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 80);
    int link = contentWidth(kLinkColumn);
    const int available = viewport()->width();
    int source = available - status - progress - link;
    const int sourceNeeds = std::max(header->sectionSizeHint(kSourceColumn), SourceNameWidth());
    if (source < sourceNeeds)
    {
        // The link's path gives way (it shortens in its middle) before the file names do.
        link = std::max(header->sectionSizeHint(kLinkColumn), link - (sourceNeeds - source));
        source = available - status - progress - link;
    }
    setColumnWidth(kStatusColumn, status);
    setColumnWidth(kProgressColumn, progress);
    setColumnWidth(kLinkColumn, link);
    setColumnWidth(kSourceColumn, std::max(source, header->sectionSizeHint(kSourceColumn)));
}

void CProgressGridWidget::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    FitColumns();
}

QString CProgressGridWidget::ShownSourceText(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = model()->index(row, kSourceColumn);
    option.rect = visualRect(index);
    return m_pathDelegate->ShownText(option, index);
}

CProgressGridWidget::~CProgressGridWidget() = default;

void CProgressGridWidget::RemoveAllRows()
{
    setRowCount(0);
    m_rows.clear();
}

IGridRow& CProgressGridWidget::AppendRow()
{
    const int row = rowCount();
    insertRow(row);
    auto* source = new CGridTextItem(true);
    auto* status = new CGridTextItem;
    auto* progress = new CProgressItem;
    auto* link = new CBCGPGridURLItemEx;
    setItem(row, kSourceColumn, source);
    setItem(row, kStatusColumn, status);
    setItem(row, kProgressColumn, progress);
    setItem(row, kLinkColumn, link);
    m_rows.push_back(std::make_unique<CRow>(source, status, progress, link));
    return *m_rows.back();
}

int CProgressGridWidget::RowCount() const
{
    return rowCount();
}

IGridRow* CProgressGridWidget::Row(int index)
{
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

CBCGPGridURLItemEx* CProgressGridWidget::LinkItem(int row) const
{
    return dynamic_cast<CBCGPGridURLItemEx*>(item(row, kLinkColumn));
}

void CProgressGridWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && index.column() == kLinkColumn)
        {
            if (const auto* link = LinkItem(index.row()); link != nullptr && link->Activate())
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
    viewport()->setCursor(link != nullptr && !link->LinkTarget().isEmpty() ? Qt::PointingHandCursor
                                                                           : Qt::ArrowCursor);
    QTableWidget::mouseMoveEvent(event);
}
