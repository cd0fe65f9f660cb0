#include "MainFrame.h"

#include "DialogService.h"
#include "Looks.h"
#include "PellaryView.h"
#include "ProductLinks.h"
#include "SettingsStore.h"
#include "TextTable.h"
#include "Translate.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <dlfcn.h>

namespace
{

// Popup items whose stored text is replaced by the translation of a plain key; every other item gets
// the translation of its own text. Items with a shortcut show it beside the text by themselves, in the
// words of Qt's translation ("Strg+O").
struct CPopupText
{
    const char16_t* stored;
    const wchar_t* key;
};
const CPopupText kPopupTexts[] = {
    {u"&Select File(s)\tCtrl+O", L"Add File(s)"},
    {u"Add File(s)\tCtrl+O", L"Add File(s)"},
    {u"Rem&ove File(s)\tCtrl+D", L"Remove File(s)"},
    {u"&Repair\tCtrl+R", L"Repair"},
    {u"E&xit", L"Exit"},
    {u"&Status Bar", L"Status Bar"},
    {u"&Application Look", L"Application Look and Feel"},
    {u"&About Sorvane PDF Repair...", L"About Sorvane PDF Repair..."},
    {u"&Blue Style", L"Blue Style"},
    {u"B&lack Style", L"Black Style"},
    {u"&Silver Style", L"Silver Style"},
    {u"&Aqua Style", L"Aqua Style"},
};

// The state of the lock keys from the X server's keyboard indicators: Qt has no portable query for
// them. libX11 is already loaded by Qt's xcb platform; it is looked up at run time so that the program
// does not link it and runs unchanged on the offscreen and Wayland platforms (no indicators there).
class CLockKeyStates
{
public:
    CLockKeyStates()
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display())
            return;
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!library)
            return;
        m_internAtom = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
        m_namedIndicator = reinterpret_cast<NamedIndicator>(dlsym(library, "XkbGetNamedIndicator"));
        if (m_internAtom && m_namedIndicator)
            m_display = x11->display();
    }

    bool IsAvailable() const { return m_display != nullptr; }

    // False when the indicator is off or unknown.
    bool IsOn(const char* indicatorName) const
    {
        if (!m_display)
            return false;
        const unsigned long atom = m_internAtom(m_display, indicatorName, 1);
        int on = 0;
        if (atom == 0 || !m_namedIndicator(m_display, atom, nullptr, &on, nullptr, nullptr))
            return false;
        return on != 0;
    }

private:
    using InternAtom = unsigned long (*)(Display*, const char*, int);
    using NamedIndicator = int (*)(Display*, unsigned long, int*, int*, void*, int*);
    Display* m_display = nullptr;
    InternAtom m_internAtom = nullptr;
    NamedIndicator m_namedIndicator = nullptr;
};

const CLockKeyStates& LockKeyStates()
{
    static const CLockKeyStates states;
    return states;
}

} // namespace

CMainFrame::CMainFrame(ISettingsStore& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings),
      m_look(settings.GetInt(kWorkspaceSection, kApplicationLookValue, kDefaultLookId)),
      m_office2007Colour(kDefaultLookId)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QStringLiteral("Sorvane PDF Repair"));
    setWindowIcon(QIcon(QStringLiteral(":/frame/sorvane-pdf-repair.svg")));
    resize(1024, 700); // the size it returns to when un-maximised

    m_view = new CPellaryView(settings, this);
    m_view->setObjectName(QStringLiteral("view"));
    setCentralWidget(m_view);

    CreateMenus();
    CreateStatusBar();
    CreateLanguageButtons();
    ApplyLook(m_look);
    TranslateMenuTexts();

    connect(m_view, &CPellaryView::runProgressChanged, this, &CMainFrame::ShowRunProgress);
    connect(m_view, &CPellaryView::runEnded, this, &CMainFrame::ShowReady);
}

void CMainFrame::ShowRunProgress(int fileIndex, int fileCount)
{
    m_messagePane->setText(Tr(L"File %1 of %2").arg(fileIndex + 1).arg(fileCount));
}

void CMainFrame::ShowReady()
{
    m_messagePane->setText(Tr(L"Ready"));
}

