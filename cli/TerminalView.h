#pragma once
#include "RowDisplay.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// How the command-line tool shows a run: it observes the run and keeps one plain record per file,
// shown on the error stream: on a terminal as one line per file that is redrawn in place (status, bar,
// percentage), elsewhere as one plain line per status text. Names and texts are printed with their
// control characters escaped (PrintedName.h), so none can forge a line or drive the terminal. Events
// may come from any thread, one at a time. Nothing here throws except on allocation failure and what
// the stream throws.
class CTerminalView : public IRunObserver
{
public:
    CTerminalView(const std::vector<std::filesystem::path>& files, std::ostream& log, bool terminal);
    ~CTerminalView() override;

    void FileStarted(std::size_t file) override;
    void FileStep(std::size_t file, const std::wstring& stepKey) override;
    void FileProgress(std::size_t file, int percent) override;
    void FileFinished(std::size_t file, const FileResult& result) override;
    void RunFinished(const std::vector<FileResult>& results) override;

    // Told of each file's result as soon as it is known (the --json lines).
    std::function<void(std::size_t file, const FileResult& result)> m_onFileFinished;

    // Says once that the run is stopping; safe from any thread.
    void NoticeStop();

    // A stop asked for by a signal: the handlers only set a flag, a watcher passes it on.
    static void RequestStop();
    static void ClearStopRequest();
    static bool StopRequested();

    struct CRowState
    {
        std::filesystem::path file;
        std::wstring source;
        std::wstring status;
        std::wstring link;
        CRgb statusColour{};
        int value = 0;
        int maximum = 100;
        bool finished = false;
    };
    std::vector<CRowState> Rows() const;

    // Called by the rows' cells.
    void OnRowChanged(int index, bool statusChanged);

private:
    class CGrid;
    void DrawLine(int index, bool final);

    std::ostream& m_log;
    bool m_terminal = false;
    bool m_running = false; // false while the rows are filled
    bool m_stopNoticed = false;
    int m_activeRow = -1;
    std::chrono::steady_clock::time_point m_lastDraw{};
    std::unique_ptr<CGrid> m_grid;
    std::unique_ptr<CGridRunObserver> m_display;
    mutable std::mutex m_mutex;
};
