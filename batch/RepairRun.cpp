#include "RepairRun.h"

#include "FolderTools.h"
#include "RunHost.h"
#include "TextTable.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// A row the run never reached says so, rather than waiting as if it still might start.
void MarkNotStarted(IProgressGrid& grid, int index)
{
    if (IGridRow* row = grid.Row(index))
    {
        row->Status().SetText(TranslateText(L"Not started"));
        row->Progress().SetFinished(true);
        row->Progress().SetFinishedText(L"Not started");
        row->Progress().SetTextColour(kPendingColour);
    }
}
} // namespace

void PrepareRepairRun(CRunHost& host)
{
    IProgressGrid& grid = host.Grid();
    grid.RemoveAllRows();

    host.ShowRunningButtons();

    for (int i = 0; i < host.FileCount(); ++i)
    {
        IGridRow& row = grid.AppendRow();
        row.Source().SetText(host.FilePath(i));
        row.Source().SetTextColour(kPendingColour);
        row.Status().SetTextColour(kPendingColour);
        row.Status().SetText(TranslateText(L"Pending\u2026"));
        row.Progress().SetMaximum(100);
        row.Progress().SetValue(0);
        row.Progress().SetFinished(false);
        row.Link().SetText(L"");
        row.Link().SetLinkTarget(L"");
        row.Source().SetReadOnly();
        row.Status().SetReadOnly();
        row.Progress().SetReadOnly();
        row.Link().SetReadOnly();
    }
}

std::vector<FileResult> RepairRun(CRunHost& host, const CRepairSetup& setup)
{
    host.m_stopRequested = false;
    host.m_runInProgress = true;

    // The workspace sits inside a private folder of this run, so resetting it never gives another
    // user a moment to take its name.
    const fs::path runFolder = MakePrivateScratchFolder(L"sorvane-run-");
    CRepairSetup rowSetup = setup;
    rowSetup.workspace = runFolder.empty() ? fs::path() : runFolder / "work";
    if (rowSetup.workspace.empty())
        rowSetup.useHelpers = false; // no private place to hand the helpers copies

    IProgressGrid& grid = host.Grid();
    std::vector<FileResult> results;
    bool stopped = false;
    for (int i = 0; i < grid.RowCount(); ++i)
    {
        FileResult& result = results.emplace_back();
        if (IGridRow* row = grid.Row(i))
            result.source = PathFromWide(row->Source().Text());
        if (stopped)
        {
            MarkNotStarted(grid, i);
            continue;
        }
        if (!rowSetup.workspace.empty())
        {
            DeleteFolderTree(rowSetup.workspace);
            std::error_code ec;
            fs::create_directory(rowSetup.workspace, ec);
        }
        if (host.m_stopRequested)
        {
            stopped = true;
            MarkNotStarted(grid, i);
            continue;
        }
        IGridRow* row = grid.Row(i);
        if (row == nullptr)
            continue;
        host.OnFileStarted(i, grid.RowCount());
        result = RepairRow(host, *row, rowSetup);
        host.OnFileFinished(i, result);
    }

    DeleteFolderTree(runFolder);
    host.ShowFinishedButtons();
    host.m_runInProgress = false;
    host.ShowCompletionNotice(host.m_targetFolder, CompletionText(CountVerdicts(results)));
    host.EnterCompletedState();
    return results;
}
