#pragma once
#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "FolderTools.h"
#include "RepairPipeline.h"

class ISettingsStore;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTextEdit;
class CProgressGridWidget;

// Run messages, posted (or, for the query, sent) to the view as events of these types.
inline constexpr QEvent::Type kQueryRunInProgressEvent = static_cast<QEvent::Type>(1124);
inline constexpr QEvent::Type kStartRunEvent = static_cast<QEvent::Type>(1125);

// Settings of the window: the look (MainFrame.h) and the folder the last run wrote into, offered again
// by the folder dialog.
inline constexpr const wchar_t* kWorkspaceSection = L"Workspace";
inline constexpr const wchar_t* kLastTargetValue = L"LastTarget";
// How many files a run repairs at once ("Files at once"); 0 or missing: one per core.
inline constexpr const wchar_t* kRunSection = L"Run";
inline constexpr const wchar_t* kFilesAtOnceValue = L"FilesAtOnce";

// Sent synchronously (QCoreApplication::sendEvent); the view fills in m_runInProgress.
class CQueryRunInProgressEvent : public QEvent
{
public:
    CQueryRunInProgressEvent() : QEvent(kQueryRunInProgressEvent) {}
    bool m_runInProgress = false;
};

// Command ids of the buttons and menu items the view handles.
namespace ViewCommand
{
inline constexpr int kRepair = 59394;
inline constexpr int kAddFiles = 59395;
inline constexpr int kRemoveFiles = 59396;
inline constexpr int kBack = 59397;
inline constexpr int kStop = 59398;
inline constexpr int kFinish = 59399;
inline constexpr int kRemoveAllFiles = 59402;
inline constexpr int kMenuRepair2 = 59403;
inline constexpr int kMenuAddFiles = 57600;
inline constexpr int kMenuRemoveFiles = 57601;
inline constexpr int kMenuRepair = 57603;
inline constexpr int kPrint = 57607;
inline constexpr int kQuickPrint = 57608;
inline constexpr int kPrintPreview = 57609;
} // namespace ViewCommand

// The repair wizard: page 0 lists the files to repair, page 1 shows the progress grid while the run
// (RepairRun.h) repairs them on a thread of its own, several files at once ("Files at once"), and ends
// with Back and Finish. The run's events reach the view as queued calls on this thread and only update
// the grid; Stop requests the run's stop and is answered in every phase within 100 ms. The view owns
// the file list (the only store of the chosen paths), the grid and the target folder. Message boxes
// and dialogs go through CDialogService. Nothing here throws except on allocation.
//
// Files are listed in the order they were added. The folder last chosen is offered again (setting
// Workspace/LastTarget). A row of the grid that carries a preview shows it in a panel beside the grid
// while the row is selected, when the window is wide enough for both.
//
// Widget object names: captionBox, fileList, repairButton, backButton, stopButton, finishButton,
// addButton, removeButton, removeAllButton, filesAtOnceLabel, filesAtOnceBox, progressGrid, previewPanel,
// fileCountLabel, runSummary, runProgressBar.
//
// Every control has an accessible name; Tab runs from the list's buttons through the list or grid to
// the buttons below, and the grid opens a finished row's file with Enter (CProgressGridWidget).
class CRepairView : public QWidget
{
    Q_OBJECT
public:
    explicit CRepairView(ISettingsStore& settings, QWidget* parent = nullptr);
    ~CRepairView() override;

    // The menu commands and buttons.
    void AddFiles();                         // asks with the open-file dialog
    void AddPaths(const QStringList& paths); // the same rules, for a given selection (and drops)
    void RemoveSelectedFiles();
    void RemoveAllFiles();
    void StartRepair();
    void StopRun(); // asks first; then requests the run's stop
    void GoBack();
    void Finish(); // posts a close request to the main window

    // Runs the command with the given id; false when the view does not handle that id.
    bool HandleCommand(int id);
    // Whether a menu command is enabled now: Add, Remove and Repair only while the file list shows.
    bool IsCommandEnabled(int id) const;
    bool CanEditFileList() const;

    // The answer to the close question of the main window.
    bool IsRunInProgress() const { return m_runInProgress; }

