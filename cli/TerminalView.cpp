/*
 * Shows a batch run on the log stream from a grid of in-memory rows. The run's File* calls, made
 * under m_mutex, go to the CGridRunObserver, which writes into row cells. Each cell write that
 * matters calls OnRowChanged. Without a terminal, OnRowChanged prints one plain line per status
 * change. On a terminal it keeps one active line that is redrawn in place and ends with a line
 * break once another row becomes active or the run finishes. Stop requests are a process-wide flag
 * that a signal handler can set.
 */
#include "TerminalView.h"

#include "CliText.h"
#include "FolderTools.h"
#include "PrintedName.h"
#include "RowDisplay.h"

#include <QString>

#include <algorithm>

#include <csignal>

namespace
{

// A volatile sig_atomic_t can be written from a signal handler and read back by StopRequested.
volatile std::sig_atomic_t g_stopRequested = 0;

constexpr int kBarWidth = 24;
// The shortest gap between two redraws that only progress caused.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The engine's step texts end with a space; a terminal shows none.
std::wstring Trimmed(std::wstring text)
{
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text;
}

} // namespace

// Rows are held by unique_ptr, so the references the cells keep to their row stay valid as the
// vector grows.
class CTerminalView::CGrid : public IProgressGrid
{
public:
    explicit CGrid(CTerminalView& host) : m_host(host) {}

    struct CRow;

    struct CTextCell : ITextCell
    {
        // m_text picks which CRowState string this cell edits. Only the status cell records a
        // colour and reports a status change.
        CTextCell(CRow& row, std::wstring CRowState::*text, bool isStatus)
            : m_row(row), m_text(text), m_isStatus(isStatus)
        {
        }
        void SetTextColour(CRgb colour) override
        {
            if (m_isStatus)
                m_row.state.statusColour = colour;
        }
        void SetText(const std::wstring& text) override
        {
            m_row.state.*m_text = text;
            m_row.Changed(m_isStatus);
        }
        std::wstring Text() const override { return m_row.state.*m_text; }
        void SetReadOnly() override {}

        CRow& m_row;
        std::wstring CRowState::*m_text;
        bool m_isStatus;
    };

    struct CProgress : IProgressItem
    {
        explicit CProgress(CRow& row) : m_row(row) {}
        void SetValue(int value) override
        {
            m_row.state.value = value;
            m_row.Changed(false);
        }
        void SetTextColour(CRgb) override {}
        // Maximum and finished are stored without notice; they show on the next redraw.
        void SetMaximum(int maximum) override { m_row.state.maximum = maximum; }
        void SetFinished(bool finished) override { m_row.state.finished = finished; }
        void SetReadOnly() override {}
        CRow& m_row;
    };

    struct CLink : ILinkCell
    {
        explicit CLink(CRow& row) : m_row(row) {}
        void SetTextColour(CRgb) override {}
        // The link is stored only; it is printed when the row's final line is drawn.
        void SetText(const std::wstring& text) override { m_row.state.link = text; }
        void SetLinkTarget(const std::filesystem::path&) override {}
        void SetReadOnly() override {}
        CRow& m_row;
    };

    struct CRow : IGridRow
    {
        CRow(CTerminalView& host, int index)
            : host(host), index(index), source(*this, &CRowState::source, false),
              status(*this, &CRowState::status, true), progress(*this), link(*this)
        {
        }
        ITextCell& Source() override { return source; }
        ITextCell& Status() override { return status; }
        IProgressItem& Progress() override { return progress; }
        ILinkCell& Link() override { return link; }
        void Changed(bool statusChanged) { host.OnRowChanged(index, statusChanged); }

        CTerminalView& host;
        int index;
        CRowState state;
        CTextCell source;
        CTextCell status;
        CProgress progress;
        CLink link;
    };

    void RemoveAllRows() override { m_rows.clear(); }
    IGridRow& AppendRow() override
    {
        // The new row's index is the count before it is added, so a row's index equals its
        // position.
        m_rows.push_back(std::make_unique<CRow>(m_host, RowCount()));
        return *m_rows.back();
    }
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    IGridRow* Row(int index) override
    {
        // Out of range gives nullptr here, while State and SetFile use at(), which throws.
        return index >= 0 && index < RowCount() ? m_rows[static_cast<std::size_t>(index)].get() : nullptr;
    }
    const CRowState& State(int index) const { return m_rows.at(static_cast<std::size_t>(index))->state; }
    void SetFile(int index, const std::filesystem::path& file) { m_rows.at(static_cast<std::size_t>(index))->state.file = file; }

private:
    CTerminalView& m_host;
    std::vector<std::unique_ptr<CRow>> m_rows;
};

