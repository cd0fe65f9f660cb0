/*
 * Builds and runs the main window. The constructor creates the central repair view, the menus, the
 * status bar and the flag buttons, then applies the stored look and calls Retranslate, which
 * rewrites every text those steps created. Each menu item is made through AddCommand, which
 * records its command id and its text-table keys; Retranslate, ApplyLook and UpdateViewCommands
 * later find items through those properties and the id map. File commands and shortcuts reach the
 * view only after it says they are enabled, and the view reports run progress back through signals
 * that drive the message pane. Closing and language changes ask the view, by a synchronous event,
 * whether a run is working.
 */
#include "MainFrame.h"

#include "DialogService.h"
#include "Looks.h"
#include "Mnemonics.h"
#include "ProductLinks.h"
#include "RepairView.h"
#include "SettingsStore.h"
#include "TextTable.h"
#include "Translate.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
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

// The state of the lock keys from the X server's keyboard indicators: Qt has no portable query for
// them. libX11 is already loaded by Qt's xcb platform; it is looked up at run time so that the program
// does not link it and runs unchanged on the offscreen and Wayland platforms (no indicators there).
class CLockKeyStates
{
public:
    // The object stays unavailable if any step fails: no X11 native interface (offscreen,
    // Wayland), no display, libX11 not already in the process, or a symbol missing. m_display is
    // set only when all succeed, so it alone tells whether the two pointers may be called.
    CLockKeyStates()
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display())
            return;
        // RTLD_NOLOAD returns a handle only when the library is already loaded, so this never
        // loads libX11 itself.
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
        // The last argument asks for an existing atom only, so a name the server does not know
        // gives 0 instead of creating one.
        const unsigned long atom = m_internAtom(m_display, indicatorName, 1);
        int on = 0;
        // Only the state output is requested; the other outputs are passed as null. A false return
        // means the server has no such indicator.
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

// Built once, on the first call, and shared by every caller; the first call comes from
// CreateStatusBar, after the application object exists.
const CLockKeyStates& LockKeyStates()
{
    static const CLockKeyStates states;
    return states;
}

} // namespace

// m_look starts from the stored "ApplicationLook", 215 when none is stored; ApplyLook below sets
// it and the Office 2007 colour properly.
CMainFrame::CMainFrame(ISettingsStore& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings),
      m_look(settings.GetInt(kWorkspaceSection, kApplicationLookValue, kDefaultLookId)),
      m_office2007Colour(kDefaultLookId)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QStringLiteral("Sorvane PDF Repair"));
    setWindowIcon(QIcon(QStringLiteral(":/frame/sorvane-pdf-repair.svg")));
    resize(1100, 700); // the size it returns to when un-maximised

    m_view = new CRepairView(settings, this);
    m_view->setObjectName(QStringLiteral("view"));
    setCentralWidget(m_view);

    // Order matters: ApplyLook walks the look group that CreateMenus makes, and Retranslate sets
    // texts on the menus, indicators, message pane and flag buttons, so both follow the three
    // Create calls.
    CreateMenus();
    CreateStatusBar();
    CreateLanguageButtons();
    ApplyLook(m_look);
    Retranslate();

    connect(m_view, &CRepairView::runProgressChanged, this, &CMainFrame::ShowRunProgress);
    connect(m_view, &CRepairView::runEnded, this, &CMainFrame::ShowReady);
    // Finish says it closes the program: that is its whole intent, so it asks nothing more.
    connect(m_view, &CRepairView::finishRequested, this,
            [this]
            {
                // The flag lasts for this one close() only: if closeEvent refuses because a run
                // works, a later Exit or title-bar close asks again.
                m_closeWithoutQuestion = true;
                close();
                m_closeWithoutQuestion = false;
            });
}

// Reached through the view's runProgressChanged; for example (2, 5) shows "Files finished: 2 of 5"
// in the current language.
void CMainFrame::ShowRunProgress(int filesFinished, int fileCount)
{
    m_runFile = filesFinished;
    m_runFileCount = fileCount;
    ShowMessagePane();
}

// A zero count is what makes ShowMessagePane choose "Ready"; m_runFile keeps its last value.
void CMainFrame::ShowReady()
{
    m_runFileCount = 0;
    ShowMessagePane();
}

