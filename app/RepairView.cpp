/*
 * Runs the repair through two pages: page 0 lists the files with add and remove buttons, and page
 * 1 shows a run's progress grid with its summary, overall bar and an optional preview. StartRepair
 * asks for a target folder and moves to page 1. ShowPage then posts kStartRunEvent, and its
 * handler StartRun starts the run on a std::jthread. The run reports through CQueuedObserver,
 * which queues each event onto the view's thread, where the grid's display and the OnRun methods
 * update the widgets; OnRunFinished joins the thread and offers Back and Finish. Controls sit at
 * fixed coordinates that are recomputed on every resize, and the footer band grows with the
 * caption text.
 */
#include "RepairView.h"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>

#include "Banner.h"
#include "DialogService.h"
#include "DlgCustomMessage.h"
#include "FileSystemInfo.h"
#include "FolderTools.h"
#include "Mnemonics.h"
#include "PathElideDelegate.h"
#include "ProgressGridWidget.h"
#include "RepairRun.h"
#include "RowDisplay.h"
#include "SettingsStore.h"
#include "TargetFolder.h"
#include "TextTable.h"
#include "Translate.h"

namespace
{

constexpr int kCaptionMargin = 3; // around the caption's text, inside its box

// The pictures are drawn from SVG at the size the layout gives them, so they stay sharp at any scale.
QPixmap RenderSvg(const QString& resource, QSize size, qreal scale)
{
    // The pixmap is size times scale device pixels and carries that ratio, so it lays out at the
    // logical size. For example, 42x42 at scale 2 renders 84x84 pixels.
    QPixmap pixmap(size * scale);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QIcon SvgIcon(const QString& resource)
{
    QIcon icon;
    // Both a 1x and a 2x pixmap of the same 16x16 logical size, so the icon picks whichever suits
    // the screen.
    icon.addPixmap(RenderSvg(resource, QSize(16, 16), 1.0));
    icon.addPixmap(RenderSvg(resource, QSize(16, 16), 2.0));
    return icon;
}

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/');
}

// A doubled separator inside a path is taken as one; a leading pair names a network share and stays.
QString FixDoubledSeparators(const QString& path)
{
    // The first two characters are always copied, so "//server//share" keeps its leading pair and
    // becomes "//server/share". "/home//x" becomes "/home/x".
    QString fixed;
    fixed.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i)
    {
        if (i >= 2 && IsSeparator(path[i]) && IsSeparator(fixed.back()))
            continue;
        fixed.append(path[i]);
    }
    return fixed;
}

// Files on a network share, whether named as one or reached through a mount.
bool IsNetworkPath(const QString& path)
{
    // A path that starts with a separator pair counts as network without asking the file system.
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return true;
    return ReadFileSystemInfo(std::filesystem::path(QFile::encodeName(path).toStdString())).network;
}

qint64 FileLength(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened is listed with a length of 0.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.size();
}

QPushButton* MakeButton(const QString& name, const QString& look, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(look);
    return button;
}

// White on these blues reads at 5.6:1 (hover 6.4:1, pressed 8.3:1). The focused button carries a
// black frame: a keyboard user always sees where Enter and Space go.
const QString kBlueButtonLook =
    QStringLiteral("QPushButton { background: rgb(37,99,205); color: white; border: none; padding: 0 6px; }"
                   "QPushButton:hover { background: rgb(30,90,190); }"
                   "QPushButton:pressed { background: rgb(24,74,160); }"
                   "QPushButton:disabled { background: rgb(160,186,230); }"
                   "QPushButton:focus { border: 2px solid black; }");
// Like the blue look but black on white, with a pale blue for hover and pressed.
const QString kWhiteButtonLook =
    QStringLiteral("QPushButton { background: white; color: black; border: none; padding: 0 6px; }"
                   "QPushButton:hover { background: rgb(232,240,253); }"
                   "QPushButton:pressed { background: rgb(210,224,250); }"
                   "QPushButton:focus { border: 2px solid black; }");
// Left-aligned text with a narrower padding for the icon buttons above the list. Focus shows as a
// blue frame here rather than a black one.
const QString kToolButtonLook = QStringLiteral(
    "QPushButton { background: white; color: black; border: none; padding: 0 4px; text-align: left; }"
    "QPushButton:hover { background: rgb(232,240,253); }"
    "QPushButton:pressed { background: rgb(210,224,250); }"
    "QPushButton:focus { border: 2px solid rgb(37,99,205); }");

// The x positions and widths of the list's three buttons, for one language as named by Language().
struct CTopButtonPlace
{
    const char* language;
    int addWidth;
    int removeX;
    int removeWidth;
    int removeAllX;
    int removeAllWidth;
};

// The three buttons above the list are as wide as their texts in each language.
constexpr CTopButtonPlace kTopButtons[] = {
    {"English", 90, 124, 105, 249, 120},
    {"French", 125, 159, 143, 322, 158},
    {"German", 130, 164, 130, 314, 145},
};

} // namespace

// The run's events, handed to the view's thread as queued calls and shown there by the grid's own
// display; the run's thread never touches a widget. A call that arrives after the view is gone is
// dropped with it.
class CRepairView::CQueuedObserver final : public IRunObserver
{
public:
    // The display is built from the grid when the observer is made. Its calls run only inside
    // posted calls, on the view's thread.
    explicit CQueuedObserver(CRepairView& view) : m_view(&view), m_display(*view.m_grid) {}
    void FileStarted(std::size_t file) override
    {
        Post(
            [this, file](CRepairView& view)
            {
                m_display.FileStarted(file);
                view.OnRunFileStarted(file);
            });
    }
    void FileStep(std::size_t file, const std::wstring& stepKey) override
    {
        // The step key is captured by value, because the run's string may be gone by the time the
        // queued call runs.
        Post([this, file, stepKey](CRepairView&) { m_display.FileStep(file, stepKey); });
    }
    void FileProgress(std::size_t file, int percent) override
    {
        Post([this, file, percent](CRepairView&) { m_display.FileProgress(file, percent); });
    }
    void FileFinished(std::size_t file, const FileResult& result) override
    {
        Post(
            [this, file, result](CRepairView& view)
            {
                m_display.FileFinished(file, result);
                view.OnRunFileFinished(file, result);
            });
    }
    void RunFinished(const std::vector<FileResult>& results) override
    {
        // Only the results are captured here, so this call needs nothing from the observer itself.
        Post([results](CRepairView& view) { view.OnRunFinished(results); });
    }

private:
    template <typename Call> void Post(Call call)
    {
        CRepairView* view = m_view;
        // The view is the context object, so Qt drops a queued call whose view has been destroyed.
        // Calls run in the order they were posted.
        QMetaObject::invokeMethod(
            view, [view, call] { call(*view); }, Qt::QueuedConnection);
    }
    CRepairView* m_view;
    CGridRunObserver m_display; // used on the view's thread only
};