CTerminalView::CTerminalView(const std::vector<std::filesystem::path>& files, std::ostream& log, bool terminal)
    : m_log(log), m_terminal(terminal), m_grid(std::make_unique<CGrid>(*this)),
      m_display(std::make_unique<CGridRunObserver>(*m_grid))
{
    // OnRowChanged returns early while these rows are filled, because m_running is only set after.
    FillPendingRows(*m_grid, files);
    for (std::size_t i = 0; i < files.size(); ++i)
        m_grid->SetFile(static_cast<int>(i), files[i]);
    m_running = true;
}

CTerminalView::~CTerminalView() = default;

void CTerminalView::RequestStop()
{
    g_stopRequested = 1;
}

void CTerminalView::ClearStopRequest()
{
    g_stopRequested = 0;
}

bool CTerminalView::StopRequested()
{
    return g_stopRequested != 0;
}

void CTerminalView::NoticeStop()
{
    const std::lock_guard lock(m_mutex);
    // The notice is printed once per view. On a terminal the half-drawn line is first erased, and
    // the active row is redrawn below the notice.
    if (m_stopNoticed)
        return;
    m_stopNoticed = true;
    m_log << (m_terminal ? "\r\x1b[K" : "")
          << CliText(L"Stopping: the current file is finished, the rest are left.") << "\n";
    if (m_terminal && m_activeRow >= 0)
        DrawLine(m_activeRow, false);
}

void CTerminalView::FileStarted(std::size_t file)
{
    const std::lock_guard lock(m_mutex);
    m_display->FileStarted(file);
}

void CTerminalView::FileStep(std::size_t file, const std::wstring& stepKey)
{
    const std::lock_guard lock(m_mutex);
    m_display->FileStep(file, stepKey);
}

void CTerminalView::FileProgress(std::size_t file, int percent)
{
    const std::lock_guard lock(m_mutex);
    m_display->FileProgress(file, percent);
}

// The callback runs after the lock is released, so it may call Rows, which takes the lock.
void CTerminalView::FileFinished(std::size_t file, const FileResult& result)
{
    {
        const std::lock_guard lock(m_mutex);
        m_display->FileFinished(file, result);
    }
    if (m_onFileFinished)
        m_onFileFinished(file, result);
}

void CTerminalView::RunFinished(const std::vector<FileResult>&)
{
    const std::lock_guard lock(m_mutex);
    // Ends the last in-place line with its final form and a line break, so later output starts on
    // a fresh line.
    if (m_terminal && m_activeRow >= 0)
        DrawLine(m_activeRow, true);
    m_activeRow = -1;
    m_log.flush();
}

std::vector<CTerminalView::CRowState> CTerminalView::Rows() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<CRowState> rows;
    for (int i = 0; i < m_grid->RowCount(); ++i)
        rows.push_back(m_grid->State(i));
    return rows;
}

void CTerminalView::OnRowChanged(int index, bool statusChanged)
{
    if (!m_running)
        return; // the rows being built, before the run
    if (!m_terminal)
    {
        // Progress alone prints nothing here; each status change gives a line such as "[2/5] path:
        // status".
        if (statusChanged)
            m_log << "[" << index + 1 << "/" << m_grid->RowCount() << "] "
                  << PrintableUtf8(m_grid->State(index).file) << ": "
                  << PrintableUtf8(Trimmed(m_grid->State(index).status)) << std::endl;
        return;
    }
    // The previous row's line is finished in its final form, so it stays on screen as the new row
    // draws below it.
    if (index != m_activeRow && m_activeRow >= 0)
        DrawLine(m_activeRow, true);
    m_activeRow = index;
    // Progress is redrawn a few times a second at most; a new step at once.
    if (statusChanged || std::chrono::steady_clock::now() - m_lastDraw >= kRedrawInterval)
        DrawLine(index, false);
}

void CTerminalView::DrawLine(int index, bool final)
{
    const CRowState& row = m_grid->State(index);
    // The terminal line shows only the file name; the plain log shows the whole path.
    const std::string name = PrintableUtf8(row.file.filename());
    m_log << "\r\x1b[K[" << index + 1 << "/" << m_grid->RowCount() << "] " << name << "  "
          << PrintableUtf8(Trimmed(row.status));
    if (final)
    {
        if (!row.link.empty())
            m_log << "  " << PrintableUtf8(row.link);
        m_log << "\n";
    }
    else
    {
        // A maximum of zero or less counts as 100, which avoids dividing by zero. Example: value
        // 50 of 200 gives 50*24/200 = 6 '#' of 24, and 25%.
        const int maximum = row.maximum > 0 ? row.maximum : 100;
        const int value = std::clamp(row.value, 0, maximum);
        const int filled = value * kBarWidth / maximum;
        m_log << "  [" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] "
              << value * 100 / maximum << "%";
    }
    m_log.flush();
    m_lastDraw = std::chrono::steady_clock::now();
}