void CMainFrame::ShowMessagePane()
{
    // Retranslate calls this too, so the pane changes language in the middle of a run as well.
    m_messagePane->setText(m_runFileCount > 0
                               ? TrFormat(L"Files finished: %1 of %2",
                                          {QString::number(m_runFile), QString::number(m_runFileCount)})
                               : Tr(L"Ready"));
}

CMainFrame::~CMainFrame() = default;

QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, int id, const wchar_t* statusTip,
                                const wchar_t* toolTip)
{
    // The text is a key of the text table; Retranslate shows it, the prompts and the tooltip in the
    // current language.
    QAction* action = menu->addAction(text);
    // For id 210 the object name is "command210"; the "commandId" property is what ApplyLook
    // compares when it marks the chosen look.
    action->setObjectName(QStringLiteral("command%1").arg(id));
    action->setProperty("commandId", id);
    action->setProperty(kTextKeyProperty, text);
    if (statusTip)
        action->setProperty(kStatusTipKeyProperty, QString::fromWCharArray(statusTip));
    if (toolTip)
        action->setProperty(kToolTipKeyProperty, QString::fromWCharArray(toolTip));
    // QHash::insert replaces, so a second item with the same id would take the first one's place
    // in the map.
    m_commands.insert(id, action);
    return action;
}

QMenu* CMainFrame::AddMenu(QMenu* parent, const QString& title, const char* name)
{
    QMenu* menu = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    // Retranslate finds the menu's key on its menuAction, the action that also stands for the menu
    // in its parent's list.
    menu->menuAction()->setProperty(kTextKeyProperty, title);
    return menu;
}

void CMainFrame::CreateMenus()
{
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    CreateFileMenu();
    CreateViewMenu();
    CreateHelpMenu();
    CreatePrintShortcut();
}