CMainFrame::~CMainFrame() = default;

QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, int id, const wchar_t* statusTip,
                                const wchar_t* toolTip)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    action->setProperty("commandId", id);
    // The status tip shows in the message pane while the item is highlighted.
    if (statusTip)
        action->setStatusTip(Tr(statusTip));
    if (toolTip)
        action->setToolTip(Tr(toolTip));
    m_commands.insert(id, action);
    return action;
}

void CMainFrame::CreateMenus()
{
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    QMenu* fileMenu = CreateFileMenu();
    QMenu* viewMenu = CreateViewMenu();
    QMenu* helpMenu = CreateHelpMenu();
    CreatePrintShortcut();
    for (QMenu* menu : {fileMenu, viewMenu, findChild<QMenu*>(QStringLiteral("lookMenu")),
                        findChild<QMenu*>(QStringLiteral("office2007Menu")), helpMenu})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { TranslatePopup(menu); });
}

QMenu* CMainFrame::CreateFileMenu()
{
    using namespace FrameCommand;
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    // Each shortcut is the one its menu text shows.
    AddCommand(fileMenu, QStringLiteral("Add File(s)\tCtrl+O"), kAddFiles, L"Add file(s) to repair",
               L"Add File(s)")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    AddCommand(fileMenu, QStringLiteral("Rem&ove File(s)\tCtrl+D"), kRemoveFiles,
               L"Remove selected file(s) from the list", L"Remove File(s)")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    AddCommand(fileMenu, QStringLiteral("&Repair\tCtrl+R"), kRepair, L"Repair the listed file(s)", L"Repair")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    fileMenu->addSeparator();
    AddCommand(fileMenu, QStringLiteral("E&xit"), kExit, L"Quit the application", L"Exit");
    for (int id : {kAddFiles, kRemoveFiles, kRepair})
    {
        connect(m_commands.value(id), &QAction::triggered, this,
                [this, id]
                {
                    // A shortcut can arrive while the menu's enabled state is not shown; the view decides.
                    if (m_view->IsCommandEnabled(id))
                        m_view->HandleCommand(id);
                });
    }
    connect(m_commands.value(kExit), &QAction::triggered, this, &QWidget::close);
    // The menu shows which commands the view takes now; shortcuts stay live and ask the view themselves.
    connect(fileMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateViewCommands);
    connect(fileMenu, &QMenu::aboutToHide, this,
            [this]
            {
                for (int id : {kAddFiles, kRemoveFiles, kRepair})
                    m_commands.value(id)->setEnabled(true);
            });
    return fileMenu;
}

// Ctrl+P prints the view's picture; no menu item carries it, so the action sits on the window.
void CMainFrame::CreatePrintShortcut()
{
    auto* print = new QAction(this);
    print->setObjectName(QStringLiteral("printAction"));
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    addAction(print);
    connect(print, &QAction::triggered, this,
            [this]
            {
                if (m_view->IsCommandEnabled(ViewCommand::kPrint))
                    m_view->HandleCommand(ViewCommand::kPrint);
            });
}

QMenu* CMainFrame::CreateViewMenu()
{
    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    QAction* statusBarAction = AddCommand(viewMenu, QStringLiteral("&Status Bar"), FrameCommand::kStatusBar,
                                          L"Show or hide the status bar", L"Toggle Status Bar");
    statusBarAction->setCheckable(true);
    statusBarAction->setChecked(true);
    connect(statusBarAction, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    CreateLookMenu(viewMenu);
    return viewMenu;
}

void CMainFrame::CreateLookMenu(QMenu* viewMenu)
{
    QMenu* lookMenu = viewMenu->addMenu(QStringLiteral("&Application Look"));
    lookMenu->setObjectName(QStringLiteral("lookMenu"));
    m_lookGroup = new QActionGroup(this);
    // Optional exclusivity: an unknown stored look leaves no item marked.
    m_lookGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    struct CLookItem
    {
        const char* text;
        int id;
    };
    const CLookItem lookItems[] = {{"Windows &2000", 210},
                                   {"Office &XP", 211},
                                   {"&Windows XP", 212},
                                   {"Office 200&3", 213},
                                   {"Visual Studio.NET 200&5", 214}};
    const CLookItem office2007Items[] = {
        {"&Blue Style", 215}, {"B&lack Style", 216}, {"&Silver Style", 217}, {"&Aqua Style", 218}};
    auto addLook = [this](QMenu* menu, const CLookItem& item)
    {
        QAction* action = AddCommand(menu, QString::fromLatin1(item.text), item.id);
        action->setCheckable(true);
        m_lookGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, id = item.id] { ApplyLook(id); });
    };
    for (const CLookItem& item : lookItems)
        addLook(lookMenu, item);
    QMenu* office2007Menu = lookMenu->addMenu(QStringLiteral("Office 200&7"));
    office2007Menu->setObjectName(QStringLiteral("office2007Menu"));
    for (const CLookItem& item : office2007Items)
        addLook(office2007Menu, item);
}

