#pragma once
#include <filesystem>
#include <QEvent>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "RepairPipeline.h"
#include "RunHost.h"

class ISettingsStore;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextEdit;
class CProgressGridWidget;

// Run messages, posted (or, for the query, sent) to the view as events of these types.
inline constexpr QEvent::Type kQueryRunInProgressEvent = static_cast<QEvent::Type>(1124);
inline constexpr QEvent::Type kPrepareRepairRunEvent = static_cast<QEvent::Type>(1125);
inline constexpr QEvent::Type kRepairRunEvent = static_cast<QEvent::Type>(1126);

// Settings of the window: the look (MainFrame.h) and the folder the last run wrote into, offered again
// by the folder dialog.
inline constexpr const wchar_t* kWorkspaceSection = L"Workspace";
inline constexpr const wchar_t* kLastTargetValue = L"LastTarget";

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

// The repair wizard: page 0 lists the files to repair, page 1 shows the progress grid while the batch
// run repairs them on this (the user-interface) thread, and ends with Back and Finish. The view owns
// the file list (the only store of the chosen paths), the grid, the target folder and the run flags.
// Message boxes and dialogs go through CDialogService. The view is the batch run's host: the run
// (RepairRun.h) reads and sets m_targetFolder, m_stopRequested and m_runInProgress. Nothing here
// throws except on allocation.
//
// Files are listed in the order they were added. The folder last chosen is offered again (setting
// Workspace/LastTarget). A row of the grid that carries a preview shows it in a panel beside the grid
// while the row is selected, when the window is wide enough for both.
//
// Widget object names: captionBox, fileList, repairButton, backButton, stopButton, finishButton,
// addButton, removeButton, removeAllButton, progressGrid, previewPanel.
class CRepairView : public QWidget, public CRunHost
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
    void StopRun(); // asks first; only sets the stop flag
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
    CProgressGridWidget* ProgressGrid() const { return m_grid; }

    // Every text in the current language (after a language switch).
    void Retranslate();

    // The caption state shown (1 file list, 2 running, 3 completed) and its bold character ranges.
    void SetCaption(int state);
    QList<QPair<int, int>> CaptionBoldRanges() const;

    // The run's host. DispatchPending handles what is waiting at most every kPumpIntervalMs (the
    // engine polls far more often), so a large file is not slowed down by repainting.
    void DispatchPending() override;
    int FileCount() const override;
    std::wstring FilePath(int index) const override;
    IProgressGrid& Grid() override;
    void ShowRunningButtons() override;
    void ShowFinishedButtons() override;
    void ShowCompletionNotice(const std::filesystem::path& targetFolder,
                              const std::wstring& message) override;
    void OnFileStarted(int index, int fileCount) override;
    void OnFileFinished(int index, const FileResult& result) override;
    void EnterCompletedState() override;
    static constexpr int kPumpIntervalMs = 15;

    // What a run uses (engine, helpers, time limit); by default the installed program's.
    void SetRepairSetup(const CRepairSetup& setup) { m_setup = setup; }

    // Size text of the file list for a byte count: kilobytes, rounded up past half a kilobyte.
    static QString SizeText(qint64 bytes);

    // The smallest size at which the controls neither overlap nor cut their texts.
    static constexpr int kMinimumWidth = 640;
    static constexpr int kMinimumHeight = 420;
    // The preview panel's width, and the narrowest view that shows it beside the grid.
    static constexpr int kPreviewPanelWidth = 190;
    static constexpr int kPreviewMinimumWidth = 900;

signals:
    // The run has started on the file at fileIndex (from 0) of fileCount.
    void runProgressChanged(int fileIndex, int fileCount);
    // The run has ended (finished or stopped).
    void runEnded();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void LayoutControls();
    int FooterHeight() const; // grows when the caption needs more lines than the band holds
    void CentreCaption();
    void ShowPage();
    QString Language() const;
    void OnPrepareRepairRun();
    void OnRepairRun();
    QString ChooseTargetFolder();
    void UpdatePreviewPanel();

    ISettingsStore& m_settings;
    int m_page = 0;
    int m_captionState = 1;
    bool m_previewShown = false; // the selected row has a preview
    bool m_runStarted = false;
    qint64 m_lastPumpMs = -1;
    std::optional<CRepairSetup> m_setup;
    std::filesystem::path m_previewFolder; // private, for the run's first-page pictures; removed with the view
    std::unique_ptr<IProcessLauncher> m_launcher;

    QTextEdit* m_captionBox = nullptr;
    QTableWidget* m_fileList = nullptr;
    QPushButton* m_repairButton = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_finishButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_removeAllButton = nullptr;
    CProgressGridWidget* m_grid = nullptr;
    QLabel* m_previewPanel = nullptr;

    QPixmap m_headerBanner;
    QPixmap m_headerBackground;
    QPixmap m_footer;
    QPixmap m_logo;
};
