#pragma once
#include "ProgressGrid.h"
#include "RepairRun.h"

#include <filesystem>
#include <string>

// How a grid row shows its file through a run, the same in the window and on the terminal: the run
// only reports (RepairRun.h), the grid only displays, and these functions turn one into the other on
// the grid's own thread. Texts arrive as text-table keys and are translated here.

// A new row of the list before the run: pending, with its source's name.
void ShowPendingRow(IGridRow& row, const std::filesystem::path& source);
void ShowFileStarted(IGridRow& row);
void ShowFileStep(IGridRow& row, const std::wstring& stepKey);
void ShowFileProgress(IGridRow& row, int percent);
// The file's outcome: status text, the word in the progress column, colours, the link to the
// recommended candidate, tooltip and preview; a row the run never reached says so.
void ShowFileResult(IGridRow& row, const FileResult& result);

// An observer that shows every event in the grid's rows at once, on the run's thread: for grids that
// may be drawn from any thread one call at a time (the terminal, tests).
class CGridRunObserver : public IRunObserver
{
public:
    explicit CGridRunObserver(IProgressGrid& grid) : m_grid(grid) {}
    void FileStarted(std::size_t file) override;
    void FileStep(std::size_t file, const std::wstring& stepKey) override;
    void FileProgress(std::size_t file, int percent) override;
    void FileFinished(std::size_t file, const FileResult& result) override;

private:
    IProgressGrid& m_grid;
};

// The grid's rows for a new run: one pending row per source.
void FillPendingRows(IProgressGrid& grid, const std::vector<std::filesystem::path>& sources);