QMenu* CMainFrame::CreateHelpMenu()
{
    using namespace FrameCommand;
    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    QAction* help =
        AddCommand(helpMenu, QStringLiteral("Software Help"), kSoftwareHelp, L"Display Software help");
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, &CMainFrame::OpenSoftwareHelp);
    connect(AddCommand(helpMenu, QStringLiteral("Visit Software Homepage"), kHomePage,
                       L"Open the product home page"),
            &QAction::triggered, this, &CMainFrame::OpenHomePage);
    connect(AddCommand(helpMenu, QStringLiteral("&About Sorvane PDF Repair..."), kAbout,
                       L"View Program information"),
            &QAction::triggered, this, &CMainFrame::aboutRequested);
    return helpMenu;
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // The prompts of highlighted menu items cover this pane while they show; "Ready" returns after.
    m_messagePane = new QLabel(Tr(L"Ready"), bar);
    m_messagePane->setObjectName(QStringLiteral("messagePane"));
    bar->addWidget(m_messagePane, 1);

    auto indicator = [bar](const wchar_t* text, const char* name)
    {
        auto* label = new QLabel(Tr(text), bar);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        const int widest = std::max({label->fontMetrics().horizontalAdvance(Tr(L"CAP")),
                                     label->fontMetrics().horizontalAdvance(Tr(L"NUM")),
                                     label->fontMetrics().horizontalAdvance(Tr(L"SCRL"))});
        label->setMinimumWidth(widest + 12);
        label->setEnabled(false);
        bar->addPermanentWidget(label);
        return label;
    };
    m_capsIndicator = indicator(L"CAP", "capsIndicator");
    m_numIndicator = indicator(L"NUM", "numIndicator");
    m_scrollIndicator = indicator(L"SCRL", "scrollIndicator");

    if (LockKeyStates().IsAvailable())
    {
        m_keyStateTimer = new QTimer(this);
        m_keyStateTimer->setInterval(250);
        connect(m_keyStateTimer, &QTimer::timeout, this, &CMainFrame::UpdateKeyIndicators);
        m_keyStateTimer->start();
        UpdateKeyIndicators();
    }
}

void CMainFrame::UpdateKeyIndicators()
{
    const CLockKeyStates& states = LockKeyStates();
    m_capsIndicator->setEnabled(states.IsOn("Caps Lock"));
    m_numIndicator->setEnabled(states.IsOn("Num Lock"));
    m_scrollIndicator->setEnabled(states.IsOn("Scroll Lock"));
}

void CMainFrame::CreateLanguageButtons()
{
    struct CLanguageButton
    {
        QToolButton** button;
        int id;
        const char* language;
        const char16_t* ownName; // the tooltip names each language in its own words
        const char* name;
        const char* picture;
    };
    const CLanguageButton buttons[] = {
        {&m_englishButton, FrameCommand::kEnglish, "English", u"English", "englishButton",
         ":/frame/flag-uk.svg"},
        {&m_germanButton, FrameCommand::kGerman, "German", u"Deutsch", "germanButton", ":/frame/flag-de.svg"},
        {&m_frenchButton, FrameCommand::kFrench, "French", u"Fran\u00e7ais", "frenchButton",
         ":/frame/flag-fr.svg"},
    };
    for (const CLanguageButton& item : buttons)
    {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(item.name));
        button->setProperty("commandId", item.id);
        button->setAutoRaise(true);
        button->setFixedSize(20, 19);
        button->setIconSize(QSize(16, 16));
        button->setIcon(QIcon(QString::fromLatin1(item.picture)));
        button->setToolTip(QString::fromUtf16(item.ownName));
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(
            QStringLiteral("QToolButton { background: rgb(191, 219, 255); border: none; }"));
        connect(button, &QToolButton::clicked, this,
                [this, language = QString::fromLatin1(item.language)] { SwitchLanguage(language); });
        *item.button = button;
    }
    PlaceLanguageButtons();
}