    int Page() const { return m_page; }
    bool IsRunStarted() const { return m_runStarted; }
    bool IsStopRequested() const { return m_stopRequested; }
    QString TargetFolder() const;  // ends with a separator once chosen
    QStringList FilePaths() const; // column 0, top to bottom
    unsigned FilesAtOnce() const;  // the setting, at least 1
    CProgressGridWidget* ProgressGrid() const { return m_grid; }

    // Every text in the current language (after a language switch).
    void Retranslate();
    // Focuses the first control of the page shown (first true) or its last.
    void FocusEnd(bool first);
    // Alt-key letters the window takes already (the menu bar's): the buttons choose others.
    void SetReservedMnemonics(const QString& letters) { m_reservedMnemonics = letters; }

    // The caption state shown (1 file list, 2 running, 3 completed, 4 stopped, 5 stopping) and its bold
    // character ranges.
    void SetCaption(int state);
    QList<QPair<int, int>> CaptionBoldRanges() const;

    // What a run uses (engine, helpers, time limit); by default the installed program's.
    void SetRepairSetup(const CRepairSetup& setup) { m_setup = setup; }

    // Size text of the file list for a byte count: bytes below 1 KB, else kilobytes, rounded up past
    // half a kilobyte.
    static QString SizeText(qint64 bytes);

    // The smallest size at which the controls neither overlap nor cut their texts.
    static constexpr int kMinimumWidth = 640;
    // Low enough for a 600-pixel screen at scale 1 and a 900-pixel one at scale 2, with the menu and
    // status bars.
    static constexpr int kMinimumHeight = 360;
    // The preview panel's width, and the narrowest view that shows it beside the grid.
    static constexpr int kPreviewPanelWidth = 190;
    static constexpr int kPreviewMinimumWidth = 900;

signals:
    // filesFinished of the run's fileCount files are finished.
    void runProgressChanged(int filesFinished, int fileCount);
    // The run has ended (finished or stopped).
    void runEnded();
    // Finish was chosen: the program is to close.
    void finishRequested();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    QList<QWidget*> TabOrder() const; // the page's controls that take focus now, top to bottom
    void LayoutControls();
    int FooterHeight() const; // grows when the caption needs more lines than the band holds
    void CentreCaption();
    void ShowPage();
    QString Language() const;
    void StartRun();
    // After the grid's row shows the file's result: its tooltip texts, the status bar, the preview.
    void OnRunFileStarted(std::size_t file);
    void OnRunFileFinished(std::size_t file, const FileResult& result);
    void OnRunFinished(const std::vector<FileResult>& results);
    void ShowCompletionNotice(const QString& text);
    void ShowFileCount();
    void ShowRunSummary();
    QString ChooseTargetFolder();
    void UpdatePreviewPanel();

    ISettingsStore& m_settings;
    int m_page = 0;
    int m_captionState = 1;
    bool m_previewShown = false; // the selected row has a preview
    bool m_runStarted = false;
    bool m_runInProgress = false; // the window refuses to close while set
    bool m_stopRequested = false;
    int m_filesFinished = 0;
    int m_runFileCount = 0;
    bool m_followRunning = true; // the grid shows each file as it starts, until the user scrolls
    QElapsedTimer m_runClock;
    QString m_reservedMnemonics;
    std::filesystem::path m_targetFolder; // every output folder is made inside it
    std::optional<CRepairSetup> m_setup;
    std::unique_ptr<CPrivateFolder> m_previewFolder; // for the run's first-page pictures; removed with the view
    std::unique_ptr<IProcessLauncher> m_launcher;
    class CQueuedObserver;
    std::unique_ptr<CQueuedObserver> m_observer;
    std::stop_source m_stop;
    std::jthread m_runThread; // the run; joined once it has reported its end

    QTextEdit* m_captionBox = nullptr;
    QTableWidget* m_fileList = nullptr;
    QPushButton* m_repairButton = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_finishButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_removeAllButton = nullptr;
    QLabel* m_filesAtOnceLabel = nullptr;
    QSpinBox* m_filesAtOnceBox = nullptr;
    CProgressGridWidget* m_grid = nullptr;
    QLabel* m_previewPanel = nullptr;
    QLabel* m_fileCountLabel = nullptr;
    QLabel* m_runSummary = nullptr;
    QProgressBar* m_runBar = nullptr;

    QPixmap m_headerBanner;
    QPixmap m_headerBackground;
    QPixmap m_footer;
    QPixmap m_logo;
};
