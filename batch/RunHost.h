#pragma once
#include "ProgressGrid.h"
#include "RepairResult.h"

#include <filesystem>
#include <string>

// The owner of a batch run: the repair view in the desktop program, the terminal front end in the
// command-line tool, a stand-in in tests. It owns the file list, the grid, the target folder and the
// two flags; the run (RepairRun.h) reads and sets them as it goes. The run is single-threaded: it
// calls DispatchPending from inside the engine and the helper waits, so the host's own handlers
// (a click on Stop) run in the middle of a row. Those handlers may only set m_stopRequested and
// repaint; they must not start another run or change the list while m_runInProgress is set.
class CRunHost
{
public:
    virtual ~CRunHost() = default;

    // Handles every event that is waiting (paint, clicks) and returns without blocking.
    virtual void DispatchPending() = 0;

    // The file list, counted anew on every call.
    virtual int FileCount() const = 0;
    virtual std::wstring FilePath(int index) const = 0;

    virtual IProgressGrid& Grid() = 0;

    // Stop shown, Repair and Back hidden.
    virtual void ShowRunningButtons() = 0;
    // Finish and Back shown, Stop hidden.
    virtual void ShowFinishedButtons() = 0;
    // Modal where there is a window: returns once the user has closed it. Called once per run with
    // the translated text that says how many files were repaired (CompletionText).
    virtual void ShowCompletionNotice(const std::filesystem::path& targetFolder,
                                      const std::wstring& message) = 0;

    // Observer of the run: a file is about to be repaired (index counts from 0, of fileCount rows), and
    // its result once it is shown in the row. The window shows "File %1 of %2" from the first.
    virtual void OnFileStarted(int index, int fileCount)
    {
        (void)index;
        (void)fileCount;
    }
    virtual void OnFileFinished(int index, const FileResult& result)
    {
        (void)index;
        (void)result;
    }
    // The caption and buttons of a finished run.
    virtual void EnterCompletedState() = 0;

    std::filesystem::path m_targetFolder; // every output folder is made inside it
    bool m_stopRequested = false;         // set by Stop; the run clears it when it starts
    bool m_runInProgress = false;         // the window refuses to close while set
};

// The engine's poll callback: pollData is the CRunHost. Dispatches what is waiting, then returns
// m_stopRequested.
bool PumpAndCheckStop(void* pollData, int reserved);