CRepairView::CRepairView(ISettingsStore& settings, QWidget* parent) : QWidget(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("repairView"));
    setAttribute(Qt::WA_OpaquePaintEvent); // the painting covers the whole area
    setAcceptDrops(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    CreateControls();
    m_runStarted = false;
    ShowPage();
}

CRepairView::~CRepairView()
{
    // The run ends as Stop ends it; its last events die with the view.
    m_stop.request_stop();
    if (m_runThread.joinable())
        m_runThread.join();
}

void CRepairView::CreateControls()
{
    m_captionBox = new QTextEdit(this);
    m_captionBox->setObjectName(QStringLiteral("captionBox"));
    m_captionBox->setReadOnly(true);
    m_captionBox->setFrameShape(QFrame::NoFrame);
    // The band grows with the text instead (FooterHeight).
    m_captionBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_captionBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_captionBox->setTextInteractionFlags(Qt::NoTextInteraction);
    m_captionBox->setFocusPolicy(Qt::NoFocus);
    QPalette captionPalette = m_captionBox->palette();
    captionPalette.setColor(QPalette::Base, QColor(204, 228, 255));
    captionPalette.setColor(QPalette::Text, Qt::black);
    m_captionBox->setPalette(captionPalette);
    m_captionBox->document()->setDocumentMargin(kCaptionMargin);

    m_fileList = new QTableWidget(0, 2, this);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    // The name takes the room the size leaves; a long path loses its leading folders first.
    m_fileList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The size column fits its contents and the name column takes the rest of the width.
    m_fileList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // This delegate draws the name column, so the table's ElideMiddle below applies only to the
    // size column.
    m_fileList->setItemDelegateForColumn(0, new CPathElideDelegate(m_fileList));
    for (int column = 0; column < 2; ++column)
        m_fileList->model()->setHeaderData(column, Qt::Horizontal, int(Qt::AlignLeft | Qt::AlignVCenter),
                                           Qt::TextAlignmentRole);
    m_fileList->setShowGrid(true);
    m_fileList->verticalHeader()->setVisible(false);
    m_fileList->horizontalHeader()->setHighlightSections(false);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileList->setWordWrap(false);
    m_fileList->setTextElideMode(Qt::ElideMiddle);
    m_fileList->setIconSize(QSize(16, 16));
    // Drops on the list would go to the table; turning them off lets them reach the view's
    // dragEnterEvent and dropEvent.
    m_fileList->setAcceptDrops(false);      // drops land on the view
    m_fileList->setTabKeyNavigation(false); // Tab goes on to the next control; arrows move in the list

    // Texts come from Retranslate.
    m_repairButton = MakeButton(QStringLiteral("repairButton"), kBlueButtonLook, this);
    m_backButton = MakeButton(QStringLiteral("backButton"), kWhiteButtonLook, this);
    m_stopButton = MakeButton(QStringLiteral("stopButton"), kBlueButtonLook, this);
    m_finishButton = MakeButton(QStringLiteral("finishButton"), kBlueButtonLook, this);
    m_addButton = MakeButton(QStringLiteral("addButton"), kToolButtonLook, this);
    m_addButton->setIcon(SvgIcon(QStringLiteral(":/view/add.svg")));
    m_removeButton = MakeButton(QStringLiteral("removeButton"), kToolButtonLook, this);
    m_removeButton->setIcon(SvgIcon(QStringLiteral(":/view/remove.svg")));
    m_removeAllButton = MakeButton(QStringLiteral("removeAllButton"), kToolButtonLook, this);
    m_removeAllButton->setIcon(SvgIcon(QStringLiteral(":/view/remove_all.svg")));
    // A white frame against the white page would vanish: the back button gets a thin outline.
    m_backButton->setStyleSheet(kWhiteButtonLook +
                                QStringLiteral("QPushButton { border: 1px solid rgb(37,99,205); }"
                                               "QPushButton:focus { border: 2px solid black; }"));

    connect(m_repairButton, &QPushButton::clicked, this, &CRepairView::StartRepair);
    connect(m_backButton, &QPushButton::clicked, this, &CRepairView::GoBack);
    connect(m_stopButton, &QPushButton::clicked, this, &CRepairView::StopRun);
    connect(m_finishButton, &QPushButton::clicked, this, &CRepairView::Finish);
    connect(m_addButton, &QPushButton::clicked, this, &CRepairView::AddFiles);
    connect(m_removeButton, &QPushButton::clicked, this, &CRepairView::RemoveSelectedFiles);
    connect(m_removeAllButton, &QPushButton::clicked, this, &CRepairView::RemoveAllFiles);

    m_filesAtOnceLabel = new QLabel(this);
    m_filesAtOnceLabel->setObjectName(QStringLiteral("filesAtOnceLabel"));
    m_filesAtOnceLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_filesAtOnceLabel->setStyleSheet(
        QStringLiteral("QLabel { color: black; }")); // like the buttons beside it
    m_filesAtOnceBox = new QSpinBox(this);
    m_filesAtOnceBox->setObjectName(QStringLiteral("filesAtOnceBox"));
    // setValue clamps to 1..64, so a stored value outside that range is shown clamped.
    m_filesAtOnceBox->setRange(1, 64);
    m_filesAtOnceLabel->setBuddy(m_filesAtOnceBox);
    const int stored = m_settings.GetInt(kRunSection, kFilesAtOnceValue, 0);
    // A stored 0, or no stored value at all, falls back to DefaultFilesAtOnce.
    m_filesAtOnceBox->setValue(stored > 0 ? stored : static_cast<int>(DefaultFilesAtOnce()));
    // Each change is written at once, so the next start offers the same count.
    connect(m_filesAtOnceBox, &QSpinBox::valueChanged, this,
            [this](int value) { m_settings.SetInt(kRunSection, kFilesAtOnceValue, value); });

    m_grid = new CProgressGridWidget(this);
    connect(m_grid, &QTableWidget::itemSelectionChanged, this, &CRepairView::UpdatePreviewPanel);
    // The grid shows the file being repaired until the user scrolls it: then it stays where they put it.
    connect(m_grid->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { m_followRunning = false; });

    m_fileCountLabel = new QLabel(this);
    m_fileCountLabel->setObjectName(QStringLiteral("fileCountLabel"));
    m_fileCountLabel->setStyleSheet(QStringLiteral("QLabel { color: black; }"));
    m_runSummary = new QLabel(this);
    m_runSummary->setObjectName(QStringLiteral("runSummary"));
    m_runSummary->setStyleSheet(QStringLiteral("QLabel { color: black; }"));
    m_runBar = new QProgressBar(this);
    m_runBar->setObjectName(QStringLiteral("runProgressBar"));
    m_runBar->setTextVisible(false); // the summary beside it says it in words
    // A range of 0..1 at value 0 shows an empty bar until a run sets the real range.
    m_runBar->setRange(0, 1);
    m_runBar->setValue(0);

    m_previewPanel = new QLabel(this);
    m_previewPanel->setObjectName(QStringLiteral("previewPanel"));
    m_previewPanel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_previewPanel->setWordWrap(true);
    m_previewPanel->setFrameShape(QFrame::StyledPanel);
    m_previewPanel->setAutoFillBackground(true);
    // LayoutControls decides when the panel is shown: on page 1, with a preview, and only when the
    // window is wide enough.
    m_previewPanel->hide();

    const qreal scale = devicePixelRatioF();
    // Rendered at this device's pixel ratio once, here; paintEvent stretches the pixmaps to their
    // places.
    m_headerBackground = RenderSvg(QStringLiteral(":/view/header_background.svg"), QSize(270, 78), scale);
    m_footer = RenderSvg(QStringLiteral(":/view/footer.svg"), QSize(173, 78), scale);
    m_logo = RenderSvg(QStringLiteral(":/view/logo.svg"), QSize(42, 42), scale);
    Retranslate();
}