QMenu* CMainFrame::CreateFileMenu()
{
    using namespace FrameCommand;
    QMenu* fileMenu = AddMenu(nullptr, QStringLiteral("File"), "fileMenu");
    // Qt shows each shortcut beside its item, in the words of its own translation ("Strg+O").
    AddCommand(fileMenu, QStringLiteral("Add Files"), kAddFiles, L"Add files to repair", L"Add Files")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    AddCommand(fileMenu, QStringLiteral("Remove Files"), kRemoveFiles,
               L"Remove the selected files from the list", L"Remove Files")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    AddCommand(fileMenu, QStringLiteral("Repair"), kRepair, L"Repair the listed files", L"Repair")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Escape stops a run from anywhere in the window, as the Stop button does.
    AddCommand(fileMenu, QStringLiteral("Stop"), kStop, L"Stop the repair run", L"Stop")
        ->setShortcut(QKeySequence(Qt::Key_Escape));
    fileMenu->addSeparator();
    AddCommand(fileMenu, QStringLiteral("Exit"), kExit, L"Quit the application", L"Exit");
    // The lambda captures the id, so each action asks the view about its own command.
    for (int id : {kAddFiles, kRemoveFiles, kRepair, kStop})
    {
        connect(m_commands.value(id), &QAction::triggered, this,
                [this, id]
                {
                    // A shortcut can arrive while the menu's enabled state is not shown; the view decides.
                    if (m_view->IsCommandEnabled(id))
                        m_view->HandleCommand(id);
                });
    }
    // Exit goes through close(), so closeEvent's run check and question apply to it.
    connect(m_commands.value(kExit), &QAction::triggered, this, &QWidget::close);
    // The menu shows which commands the view takes now; shortcuts stay live and ask the view themselves.
    connect(fileMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateViewCommands);
    // Qt does not fire the shortcut of a disabled action, so the four are enabled again once the
    // menu closes; the lambdas above then let the view refuse a command it cannot take.
    connect(fileMenu, &QMenu::aboutToHide, this,
            [this]
            {
                for (int id : {kAddFiles, kRemoveFiles, kRepair, kStop})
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
    // Added to the window with the default window-wide shortcut context, Ctrl+P works from
    // whichever child has focus.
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
    QMenu* viewMenu = AddMenu(nullptr, QStringLiteral("View"), "viewMenu");
    QAction* statusBarAction = AddCommand(viewMenu, QStringLiteral("Status Bar"), FrameCommand::kStatusBar,
                                          L"Show or hide the status bar", L"Toggle Status Bar");
    statusBarAction->setCheckable(true);
    // Checked at start to match the status bar, which is shown.
    statusBarAction->setChecked(true);
    connect(statusBarAction, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    CreateLookMenu(viewMenu);
    return viewMenu;
}

void CMainFrame::CreateLookMenu(QMenu* viewMenu)
{
    QMenu* lookMenu = AddMenu(viewMenu, QStringLiteral("Application Look and Feel"), "lookMenu");
    m_lookGroup = new QActionGroup(this);
    // Optional exclusivity: an unknown stored look leaves no item marked.
    m_lookGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    struct CLookItem
    {
        const char* text;
        int id;
    };
    // These five ids go directly into the look menu; the Office 2007 colours 215 to 218 get a
    // submenu of their own.
    const CLookItem lookItems[] = {{"Windows &2000", 210},
                                   {"Office &XP", 211},
                                   {"&Windows XP", 212},
                                   {"Office 200&3", 213},
                                   {"Visual Studio.NET 200&5", 214}};
    const CLookItem office2007Items[] = {
        {"Blue Style", 215}, {"Black Style", 216}, {"Silver Style", 217}, {"Aqua Style", 218}};
    auto addLook = [this](QMenu* menu, const CLookItem& item)
    {
        QAction* action = AddCommand(menu, QString::fromLatin1(item.text), item.id);
        action->setCheckable(true);
        m_lookGroup->addAction(action);
        // ApplyLook re-marks the whole group itself, so the check marks follow the applied id, not
        // only the clicked item.
        connect(action, &QAction::triggered, this, [this, id = item.id] { ApplyLook(id); });
    };
    for (const CLookItem& item : lookItems)
        addLook(lookMenu, item);
    QMenu* office2007Menu = AddMenu(lookMenu, QStringLiteral("Office 200&7"), "office2007Menu");
    for (const CLookItem& item : office2007Items)
        addLook(office2007Menu, item);
}

QMenu* CMainFrame::CreateHelpMenu()
{
    using namespace FrameCommand;
    QMenu* helpMenu = AddMenu(nullptr, QStringLiteral("Help"), "helpMenu");
    QAction* help =
        AddCommand(helpMenu, QStringLiteral("Software Help"), kSoftwareHelp, L"Display Software help");
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, &CMainFrame::OpenSoftwareHelp);
    connect(AddCommand(helpMenu, QStringLiteral("Licence"), kLicence, L"Show the licence of the program"),
            &QAction::triggered, this, &CMainFrame::OpenLicence);
    // About is not handled here; it is passed on as the aboutRequested signal.
    connect(AddCommand(helpMenu, QStringLiteral("About Sorvane PDF Repair..."), kAbout,
                       L"View Program information"),
            &QAction::triggered, this, &CMainFrame::aboutRequested);
    return helpMenu;
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // The prompts of highlighted menu items cover this pane while they show; "Ready" returns after.
    m_messagePane = new QLabel(bar);
    m_messagePane->setObjectName(QStringLiteral("messagePane"));
    // Stretch 1 gives the message pane all the width the permanent indicators on the right leave
    // free.
    bar->addWidget(m_messagePane, 1);

    auto indicator = [bar](const char* name)
    {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        // A disabled label is drawn greyed, which is how an indicator shows its key off; where the
        // states cannot be read the labels stay disabled.
        label->setEnabled(false);
        bar->addPermanentWidget(label);
        return label;
    };
    m_capsIndicator = indicator("capsIndicator");
    m_numIndicator = indicator("numIndicator");
    m_scrollIndicator = indicator("scrollIndicator");

    // The timer exists only where the states can be read; elsewhere m_keyStateTimer stays null.
    if (LockKeyStates().IsAvailable())
    {
        m_keyStateTimer = new QTimer(this);
        // Polled four times a second; the first update runs at once so the indicators are right
        // before the first tick.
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
    // Each entry holds the address of the member its button goes into, so the loop fills
    // m_englishButton, m_germanButton and m_frenchButton.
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
        // Reached by Tab like every control; a screen reader names the language in its own words.
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(QString::fromUtf16(item.ownName));
        // A 2-pixel black border marks the flag that has keyboard focus.
        button->setStyleSheet(QStringLiteral("QToolButton { background: rgb(191, 219, 255); border: none; }"
                                             "QToolButton:focus { border: 2px solid black; }"));
        connect(button, &QToolButton::clicked, this,
                [this, language = QString::fromLatin1(item.language)] { SwitchLanguage(language); });
        *item.button = button;
    }
    // Tab visits the flags as they stand, left to right.
    setTabOrder(m_germanButton, m_frenchButton);
    setTabOrder(m_frenchButton, m_englishButton);
    PlaceLanguageButtons();
}

// Past the flags Tab goes round to the view's first control, and back from them to its last.
bool CMainFrame::focusNextPrevChild(bool next)
{
    QWidget* focused = QApplication::focusWidget();
    // German is first and English last in the flags' Tab order, so only these two cases leave the
    // group; returning true tells Qt focus has already moved.
    if ((next && focused == m_englishButton) || (!next && focused == m_germanButton))
    {
        m_view->FocusEnd(next);
        return true;
    }
    return QMainWindow::focusNextPrevChild(next);
}

void CMainFrame::PlaceLanguageButtons()
{
    // At width 1100 the buttons sit at x 1010 (German), 1035 (French) and 1060 (English); 20
    // pixels wide each, they leave 5-pixel gaps and 20 pixels at the right edge.
    const int cx = width();
    m_englishButton->move(cx - 40, 1);
    m_frenchButton->move(cx - 65, 1);
    m_germanButton->move(cx - 90, 1);
    // The flags share the menu bar's row, so they are raised to stay above it.
    for (QToolButton* button : {m_englishButton, m_frenchButton, m_germanButton})
        button->raise();
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Runs on every resize so the flags keep their place at the right edge.
    PlaceLanguageButtons();
}

void CMainFrame::ApplyLook(int id)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_look = id;
    // Only Office 2007 ids change the remembered colour. After 217, ApplyLook(212) keeps 217; a
    // later ApplyLook(300) draws the Office 2007 family in 217's colour, marks no item and still
    // stores 300.
    if (id >= kFirstOffice2007LookId && id <= kLastLookId)
        m_office2007Colour = id;
    ApplyLookToApplication(LookFor(id, m_office2007Colour));
    for (QAction* action : m_lookGroup->actions())
        action->setChecked(action->property("commandId").toInt() == id);
    // Every widget is scheduled for an update and the window repainted at once, so the new palette
    // and style show without waiting.
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
    repaint();
    m_settings.SetInt(kWorkspaceSection, kApplicationLookValue, id);
    QApplication::restoreOverrideCursor();
}

void CMainFrame::SwitchLanguage(const QString& language)
{
    // The run writes translated texts into the grid as it goes: a switch waits for its end.
    if (IsRunInProgress())
    {
        CDialogService::Instance().ShowMessage(
            this, Tr(L"The language can be changed once the repair run has ended."));
        return;
    }
    // The choice is stored before the same-language test, so clicking the current flag still
    // records it.
    m_settings.SetString(kLanguageSection, kLanguageValue, language.toStdWString());
    if (language == CurrentLanguage())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // UseLanguage switches the text table; Retranslate then rewrites every text from its key.
    UseLanguage(language.toStdWString());
    Retranslate();
    QApplication::restoreOverrideCursor();
}

void CMainFrame::OpenSoftwareHelp()
{
    OpenShippedPage(HelpPagePath(CurrentLanguage()));
}

void CMainFrame::OpenLicence()
{
    OpenShippedPage(LicencePath());
}

void CMainFrame::OpenShippedPage(const QString& path)
{
    CDialogService& dialogs = CDialogService::Instance();
    // A missing page gives a message naming the path with the platform's separators instead of a
    // failed open.
    if (!QFileInfo::exists(path))
    {
        dialogs.ShowMessage(this,
                            TrFormat(L"The help page %1 is missing; please reinstall Sorvane PDF Repair.",
                                     {QDir::toNativeSeparators(path)}));
        return;
    }
    dialogs.OpenLocalPath(this, path);
}

void CMainFrame::Retranslate()
{
    for (QAction* action : findChildren<QAction*>())
    {
        const QVariant key = action->property(kTextKeyProperty);
        // Items without a key, such as the print action, are left alone. Setting the text from its
        // key drops the marks chosen for the previous language; markGroup chooses them again
        // below.
        if (key.isValid())
            action->setText(Tr(key.toString()));
        const QVariant statusTip = action->property(kStatusTipKeyProperty);
        // The status tip shows in the message pane while the item is highlighted.
        if (statusTip.isValid())
            action->setStatusTip(Tr(statusTip.toString()));
        const QVariant toolTip = action->property(kToolTipKeyProperty);
        if (toolTip.isValid())
            action->setToolTip(Tr(toolTip.toString()));
    }
    for (QMenu* menu : findChildren<QMenu*>())
    {
        const QVariant key = menu->menuAction()->property(kTextKeyProperty);
        if (key.isValid())
            menu->setTitle(Tr(key.toString()));
    }
    // Alt-keys from the words of this language: the menu bar's first, then each menu's own.
    QString menuBarLetters;
    // Only non-separator, non-empty texts go to WithMnemonics, and results are written back in the
    // same order. For "Add Files", "Remove Files", "Repair" with nothing used: "&Add Files",
    // "&Remove Files", "R&epair", since R is taken and Repair has no other word start.
    const auto markGroup = [](const QList<QAction*>& actions, QString& used)
    {
        QList<QAction*> items;
        QStringList texts;
        for (QAction* action : actions)
            if (!action->isSeparator() && !action->text().isEmpty())
            {
                items.append(action);
                texts.append(action->text());
            }
        const QStringList marked = WithMnemonics(texts, used);
        for (qsizetype i = 0; i < items.size(); ++i)
            items[i]->setText(marked[i]);
    };
    // The menu bar's letters gather in menuBarLetters; each menu starts with an empty set, so a
    // letter may recur across menus. Submenu titles are marked among their parent menu's items.
    markGroup(menuBar()->actions(), menuBarLetters);
    for (QMenu* menu : findChildren<QMenu*>())
    {
        QString used;
        markGroup(menu->actions(), used);
    }
    for (QToolButton* button : {m_englishButton, m_frenchButton, m_germanButton})
        button->setAccessibleDescription(Tr(L"Show the program in this language"));
    const struct
    {
        QLabel* label;
        const wchar_t* text;
        const wchar_t* toolTip;
    } indicators[] = {{m_capsIndicator, L"CAP", L"Caps Lock"},
                      {m_numIndicator, L"NUM", L"Num Lock"},
                      {m_scrollIndicator, L"SCRL", L"Scroll Lock"}};
    // All three labels get the widest text plus 12 as their minimum, so they stay equal; for texts
    // 30, 28 and 34 pixels wide each gets 46.
    int widest = 0;
    for (const auto& entry : indicators)
    {
        entry.label->setText(Tr(entry.text));
        entry.label->setToolTip(Tr(entry.toolTip));
        widest = std::max(widest, entry.label->fontMetrics().horizontalAdvance(entry.label->text()));
    }
    for (const auto& entry : indicators)
        entry.label->setMinimumWidth(widest + 12);
    ShowMessagePane();
    m_messagePane->setAccessibleName(Tr(L"Status"));
    // The view gets the menu bar's letters so that its own Alt-keys can avoid them, then
    // translates itself.
    m_view->SetReservedMnemonics(menuBarLetters);
    m_view->Retranslate();
}

QAction* CMainFrame::CommandAction(int id) const
{
    return m_commands.value(id, nullptr);
}

void CMainFrame::UpdateViewCommands()
{
    using namespace FrameCommand;
    // Runs as the File menu opens, so its items show what the view accepts at that moment.
    for (int id : {kAddFiles, kRemoveFiles, kRepair, kStop})
        m_commands.value(id)->setEnabled(m_view->IsCommandEnabled(id));
}

bool CMainFrame::IsRunInProgress()
{
    // sendEvent delivers the query synchronously, so the view's answer is in the object when the
    // call returns.
    CQueryRunInProgressEvent query;
    QCoreApplication::sendEvent(m_view, &query);
    return query.m_runInProgress;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    CDialogService& dialogs = CDialogService::Instance();
    // The run check comes first and holds even when Finish closes; m_closeWithoutQuestion skips
    // only the question.
    if (IsRunInProgress())
    {
        dialogs.ShowMessage(this, Tr(L"A repair run is working: stop it first with Stop or Esc."));
        event->ignore();
        return;
    }
    if (!m_closeWithoutQuestion && !dialogs.AskYesNo(this, Tr(L"Do you want to close the software?")))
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
