#pragma once
#include "RepairCells.h"

#include <filesystem>
#include <string>

// The progress grid as the batch run sees it: one row per source file, four cells each. The desktop
// program implements these with its grid widgets, the command-line tool with terminal lines and the
// tests with plain records. The grid owns its rows and the rows own their cells; the run only borrows
// them for the length of a call. Nothing here throws except on allocation failure. Every setter
// redraws the cell at once.

// Cell 0 (source path) and cell 1 (status text). The status cell is what the engine writes into.
class ITextCell : public IStatusCell
{
public:
    virtual std::wstring Text() const = 0;
    virtual void SetReadOnly() = 0;
};

// Cell 2. The engine sets the value (0 to 100); once finished the cell shows its finished text
// instead of a bar, and the value is left as it was.
class IProgressItem : public IProgressCell
{
public:
    virtual void SetTextColour(CRgb colour) = 0;
    virtual void SetMaximum(int maximum) = 0;
    virtual void SetFinished(bool finished) = 0;
    // What the finished cell says (the file's outcome in a word or two) as a text table key, translated
    // when shown so that it follows a change of language; a grid that shows no such text ignores it.
    virtual void SetFinishedText(const std::wstring& text) { (void)text; }
    virtual void SetReadOnly() = 0;
};

// Cell 3: a text that opens its link target (the recommended file) when clicked, if the target is not
// empty.
class ILinkCell
{
public:
    virtual ~ILinkCell() = default;
    virtual void SetTextColour(CRgb colour) = 0;
    virtual void SetText(const std::wstring& text) = 0;
    virtual void SetLinkTarget(const std::filesystem::path& target) = 0;
    virtual void SetReadOnly() = 0;
};

class IGridRow
{
public:
    virtual ~IGridRow() = default;
    virtual ITextCell& Source() = 0;
    virtual ITextCell& Status() = 0;
    virtual IProgressItem& Progress() = 0;
    virtual ILinkCell& Link() = 0;
    // What the whole row says when pointed at: the candidates and their measures. A grid without
    // tooltips ignores it.
    virtual void SetToolTip(const std::wstring& text) { (void)text; }
    // A small PNG of the recommended candidate's first page, drawn by the inspector (never by the
    // grid's own process: candidates come from damaged files); empty for none.
    virtual void SetPreview(const std::filesystem::path& pngFile) { (void)pngFile; }
};

class IProgressGrid
{
public:
    virtual ~IProgressGrid() = default;
    virtual void RemoveAllRows() = 0;
    // A new row at the end with four empty cells (progress 0 of 100, not finished); it is shown
    // at once and filled by the caller.
    virtual IGridRow& AppendRow() = 0;
    virtual int RowCount() const = 0;
    // nullptr when the row does not exist or lacks its cells; the run skips such rows.
    virtual IGridRow* Row(int index) = 0;
};

// Text colours of a row, by state. Each reads at 4.5:1 or more on the white of the grid in every look:
// pending 5.2, repairing 8.6, done 5.6, failed 6.1, partly repaired 5.4 (selected rows take the look's
// highlight colours instead).
inline constexpr CRgb kPendingColour{96, 96, 200};
inline constexpr CRgb kRepairingColour{0, 0, 255};
inline constexpr CRgb kDoneColour{0, 122, 0};
inline constexpr CRgb kDoneLinkColour{0, 0, 255};
inline constexpr CRgb kFailedColour{200, 0, 0};
inline constexpr CRgb kPartialColour{168, 82, 0};