void CRepairView::Retranslate()
{
    // The banner carries text, so it is rebuilt for each language.
    m_headerBanner = HeaderBannerPicture(devicePixelRatioF());
    m_fileList->setHorizontalHeaderLabels({Tr(L"File Name"), Tr(L"File Size")});
    for (int row = 0; row < m_fileList->rowCount(); ++row)
        if (QTableWidgetItem* size = m_fileList->item(row, 1))
            size->setText(SizeText(size->data(Qt::UserRole).toLongLong()));
    const struct
    {
        QPushButton* button;
        const wchar_t* key;
        const wchar_t* description;
    } buttons[] = {{m_repairButton, L"Repair", L"Repair the listed files"},
                   {m_backButton, L"Back", L"Back to the list of files"},
                   {m_stopButton, L"Stop", L"Stop the repair run"},
                   {m_finishButton, L"Finish", L"Close the program"},
                   {m_addButton, L"Add Files", L"Add files to repair"},
                   {m_removeButton, L"Remove Files", L"Remove the selected files from the list"},
                   {m_removeAllButton, L"Remove All Files", L"Remove every file from the list"}};
    // Alt-keys from this language's words, apart from the menu bar's; the label lends its own to the box.
    QStringList texts;
    // The label's text goes in last, so marked.back() is its text with its Alt-key.
    for (const auto& entry : buttons)
        texts.append(Tr(entry.key));
    texts.append(Tr(L"Files at once:"));
    // The reserved letters seed the used set, so no button takes a letter the menu bar already
    // has.
    QString used = m_reservedMnemonics;
    const QStringList marked = WithMnemonics(texts, used);
    for (std::size_t i = 0; i < std::size(buttons); ++i)
    {
        const auto& entry = buttons[i];
        entry.button->setText(marked[static_cast<qsizetype>(i)]);
        entry.button->setToolTip(Tr(entry.description));
        entry.button->setAccessibleName(Tr(entry.key));
        entry.button->setAccessibleDescription(Tr(entry.description));
    }
    m_filesAtOnceLabel->setText(marked.back());
    // The box is named after the label's text with the mnemonic marker taken out.
    m_filesAtOnceBox->setAccessibleName(WithoutMnemonic(marked.back()));
    m_filesAtOnceBox->setAccessibleDescription(Tr(L"How many files are repaired at the same time"));
    m_captionBox->setAccessibleName(Tr(L"Hint"));
    m_fileList->setAccessibleName(Tr(L"Files to repair"));
    m_grid->setAccessibleName(Tr(L"Repair progress"));
    m_previewPanel->setAccessibleName(Tr(L"First page of the recommended file"));
    m_runBar->setAccessibleName(Tr(L"Files finished"));
    ShowFileCount();
    ShowRunSummary();
    m_filesAtOnceBox->setToolTip(Tr(L"How many files are repaired at the same time"));
    m_grid->Retranslate();
    // Rewrites the caption that is showing now, in the new language.
    SetCaption(m_captionState);
    UpdatePreviewPanel();
    update();
}

// Tab follows the page from top to bottom: the list's buttons, the list or the grid, then the buttons
// below; past either end it leaves the view for the window's other controls. The order is kept here
// rather than in the focus chain, which the two pages' controls share.
QList<QWidget*> CRepairView::TabOrder() const
{
    QList<QWidget*> order;
    for (QWidget* control :
         {static_cast<QWidget*>(m_addButton), static_cast<QWidget*>(m_removeButton),
          static_cast<QWidget*>(m_removeAllButton), static_cast<QWidget*>(m_filesAtOnceBox),
          static_cast<QWidget*>(m_fileList), static_cast<QWidget*>(m_grid),
          static_cast<QWidget*>(m_repairButton), static_cast<QWidget*>(m_stopButton),
          static_cast<QWidget*>(m_backButton), static_cast<QWidget*>(m_finishButton)})
        if (control->isVisible() && control->isEnabled())
            order.append(control);
    // Hidden or disabled controls drop out, so the order holds only the current page's controls,
    // in the listed order.
    return order;
}