void CMainFrame::PlaceLanguageButtons()
{
    const int cx = width();
    m_englishButton->move(cx - 40, 1);
    m_frenchButton->move(cx - 65, 1);
    m_germanButton->move(cx - 90, 1);
    for (QToolButton* button : {m_englishButton, m_frenchButton, m_germanButton})
        button->raise();
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    PlaceLanguageButtons();
}

void CMainFrame::ApplyLook(int id)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_look = id;
    if (id >= kFirstOffice2007LookId && id <= kLastLookId)
        m_office2007Colour = id;
    ApplyLookToApplication(LookFor(id, m_office2007Colour));
    for (QAction* action : m_lookGroup->actions())
        action->setChecked(action->property("commandId").toInt() == id);
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
    repaint();
    m_settings.SetInt(kWorkspaceSection, kApplicationLookValue, id);
    QApplication::restoreOverrideCursor();
}

void CMainFrame::SwitchLanguage(const QString& language)
{
    CDialogService& dialogs = CDialogService::Instance();
    if (!dialogs.AskYesNo(this, Tr(L"Are you sure you want to switch tool language?")))
        return;
    m_settings.SetString(kLanguageSection, kLanguageValue, language.toStdWString());
    dialogs.ShowMessage(this, Tr(L"Please close and restart software."));
    // Closed through the ordinary close handling, after this click has been handled.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CMainFrame::OpenSoftwareHelp()
{
    CDialogService::Instance().OpenUrl(
        QUrl(ProductSite(m_settings) + QStringLiteral("/pdf-repair/how-to-use.html")));
}

void CMainFrame::OpenHomePage()
{
    CDialogService::Instance().OpenUrl(ProductHomePage(m_settings));
}

void CMainFrame::TranslateMenuTexts()
{
    const QList<QAction*> topLevel = menuBar()->actions();
    const wchar_t* titles[] = {L"File", L"View", L"Help"};
    for (qsizetype i = 0; i < topLevel.size() && i < 3; ++i)
        topLevel[i]->setText(Tr(titles[i]));
    for (QAction* action : topLevel)
        action->setText(Tr(action->text()));
}

void CMainFrame::TranslatePopup(QMenu* menu)
{
    for (QAction* action : menu->actions())
    {
        if (action->isSeparator())
            continue;
        const QString text = action->text();
        QString translated;
        for (const CPopupText& row : kPopupTexts)
        {
            if (text == QString::fromUtf16(row.stored))
            {
                translated = Tr(row.key);
                break;
            }
        }
        action->setText(translated.isNull() ? Tr(text) : translated);
    }
}

QAction* CMainFrame::CommandAction(int id) const
{
    return m_commands.value(id, nullptr);
}

void CMainFrame::UpdateViewCommands()
{
    using namespace FrameCommand;
    for (int id : {kAddFiles, kRemoveFiles, kRepair})
        m_commands.value(id)->setEnabled(m_view->IsCommandEnabled(id));
}

bool CMainFrame::IsRunInProgress()
{
    CQueryRunInProgressEvent query;
    QCoreApplication::sendEvent(m_view, &query);
    return query.m_runInProgress;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    CDialogService& dialogs = CDialogService::Instance();
    if (IsRunInProgress())
    {
        dialogs.ShowMessage(this, Tr(L"Please stop current process."));
        event->ignore();
        return;
    }
    if (!dialogs.AskYesNo(this, Tr(L"Do you want to close the software?")))
    {
        event->ignore();
        return;
    }
    event->accept();
}

QString CMainFrame::MessagePaneText() const
{
    return m_messagePane->text();
}
