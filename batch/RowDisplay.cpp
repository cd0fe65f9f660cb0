/*
 * Turns a run's events into grid row changes. FillPendingRows makes one pending row per source.
 * The Show functions then change colour, status text and progress as a file goes, and finally set
 * the progress word, colours, link, tooltip and preview. CGridRunObserver finds each event's row
 * by the file's list position and passes the event to the matching Show function. Step keys are
 * translated here.
 */
#include "RowDisplay.h"

#include "TextTable.h"
#include "WidePath.h"

namespace fs = std::filesystem;

namespace
{

// The first three cells share one colour and the link cell takes its own, so a repaired or partial
// row's link can keep kDoneLinkColour.
void SetRowColour(IGridRow& row, CRgb cells0To2, CRgb cell3)
{
    row.Source().SetTextColour(cells0To2);
    row.Status().SetTextColour(cells0To2);
    row.Progress().SetTextColour(cells0To2);
    row.Link().SetTextColour(cell3);
}

// The progress column's word for a finished file (a text table key).
const wchar_t* VerdictWord(FileVerdict verdict)
{
    // Failed breaks out to the shared fallback, so it and any value not listed read "Not
    // repaired".
    switch (verdict)
    {
    case FileVerdict::Repaired:
        return L"Done";
    case FileVerdict::Partial:
        return L"Partly repaired";
    case FileVerdict::Stopped:
        return L"Stopped";
    case FileVerdict::NotStarted:
        return L"Not started";
    case FileVerdict::Failed:
        break;
    }
    return L"Not repaired";
}

} // namespace

// Sets every cell explicitly, with an empty link and progress unfinished at 0 of 100, then makes
// all four cells read-only.
void ShowPendingRow(IGridRow& row, const fs::path& source)
{
    row.Source().SetText(DisplayText(source));
    row.Source().SetTextColour(kPendingColour);
    row.Status().SetTextColour(kPendingColour);
    row.Status().SetText(TranslateText(L"Pending\u2026"));
    row.Progress().SetMaximum(100);
    row.Progress().SetValue(0);
    row.Progress().SetFinished(false);
    row.Link().SetText(L"");
    row.Link().SetLinkTarget({});
    row.Source().SetReadOnly();
    row.Status().SetReadOnly();
    row.Progress().SetReadOnly();
    row.Link().SetReadOnly();
}

void ShowFileStarted(IGridRow& row)
{
    SetRowColour(row, kRepairingColour, kRepairingColour);
}

void ShowFileStep(IGridRow& row, const std::wstring& stepKey)
{
    row.Status().SetText(TranslateText(stepKey));
}

void ShowFileProgress(IGridRow& row, int percent)
{
    row.Progress().SetValue(percent);
}

void ShowFileResult(IGridRow& row, const FileResult& result)
{
    if (result.verdict == FileVerdict::NotStarted)
    {
        // A row the run never reached says so, rather than waiting as if it still might start.
        row.Status().SetText(StatusText(result));
        // The link, tooltip and preview stay as ShowPendingRow left them.
        row.Progress().SetFinished(true);
        row.Progress().SetFinishedText(VerdictWord(result.verdict));
        row.Progress().SetTextColour(kPendingColour);
        return;
    }
    row.Link().SetReadOnly();
    row.Progress().SetFinished(true);
    row.Progress().SetFinishedText(VerdictWord(result.verdict));
    row.SetToolTip(ResultToolTip(result));
    row.SetPreview(result.thumbnail);
    row.Status().SetText(StatusText(result));
    // With no recommended candidate the row falls through to the failed colours and an empty link,
    // whatever its verdict.
    if (const Candidate* best = result.Recommended())
    {
        // The column says what the link is; the file's name and whole path are in its tooltip.
        row.Link().SetText(TranslateText(RouteLabelKey(best->route)));
        row.Link().SetLinkTarget(best->file);
        const CRgb colour = result.verdict == FileVerdict::Repaired ? kDoneColour : kPartialColour;
        SetRowColour(row, colour, kDoneLinkColour);
        return;
    }
    row.Link().SetText(L"");
    row.Link().SetLinkTarget({});
    SetRowColour(row, kFailedColour, kFailedColour);
}

void FillPendingRows(IProgressGrid& grid, const std::vector<fs::path>& sources)
{
    grid.RemoveAllRows();
    for (const fs::path& source : sources)
        ShowPendingRow(grid.AppendRow(), source);
}

void CGridRunObserver::FileStarted(std::size_t file)
{
    // The list position is cast to the grid's int index, and an event whose row is not found is
    // dropped.
    if (IGridRow* row = m_grid.Row(static_cast<int>(file)))
        ShowFileStarted(*row);
}

void CGridRunObserver::FileStep(std::size_t file, const std::wstring& stepKey)
{
    if (IGridRow* row = m_grid.Row(static_cast<int>(file)))
        ShowFileStep(*row, stepKey);
}

void CGridRunObserver::FileProgress(std::size_t file, int percent)
{
    if (IGridRow* row = m_grid.Row(static_cast<int>(file)))
        ShowFileProgress(*row, percent);
}

void CGridRunObserver::FileFinished(std::size_t file, const FileResult& result)
{
    if (IGridRow* row = m_grid.Row(static_cast<int>(file)))
        ShowFileResult(*row, result);
}
