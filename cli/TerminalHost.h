#pragma once
#include "RunHost.h"

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The batch run's host for the command-line tool. The grid is a list of plain records; what the run
// writes into them is shown on the error stream: on a terminal as one line per file that is redrawn
// in place (status, bar, percentage), elsewhere as one plain line per status text. Names and texts are
// printed with their control characters escaped (PrintedName.h), so none can forge a line or drive the
// terminal. Stop is asked for
// from outside (Ctrl+C) through RequestStop, which only sets a flag that DispatchPending reads.
// Nothing here throws except on allocation failure and what the stream throws.
class CTerminalHost : public CRunHost
{
public:
    CTerminalHost(std::vector<std::wstring> files, std::ostream& log, bool terminal);
    ~CTerminalHost() override;

    void DispatchPending() override;
    int FileCount() const override;
    std::wstring FilePath(int index) const override;
    IProgressGrid& Grid() override;
    void ShowRunningButtons() override {}
    void ShowFinishedButtons() override;
    void OnFileFinished(int index, const FileResult& result) override
    {
        if (m_onFileFinished)
            m_onFileFinished(index, result);
    }
    // Told of each file's result as soon as it is known (the --json lines).
    std::function<void(int index, const FileResult& result)> m_onFileFinished;
    void ShowCompletionNotice(const std::filesystem::path&, const std::wstring&) override {}
    void EnterCompletedState() override {}

    // Safe to call from a signal handler.
    static void RequestStop();
    static void ClearStopRequest();
    static bool StopRequested();

    struct CRowState
    {
        std::wstring source;
        std::wstring status;
        std::wstring link;
        CRgb statusColour{};
        int value = 0;
        int maximum = 100;
        bool finished = false;
    };
    // Index and state of every row, for the summary.
    std::vector<CRowState> Rows() const;

    // Called by the rows' cells.
    void OnRowChanged(int index, bool statusChanged);

private:
    class CGrid;
    void DrawLine(int index, bool final);

    std::vector<std::wstring> m_files;
    std::ostream& m_log;
    bool m_terminal = false;
    bool m_stopNoticed = false;
    int m_activeRow = -1;
    bool m_dirty = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
    std::unique_ptr<CGrid> m_grid;
};
