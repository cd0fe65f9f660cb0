#pragma once
#include <QHash>
#include <QMainWindow>
#include <QString>

#include "RepairView.h"

class CRepairView;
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
inline constexpr int kStop = ViewCommand::kStop;
inline constexpr int kExit = 57665;
inline constexpr int kStatusBar = 59393;
inline constexpr int kSoftwareHelp = 32771;
inline constexpr int kLicence = 32772;
inline constexpr int kAbout = 57664;
inline constexpr int kEnglish = 59411;
inline constexpr int kFrench = 59412;
inline constexpr int kGerman = 59413;
} // namespace FrameCommand

inline constexpr const wchar_t* kApplicationLookValue = L"ApplicationLook";

// The program's only top-level window: the menu bar, the status bar with the message pane and the
// CAP, NUM and SCRL indicators, three flag buttons that switch the language at once, and the repair
// wizard view as its central widget. It applies and stores the look and the language, shows every
// text in the current language, opens the help page and the licence that ship with the program, and
// asks before closing (refusing while a run works; Finish closes without asking). Menus and buttons
// carry Alt-keys chosen from the words of the current language; Escape (File > Stop) stops a run.
// Messages and links go through CDialogService. The frame reads and writes the settings it is given;
// it does not own them.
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

    // Stores the language ("English", "French", "German") and shows every text in it, without a
    // question; refused with a message while a run works.
    void SwitchLanguage(const QString& language);

    void OpenSoftwareHelp(); // the help page in the current language
    void OpenLicence();

    // Every text of the window and its view in the current language.
    void Retranslate();

    QAction* CommandAction(int id) const; // null for an unknown id
    QString MessagePaneText() const;
    CRepairView* View() const { return m_view; }

public slots:
    // The message pane during a run: "File 2 of 5" (fileIndex counts from 0), then "Ready" again.
    void ShowRunProgress(int filesFinished, int fileCount);
    void ShowReady();

signals:
    void aboutRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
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
    // A menu titled with a key of the text table; under the menu bar when parent is null.
    QMenu* AddMenu(QMenu* parent, const QString& title, const char* name);
    void ShowMessagePane();
    void OpenShippedPage(const QString& path);
    void PlaceLanguageButtons();
    void UpdateViewCommands();
    void UpdateKeyIndicators();
    bool IsRunInProgress();

    ISettingsStore& m_settings;
    int m_look;
    int m_office2007Colour; // the colour style the Office 2007 family currently shows
    CRepairView* m_view = nullptr;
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
    int m_runFile = 0;
    int m_runFileCount = 0;              // 0 while no run works
    bool m_closeWithoutQuestion = false; // set while Finish closes the window

    // Properties of actions holding the text table's keys of their texts.
    static constexpr const char* kTextKeyProperty = "textKey";
    static constexpr const char* kStatusTipKeyProperty = "statusTipKey";
    static constexpr const char* kToolTipKeyProperty = "toolTipKey";
};
