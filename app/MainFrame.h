#pragma once
#include <QHash>
#include <QMainWindow>
#include <QString>

#include "PellaryView.h"

class CPellaryView;
class ISettingsStore;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

// Command ids of the main window's menu items and buttons. Each menu action carries its id in the
// property "commandId".
namespace FrameCommand
{
inline constexpr int kAddFiles = ViewCommand::kMenuAddFiles;
inline constexpr int kRemoveFiles = ViewCommand::kMenuRemoveFiles;
inline constexpr int kRepair = ViewCommand::kMenuRepair;
inline constexpr int kExit = 57665;
inline constexpr int kStatusBar = 59393;
inline constexpr int kSoftwareHelp = 32771;
inline constexpr int kHomePage = 32772;
inline constexpr int kAbout = 57664;
inline constexpr int kEnglish = 59411;
inline constexpr int kFrench = 59412;
inline constexpr int kGerman = 59413;
} // namespace FrameCommand

inline constexpr const wchar_t* kWorkspaceSection = L"Workspace";
inline constexpr const wchar_t* kApplicationLookValue = L"ApplicationLook";

// The program's only top-level window: the menu bar, the status bar with the message pane and the
// CAP, NUM and SCRL indicators, three flag buttons that switch the language for the next start, and the
// repair wizard view as its central widget. It applies and stores the look, translates its menus,
// opens the help and home pages, and asks before closing (refusing while a run works). Messages and
// links go through CDialogService. The frame reads and writes the settings it is given; it does not
// own them.
//
// Object names: menuBar, fileMenu, viewMenu, lookMenu, office2007Menu, helpMenu, statusBar, messagePane,
// capsIndicator, numIndicator, scrollIndicator, englishButton, frenchButton, germanButton, view.
class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(ISettingsStore& settings, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Draws the look with that id (210 to 218; another id: the Office 2007 family without a marked
    // item), redraws the window at once and stores the id as "ApplicationLook".
    void ApplyLook(int id);
    int CurrentLook() const { return m_look; }

    // Asks, writes the language setting, tells the user to restart, then closes the window.
    void SwitchLanguage(const QString& language);

    void OpenSoftwareHelp();
    void OpenHomePage();

    // Menu texts: the top level at creation, a popup each time it opens.
    void TranslateMenuTexts();
    void TranslatePopup(QMenu* menu);

    QAction* CommandAction(int id) const; // null for an unknown id
    QString MessagePaneText() const;
    CPellaryView* View() const { return m_view; }

public slots:
    // The message pane during a run: "File 2 of 5" (fileIndex counts from 0), then "Ready" again.
    void ShowRunProgress(int fileIndex, int fileCount);
    void ShowReady();

signals:
    void aboutRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateLanguageButtons();
    void CreateMenus();
    QMenu* CreateFileMenu();
    QMenu* CreateViewMenu();
    void CreateLookMenu(QMenu* viewMenu);
    QMenu* CreateHelpMenu();
    void CreatePrintShortcut();
    void CreateStatusBar();
    // An item with its command id; statusTip and toolTip are keys of the text table.
    QAction* AddCommand(QMenu* menu, const QString& text, int id, const wchar_t* statusTip = nullptr,
                        const wchar_t* toolTip = nullptr);
    void PlaceLanguageButtons();
    void UpdateViewCommands();
    void UpdateKeyIndicators();
    bool IsRunInProgress();

    ISettingsStore& m_settings;
    int m_look;
    int m_office2007Colour; // the colour style the Office 2007 family currently shows
    CPellaryView* m_view = nullptr;
    QHash<int, QAction*> m_commands;
    QActionGroup* m_lookGroup = nullptr;
    QToolButton* m_englishButton = nullptr;
    QToolButton* m_frenchButton = nullptr;
    QToolButton* m_germanButton = nullptr;
    QLabel* m_messagePane = nullptr;
    QLabel* m_capsIndicator = nullptr;
    QLabel* m_numIndicator = nullptr;
    QLabel* m_scrollIndicator = nullptr;
    QTimer* m_keyStateTimer = nullptr;
};