void CRepairView::FocusEnd(bool first)
{
    const QList<QWidget*> order = TabOrder();
    // With nothing visible and enabled, focus does not move.
    if (!order.isEmpty())
        (first ? order.front() : order.back())->setFocus(first ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool CRepairView::focusNextPrevChild(bool next)
{
    const QList<QWidget*> order = TabOrder();
    QWidget* focused = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i)
        if (order[i] == focused || order[i]->isAncestorOf(focused))
            at = i;
    // When focus is not on one of the view's controls, Qt's own chain decides.
    if (at < 0 || order.isEmpty())
        return QWidget::focusNextPrevChild(next);
    const qsizetype to = at + (next ? 1 : -1);
    if (to >= 0 && to < order.size())
    {
        order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // Out of the view: the next control of the window that is not the view's.
    QWidget* candidate = next ? order.back() : order.front();
    // The walk is capped at 1000 steps. It also ends on a null link or on coming back to the
    // focused widget, so a closed chain cannot loop.
    for (int steps = 0; steps < 1000; ++steps)
    {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == nullptr || candidate == focused)
            break;
        // A candidate must be outside this view, visible, enabled, reachable by Tab and in the
        // same window.
        if (!isAncestorOf(candidate) && candidate != this && candidate->isVisible() &&
            candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus) &&
            candidate->window() == window())
        {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Nothing else takes focus: round to the other end of the view.
    order[next ? 0 : order.size() - 1]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QString CRepairView::Language() const
{
    return CurrentLanguage();
}

void CRepairView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutControls();
}

namespace
{

// The caption's height at that width with the ordinary margins, whatever centring it carries now.
qreal CaptionTextHeight(const QTextDocument& caption, int width)
{
    // A clone, so measuring never changes the box's own document or its current centring.
    std::unique_ptr<QTextDocument> copy(caption.clone());
    QTextFrameFormat format = copy->rootFrame()->frameFormat();
    format.setTopMargin(kCaptionMargin);
    copy->rootFrame()->setFrameFormat(format);
    copy->setTextWidth(width);
    return copy->size().height();
}

} // namespace

int CRepairView::FooterHeight() const
{
    // 335 is the width the footer leaves beside the caption: 75 on its left and 260 on its right.
    const int captionWidth = width() - 335;
    if (captionWidth <= 0)
        return 60;
    const qreal textHeight = CaptionTextHeight(*m_captionBox->document(), captionWidth);
    // At least 60. Otherwise the text height rounded up plus 8; for example, text 71.2 high gives
    // 80.
    return std::max(60, static_cast<int>(std::ceil(textHeight)) + 8);
}

// The box keeps the band's height and colour; its lines sit in the middle of it.
void CRepairView::CentreCaption()
{
    QTextDocument* caption = m_captionBox->document();
    // Measured with the ordinary top margin, so the centring margin set before does not count.
    const qreal spare = m_captionBox->height() - CaptionTextHeight(*caption, m_captionBox->width());
    QTextFrameFormat format = caption->rootFrame()->frameFormat();
    // Half the spare room goes on top, rounded down and never negative. For example, a box 55 high
    // with text 40 high gives a top margin of 3 + 7 = 10.
    format.setTopMargin(kCaptionMargin + std::max<qreal>(0, std::floor(spare / 2)));
    caption->rootFrame()->setFrameFormat(format);
}

void CRepairView::LayoutControls()
{
    const int cx = width();
    const int cy = height();
    const int footerHeight = FooterHeight();
    const int footerTop = cy - footerHeight;
    // Five pixels shorter than the band, with its lines centred inside it right away.
    m_captionBox->setGeometry(75, footerTop, cx - 335, footerHeight - 5);
    CentreCaption();
    // The run's summary and overall bar sit above the grid, where the list page has its buttons.
    constexpr int gridTop = 116;
    const int gridHeight = footerTop - 10 - gridTop;
    // The summary is as wide as its text plus 12, but at most half the width between the margins;
    // the overall bar takes the rest, at least 40.
    const int summaryWidth =
        std::min((cx - 40) / 2, m_runSummary->fontMetrics().horizontalAdvance(m_runSummary->text()) + 12);
    m_runSummary->setGeometry(20, 84, summaryWidth, 26);
    m_runBar->setGeometry(20 + summaryWidth + 6, 89, std::max(40, cx - 46 - summaryWidth), 16);
    // Without room or without a preview the grid takes the full width and the panel stays hidden.
    const bool previewFits = m_previewShown && cx >= kPreviewMinimumWidth;
    m_grid->setGeometry(20, gridTop, cx - 40 - (previewFits ? kPreviewPanelWidth + 10 : 0), gridHeight);
    m_previewPanel->setGeometry(cx - 20 - kPreviewPanelWidth, gridTop, kPreviewPanelWidth, gridHeight);
    m_previewPanel->setVisible(previewFits && m_page == 1);
    m_fileList->setGeometry(20, 115, cx - 40, footerTop - 137);
    m_fileCountLabel->setGeometry(20, footerTop - 21, cx - 40, 20);
    const int buttonTop = footerTop + (footerHeight - 30) / 2;
    // Repair, Stop and Finish share one place. Only one of them is shown at a time: Repair on page
    // 0, Stop during a run, and Finish after it.
    m_repairButton->setGeometry(cx - 110, buttonTop, 90, 30);
    m_stopButton->setGeometry(cx - 110, buttonTop, 90, 30);
    m_finishButton->setGeometry(cx - 110, buttonTop, 90, 30);
    m_backButton->setGeometry(cx - 210, buttonTop, 90, 30);

    const QString language = Language();
    // A language with no entry uses the first one.
    const CTopButtonPlace* place = &kTopButtons[0];
    for (const CTopButtonPlace& candidate : kTopButtons)
        if (language == QLatin1String(candidate.language))
            place = &candidate;
    // The widths suit the texts of each language at a small font; a larger font widens a button
    // and moves the ones after it rather than cutting its text.
    int nextFreeX = 0;
    // Each button is at least as wide as its text plus icon plus 16 and starts no earlier than 4
    // pixels past the previous one. For example, an English Add Files that needs 100 gets width
    // 100, so nextFreeX becomes 118, and Remove still starts at 124.
    const auto placeTopButton = [&nextFreeX](QPushButton* button, int x, int width)
    {
        const int needed =
            button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width() + 16;
        width = std::max(width, needed);
        x = std::max(x, nextFreeX);
        button->setGeometry(x, 82, width, 30);
        nextFreeX = x + width + 4;
    };
    placeTopButton(m_addButton, 14, place->addWidth);
    placeTopButton(m_removeButton, place->removeX, place->removeWidth);
    placeTopButton(m_removeAllButton, place->removeAllX, place->removeAllWidth);
    const int boxWidth = 56;
    const int labelWidth =
        m_filesAtOnceLabel->fontMetrics().horizontalAdvance(m_filesAtOnceLabel->text()) + 8;
    m_filesAtOnceBox->setGeometry(cx - 20 - boxWidth, 84, boxWidth, 26);
    // The label sits just left of the box but never overlaps the last top button.
    m_filesAtOnceLabel->setGeometry(std::max(nextFreeX, cx - 26 - boxWidth - labelWidth), 84, labelWidth, 26);
}

void CRepairView::paintEvent(QPaintEvent*)
{
    const int cx = width();
    const int cy = height();
    QPainter painter(this);
    // Behind the controls: the header band, the white page, the footer band with the logo.
    painter.fillRect(rect(), QColor(204, 228, 255));
    const int footerTop = cy - FooterHeight();
    // The white page runs from below the header into the footer by 9 pixels, under the caption's
    // top.
    painter.fillRect(QRect(QPoint(0, 78), QPoint(cx - 1, footerTop + 9)), Qt::white);
    painter.drawPixmap(QRect(0, 0, 270, 78), m_headerBackground);
    // The left 270 pixels of the background are drawn once, and the stretched copy starts past the
    // banner's right edge at 357.
    if (cx > 357)
        painter.drawPixmap(QRect(357, 0, cx - 357, 78), m_headerBackground);
    painter.drawPixmap(QRect(12, 0, 357, 78), m_headerBanner);
    // At least 78 high even when the footer band is shorter.
    painter.drawPixmap(QRect(0, footerTop, cx, std::max(78, cy - footerTop)), m_footer);
    // The 42-pixel logo is centred vertically in the footer, counting 46 pixels for it.
    painter.drawPixmap(QRect(20, footerTop + (cy - footerTop - 46) / 2, 42, 42), m_logo);
}

void CRepairView::ShowPage()
{
    // Every page's controls are hidden first, so only the chosen page's controls come back.
    for (QWidget* control : {static_cast<QWidget*>(m_fileList), static_cast<QWidget*>(m_grid),
                             static_cast<QWidget*>(m_repairButton), static_cast<QWidget*>(m_stopButton),
                             static_cast<QWidget*>(m_backButton), static_cast<QWidget*>(m_finishButton),
                             static_cast<QWidget*>(m_removeButton), static_cast<QWidget*>(m_removeAllButton),
                             static_cast<QWidget*>(m_addButton), static_cast<QWidget*>(m_filesAtOnceLabel),
                             static_cast<QWidget*>(m_filesAtOnceBox), static_cast<QWidget*>(m_fileCountLabel),
                             static_cast<QWidget*>(m_runSummary), static_cast<QWidget*>(m_runBar)})
        control->hide();
    if (m_page == 0)
    {
        m_repairButton->show();
        m_fileList->show();
        m_addButton->show();
        m_removeAllButton->show();
        m_removeButton->show();
        m_filesAtOnceLabel->show();
        m_filesAtOnceBox->show();
        m_fileCountLabel->show();
        SetCaption(1);
    }
    else if (m_page == 1)
    {
        m_grid->show();
        m_stopButton->show();
        m_runSummary->show();
        m_runBar->show();
        // Keys go on working: Escape stops, and the grid takes the arrows and Enter.
        m_grid->setFocus(Qt::OtherFocusReason);
        // A posted event, so the run starts from the event loop after the page has been laid out
        // and shown. StartRun ignores it when a run is going.
        QCoreApplication::postEvent(this, new QEvent(kStartRunEvent));
        SetCaption(2);
    }
}

void CRepairView::SetCaption(int state)
{
    m_captionState = state;
    const wchar_t* const keys[] = {
        L"Click Add Files to list the PDF files to repair.\nClick Repair to repair the listed files.",
        L"\nPlease wait while the current process finishes\u2026",
        L"File repair process is completed. Click Back to repair more files,\nor click Finish to close the "
        L"program.",
        L"The repair run was stopped. Click Back to repair more files,\nor click Finish to close the "
        L"program.",
        L"Stopping: the files being repaired end in a moment\u2026",
    };
    // A state outside 1..5 is clamped, so 0 shows the first text and 9 the last.
    const int index = std::clamp(state, 1, static_cast<int>(std::size(keys))) - 1;
    QString text = Tr(keys[index]);
    // A translation with Windows line ends is normalised, so each line break counts as a single
    // character.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The leading line break only kept the text off the band's top edge; the band now fits the text.
    while (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    m_captionBox->clear();
    // Reset first, so bold from the previous text does not carry into the new plain text.
    m_captionBox->setCurrentCharFormat(QTextCharFormat());
    m_captionBox->setPlainText(text);
    m_captionBox->setAccessibleDescription(text);

    // The names of the buttons the caption talks about are bold, found in the text of this language.
    QList<const wchar_t*> buttonsNamed;
    if (state == 1)
        buttonsNamed = {L"Add Files", L"Repair"};
    else if (state == 3 || state == 4)
        buttonsNamed = {L"Back", L"Finish"};
    // Each name is searched for after the previous match, so "Finish" is looked for only past
    // "Back". A name the translation lacks is skipped.
    qsizetype searchFrom = 0;
    for (const wchar_t* button : buttonsNamed)
    {
        const QString name = Tr(button);
        const qsizetype first = text.indexOf(name, searchFrom);
        if (first < 0)
            continue;
        QTextCursor cursor(m_captionBox->document());
        cursor.setPosition(static_cast<int>(first));
        cursor.setPosition(static_cast<int>(first + name.size()), QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.mergeCharFormat(bold);
        searchFrom = first + name.size();
    }
    // A new text can change the footer's height, so the layout is redone.
    LayoutControls();
}

// Half-open document positions of the bold runs, with touching fragments merged into one range.
QList<QPair<int, int>> CRepairView::CaptionBoldRanges() const
{
    QList<QPair<int, int>> ranges;
    for (QTextBlock block = m_captionBox->document()->begin(); block.isValid(); block = block.next())
    {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
        {
            const QTextFragment part = fragment.fragment();
            if (part.charFormat().fontWeight() < QFont::Bold)
                continue;
            const int first = part.position();
            const int last = part.position() + part.length();
            // Adjacent fragments whose positions meet are joined into one range.
            if (!ranges.isEmpty() && ranges.back().second == first)
                ranges.back().second = last;
            else
                ranges.append({first, last});
        }
    }
    return ranges;
}

QString CRepairView::SizeText(qint64 bytes)
{
    // A small file would read "0 KB", as if it were empty.
    if (bytes < 1024)
        return TrFormat(L"%1 {%1|byte|bytes}", {QString::number(bytes)});
    qint64 kilobytes = bytes / 1024;
    // A remainder over 512 rounds up: 1536 bytes gives 1 KB and 1537 gives 2 KB.
    if (bytes % 1024 > 512)
        ++kilobytes;
    return Tr(L"%1 KB").arg(kilobytes);
}

QStringList CRepairView::FilePaths() const
{
    QStringList paths;
    for (int row = 0; row < m_fileList->rowCount(); ++row)
        paths.append(m_fileList->item(row, 0)->text());
    return paths;
}

void CRepairView::AddFiles()
{
    if (m_runStarted)
        return;
    const QStringList selection = CDialogService::Instance().GetOpenFileNames(
        this, Tr(L"Select files to repair"), Tr(L"PDF File") + QStringLiteral(" (*.PDF *.pdf)"));
    if (!selection.isEmpty())
        AddPaths(selection);
}

void CRepairView::AddPaths(const QStringList& selection)
{
    if (m_runStarted)
        return;
    // New files go at the end, in the order given; the rows already listed stay as they are.
    QStringList listed = FilePaths();
    bool networkSeen = false;
    for (const QString& selected : selection)
    {
        const QString path = FixDoubledSeparators(selected);
        // Paths are compared after FixDoubledSeparators and case-sensitively, so "a//b.pdf" counts
        // as a duplicate of "a/b.pdf".
        if (listed.contains(path))
        {
            CDialogService::Instance().ShowMessage(this, TrFormat(L"%1 is already in the list.", {path}));
            continue;
        }
        listed.append(path);
        // A path with ".PDF" nowhere in it, in any case, is dropped without a message but stays
        // counted for the duplicate check.
        if (!path.toUpper().contains(QStringLiteral(".PDF")))
            continue;
        if (IsNetworkPath(path))
            networkSeen = true;
        const int row = m_fileList->rowCount();
        m_fileList->insertRow(row);
        auto* name = new QTableWidgetItem(FileIconForName(path), path);
        name->setToolTip(path);
        m_fileList->setItem(row, 0, name);
        const qint64 bytes = FileLength(path);
        auto* size = new QTableWidgetItem(SizeText(bytes));
        // The raw byte count is kept, so Retranslate can rewrite the text in another language.
        size->setData(Qt::UserRole, bytes);
        m_fileList->setItem(row, 1, size);
    }
    ShowFileCount();
    // One notice for the whole call, however many network files there were.
    if (networkSeen)
        CDialogService::Instance().ShowMessage(
            this, Tr(L"You are selecting the file from network. It's advisable to copy the file to local "
                     L"computer for better saving results."));
}

void CRepairView::RemoveSelectedFiles()
{
    if (m_runStarted)
        return;
    QList<int> rows;
    for (const QModelIndex& index : m_fileList->selectionModel()->selectedRows())
        rows.append(index.row());
    // Rows go from the bottom up, so each removal leaves the rows still to be removed at their
    // indices.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        m_fileList->removeRow(row);
    ShowFileCount();
    // An empty list gets the same answer as Remove All.
    if (m_fileList->rowCount() == 0 && rows.isEmpty())
        CDialogService::Instance().ShowMessage(this, Tr(L"No file to remove."));
    else if (rows.isEmpty())
        CDialogService::Instance().ShowMessage(this, Tr(L"Please select the files to remove from the list."));
}

void CRepairView::RemoveAllFiles()
{
    if (m_runStarted)
        return;
    if (m_fileList->rowCount() == 0)
    {
        CDialogService::Instance().ShowMessage(this, Tr(L"No file to remove."));
        return;
    }
    if (CDialogService::Instance().AskYesNo(
            this, Tr(L"Remove all files from the list? The files themselves stay where they are.")))
    {
        m_fileList->setRowCount(0);
        ShowFileCount();
    }
}

QString CRepairView::ChooseTargetFolder()
{
    CDialogService& dialogs = CDialogService::Instance();
    // The last target chosen opens the folder dialog; an empty value leaves the start folder to
    // the dialog.
    const QString last =
        QString::fromStdWString(m_settings.GetString(kWorkspaceSection, kLastTargetValue, L""));
    QString folder = dialogs.GetExistingDirectory(
        this, Tr(L"Please select the location to save the repaired files."), last);
    // Cancel gives an empty path, and so does an unsuitable folder, after its message.
    if (folder.isEmpty())
        return {};
    if (!IsSuitableTargetFolder(std::filesystem::path(QFile::encodeName(folder).toStdString())))
    {
        dialogs.ShowMessage(this, Tr(kUnsuitableTargetText));
        return {};
    }
    return folder;
}

void CRepairView::StartRepair()
{
    if (m_runStarted)
        return;
    if (m_page == 0)
    {
        if (m_fileList->rowCount() == 0)
        {
            CDialogService::Instance().ShowMessage(this, Tr(L"No files added to repair."));
            return;
        }
        QString folder = ChooseTargetFolder();
        if (folder.isEmpty())
            return;
        // Stored only after the folder has passed the suitability check.
        m_settings.SetString(kWorkspaceSection, kLastTargetValue, folder.toStdWString());
        // The trailing separator makes the target name a folder.
        if (!folder.endsWith(QLatin1Char('/')))
            folder.append(QLatin1Char('/'));
        m_targetFolder = std::filesystem::path(QFile::encodeName(folder).toStdString());
    }
    // The next page wraps after 2; from page 0 it is page 1, and ShowPage then posts the run's
    // start.
    m_page = m_page + 1 >= 3 ? 0 : m_page + 1;
    m_runStarted = true;
    ShowPage();
}

void CRepairView::StopRun()
{
    // A hidden Stop button means a stop has already been asked for or no run is going.
    if (!m_runStarted || m_stopButton->isHidden())
        return;
    if (!CDialogService::Instance().AskYesNo(this, Tr(L"Are you sure you want to stop the repair process?")))
        return;
    // The run may have ended while the question was up: nothing is left to stop then.
    if (!m_runInProgress)
        return;
    m_stopButton->hide();
    SetCaption(5);
    m_grid->setFocus(Qt::OtherFocusReason);
    m_stopRequested = true;
    // Running files are told through their stop tokens; OnRunFinished still arrives once they have
    // ended.
    m_stop.request_stop();
}

void CRepairView::GoBack()
{
    // Back is refused while the run's thread is going.
    if (m_page == 0 || m_runInProgress)
        return;
    m_page = m_page - 1;
    m_runStarted = false;
    ShowPage();
}

void CRepairView::Finish()
{
    // The main window closes without its question; a view on its own closes its window.
    if (isSignalConnected(QMetaMethod::fromSignal(&CRepairView::finishRequested)))
        emit finishRequested();
    else
        QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
}

QString CRepairView::TargetFolder() const
{
    return QFile::decodeName(QByteArray::fromStdString(m_targetFolder.native()));
}

unsigned CRepairView::FilesAtOnce() const
{
    // Never below 1, even if the box reports less.
    return static_cast<unsigned>(std::max(1, m_filesAtOnceBox->value()));
}

bool CRepairView::CanEditFileList() const
{
    // True only on page 0 before Repair has been started.
    return m_page == 0 && !m_runStarted;
}

bool CRepairView::IsCommandEnabled(int id) const
{
    using namespace ViewCommand;
    switch (id)
    {
    case kMenuAddFiles:
    case kMenuRemoveFiles:
    case kMenuRepair:
    case kMenuRepair2:
    case kAddFiles:
    case kRemoveFiles:
    case kRemoveAllFiles:
    case kRepair:
        return CanEditFileList();
    case kBack:
        // Back, Stop and Finish follow their buttons' visibility, so a menu command is offered
        // exactly when the button is.
        return !m_backButton->isHidden();
    case kStop:
        return !m_stopButton->isHidden();
    case kFinish:
        return !m_finishButton->isHidden();
    case kPrint:
    case kQuickPrint:
    case kPrintPreview:
        return true;
    default:
        // An id this view does not know is reported disabled, and HandleCommand returns false for
        // it.
        return false;
    }
}

// Returns true for every known id, even when the action's own guards then do nothing.
bool CRepairView::HandleCommand(int id)
{
    using namespace ViewCommand;
    switch (id)
    {
    case kRepair:
    case kMenuRepair:
    case kMenuRepair2:
        StartRepair();
        return true;
    case kAddFiles:
    case kMenuAddFiles:
        AddFiles();
        return true;
    case kRemoveFiles:
    case kMenuRemoveFiles:
        RemoveSelectedFiles();
        return true;
    case kRemoveAllFiles:
        RemoveAllFiles();
        return true;
    case kStop:
        StopRun();
        return true;
    case kBack:
        GoBack();
        return true;
    case kFinish:
        Finish();
        return true;
    case kPrint:
    case kQuickPrint:
        CDialogService::Instance().PrintWidget(this, false);
        return true;
    case kPrintPreview:
        CDialogService::Instance().PrintWidget(this, true);
        return true;
    default:
        return false;
    }
}

bool CRepairView::event(QEvent* event)
{
    switch (static_cast<int>(event->type()))
    {
    case kQueryRunInProgressEvent:
        // The cast guards against another event class sharing the type number; the event is
        // consumed either way.
        if (auto* query = dynamic_cast<CQueryRunInProgressEvent*>(event))
            query->m_runInProgress = m_runInProgress;
        return true;
    case kStartRunEvent:
        StartRun();
        return true;
    default:
        return QWidget::event(event);
    }
}

void CRepairView::StartRun()
{
    if (m_runInProgress || m_page != 1)
        return;
    // The setup is made once, from the installed program and its launcher, and reused by later
    // runs.
    if (!m_setup)
    {
        if (!m_launcher)
            m_launcher = std::make_unique<CQtProcessLauncher>();
        m_setup = CRepairSetup::ForInstalledProgram(m_settings, *m_launcher);
    }
    // The inspector draws each rescued file's first page; the rows take their copy as the run goes.
    if (m_setup->previewFolder.empty())
    {
        // One private folder holds the previews for the view's lifetime and is shared by every
        // run.
        if (!m_previewFolder)
            m_previewFolder = std::make_unique<CPrivateFolder>(kPreviewFolderPrefix);
        m_setup->previewFolder = m_previewFolder->Path();
    }
    // A copy per run carries this run's target folder, so m_setup keeps no target.
    CRepairSetup setup = *m_setup;
    setup.targetFolder = m_targetFolder;
    std::vector<std::filesystem::path> sources;
    for (const QString& path : FilePaths())
        sources.emplace_back(QFile::encodeName(path).toStdString());
    // Every row starts pending before the thread starts, so its first events find their rows.
    FillPendingRows(*m_grid, sources);

    m_backButton->hide();
    m_repairButton->hide();
    m_stopButton->show();
    m_runInProgress = true;
    m_stopRequested = false;
    m_filesFinished = 0;
    m_runFileCount = static_cast<int>(sources.size());
    m_followRunning = true;
    m_runClock.start();
    ShowRunSummary();
    emit runProgressChanged(0, static_cast<int>(sources.size()));
    // A fresh stop source, so a stop requested in the previous run does not end this one.
    m_stop = std::stop_source();
    // Made before the thread starts and kept by the view; the thread gets only a pointer.
    m_observer = std::make_unique<CQueuedObserver>(*this);
    // The lambda captures setup, sources and the files-at-once count by value, so later changes to
    // the list or the box do not reach the running thread.
    m_runThread = std::jthread(
        [setup, sources, filesAtOnce = FilesAtOnce(), observer = m_observer.get(), stop = m_stop.get_token()]
        {
            // What a killed window or run left behind goes first: workspaces, previews, staged files.
            RemoveAbandonedWorkspaces();
            RunRepair(sources, setup, filesAtOnce, *observer, stop);
        });
}

void CRepairView::OnRunFileStarted(std::size_t file)
{
    // Only while following; after the user scrolls, the grid stays where they left it.
    if (m_followRunning)
        if (QTableWidgetItem* item = m_grid->item(static_cast<int>(file), 0))
            m_grid->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void CRepairView::OnRunFileFinished(std::size_t file, const FileResult& result)
{
    m_grid->ShowResult(static_cast<int>(file), result);
    // The count goes up here before the signal, so listeners get the finished count and the grid's
    // row total.
    emit runProgressChanged(++m_filesFinished, m_grid->RowCount());
    ShowRunSummary();
    UpdatePreviewPanel();
}

void CRepairView::OnRunFinished(const std::vector<FileResult>& results)
{
    // OnRunFinished is queued after RunRepair's last call, so the join waits only for the thread
    // to return.
    if (m_runThread.joinable())
        m_runThread.join(); // it has nothing left to do but return
    m_finishButton->show();
    m_backButton->show();
    m_stopButton->hide();
    m_runInProgress = false;
    // Set to the results' total rather than counted, so a stopped run still shows the bar full.
    m_filesFinished = static_cast<int>(results.size()); // files never started are done with too
    ShowRunSummary();
    emit runEnded();
    const RunCounts counts = CountVerdicts(results);
    // A run that stopped or left files unstarted shows the stopped text (state 4); otherwise the
    // completed one (state 3).
    SetCaption(counts.stopped > 0 || counts.notStarted > 0 ? 4 : 3);
    // Enter then opens the file of the row in focus.
    m_grid->setFocus(Qt::OtherFocusReason);
    if (m_grid->currentRow() < 0 && m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 0);
    ShowCompletionNotice(QString::fromStdWString(CompletionText(counts)));
}

void CRepairView::ShowCompletionNotice(const QString& text)
{
    // A question still open (Stop's) is answered first; the notice never stacks on it.
    if (QApplication::activeModalWidget() != nullptr)
    {
        // Retries every 50 ms until no modal dialog is open.
        QTimer::singleShot(50, this, [this, text] { ShowCompletionNotice(text); });
        return;
    }
    CDlgCustomMessage dialog(this);
    dialog.SetMessage(text);
    // The notice points at the run's target folder.
    dialog.SetLocation(TargetFolder());
    CDialogService::Instance().Exec(dialog);
}

void CRepairView::ShowFileCount()
{
    const int count = m_fileList->rowCount();
    m_fileCountLabel->setText(count == 0 ? Tr(L"No files listed")
                                         : TrFormat(L"%1 {%1|file|files} listed", {QString::number(count)}));
    // The list's accessible description repeats the count, so a screen reader hears it with the
    // list.
    m_fileList->setAccessibleDescription(m_fileCountLabel->text());
}

void CRepairView::ShowRunSummary()
{
    // The range is never below 1, so a run of no files still gets a valid bar.
    m_runBar->setRange(0, std::max(1, m_runFileCount));
    m_runBar->setValue(std::min(m_filesFinished, std::max(1, m_runFileCount)));
    QString text = TrFormat(L"%1 of %2 {%2|file|files} finished",
                            {QString::number(m_filesFinished), QString::number(m_runFileCount)});
    // The time left, from the pace so far, once a file has shown it.
    if (m_runInProgress && m_filesFinished > 0 && m_filesFinished < m_runFileCount && m_runClock.isValid())
    {
        // Elapsed milliseconds times the files left, divided by the files finished. For example,
        // 30000 ms with 3 of 10 finished gives 30000 * 7 / 3 / 1000 = 70 seconds.
        const qint64 seconds =
            m_runClock.elapsed() * (m_runFileCount - m_filesFinished) / m_filesFinished / 1000;
        // Under a minute the estimate rounds up to a multiple of 5, at least 5 (12 gives 15);
        // otherwise it is whole minutes rounded up (70 gives 2).
        text += QStringLiteral(" \u2014 ") +
                (seconds < 60 ? TrFormat(L"about %1 {%1|second|seconds} left",
                                         {QString::number(std::max<qint64>(5, (seconds + 4) / 5 * 5))})
                              : TrFormat(L"about %1 {%1|minute|minutes} left",
                                         {QString::number((seconds + 59) / 60)}));
    }
    m_runSummary->setText(text);
    m_runBar->setAccessibleDescription(text);
    // The summary's width follows its text, so the layout is redone.
    LayoutControls();
}

void CRepairView::UpdatePreviewPanel()
{
    const QList<QTableWidgetItem*> selected = m_grid->selectedItems();
    // The first selected item's row gives the preview; with nothing selected there is none.
    const QPixmap preview = selected.isEmpty() ? QPixmap() : m_grid->Preview(selected.front()->row());
    m_previewShown = !preview.isNull();
    if (m_previewShown)
    {
        const int room = kPreviewPanelWidth - 12;
        // A preview wider than the panel less 12 pixels is scaled down to that width; a narrower
        // one stays at its own size.
        m_previewPanel->setPixmap(
            preview.width() > room ? preview.scaledToWidth(room, Qt::SmoothTransformation) : preview);
        m_previewPanel->setToolTip(Tr(L"First page of the recommended file"));
    }
    // LayoutControls shows or hides the panel and narrows or widens the grid according to
    // m_previewShown.
    LayoutControls();
}

void CRepairView::dragEnterEvent(QDragEnterEvent* event)
{
    // Not accepting the drag refuses the drop while the list cannot change.
    if (CanEditFileList() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CRepairView::dropEvent(QDropEvent* event)
{
    if (!CanEditFileList())
        return;
    QStringList paths;
    // Only local files are taken; a drop with none of them is ignored.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    AddPaths(paths);
}
