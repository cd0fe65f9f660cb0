#pragma once
#include "FolderTools.h"
#include "RowDisplay.h"
#include "WidePath.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <string>
#include <vector>

#include <sys/stat.h>

// Stand-ins for the grid and the view, and small file helpers, shared by the batch tests.

struct CFakeTextCell : ITextCell
{
    void SetTextColour(CRgb c) override { colour = c; }
    void SetText(const std::wstring& t) override
    {
        text = t;
        history.push_back(t);
    }
    std::wstring Text() const override { return text; }
    void SetReadOnly() override { readOnly = true; }
    std::wstring text;
    std::vector<std::wstring> history;
    CRgb colour{};
    bool readOnly = false;
};

struct CFakeProgressItem : IProgressItem
{
    void SetValue(int v) override { value = v; }
    void SetTextColour(CRgb c) override { colour = c; }
    void SetMaximum(int m) override { maximum = m; }
    void SetFinished(bool f) override { finished = f; }
    void SetFinishedText(const std::wstring& text) override { finishedText = text; }
    void SetReadOnly() override { readOnly = true; }
    std::wstring finishedText;
    int value = 0;
    int maximum = 100;
    bool finished = false;
    CRgb colour{};
    bool readOnly = false;
};

struct CFakeLinkCell : ILinkCell
{
    void SetTextColour(CRgb c) override { colour = c; }
    void SetText(const std::wstring& t) override { text = t; }
    void SetLinkTarget(const std::filesystem::path& t) override { target = t; }
    void SetReadOnly() override { readOnly = true; }
    std::wstring text;
    std::filesystem::path target;
    CRgb colour{};
    bool readOnly = false;
};

struct CFakeRow : IGridRow
{
    ITextCell& Source() override { return source; }
    ITextCell& Status() override { return status; }
    IProgressItem& Progress() override { return progress; }
    ILinkCell& Link() override { return link; }
    void SetToolTip(const std::wstring& text) override { toolTip = text; }
    void SetPreview(const std::filesystem::path& pngFile) override { preview = pngFile; }
    std::filesystem::path preview;
    CFakeTextCell source;
    CFakeTextCell status;
    CFakeProgressItem progress;
    CFakeLinkCell link;
    std::wstring toolTip;
};

struct CFakeGrid : IProgressGrid
{
    void RemoveAllRows() override { rows.clear(); }
    IGridRow& AppendRow() override { return *rows.emplace_back(std::make_unique<CFakeRow>()); }
    int RowCount() const override { return static_cast<int>(rows.size()); }
    IGridRow* Row(int index) override
    {
        if (index < 0 || index >= RowCount() || rows[static_cast<std::size_t>(index)] == nullptr)
            return nullptr;
        return rows[static_cast<std::size_t>(index)].get();
    }
    CFakeRow& At(int index) { return *rows.at(static_cast<std::size_t>(index)); }
    std::vector<std::unique_ptr<CFakeRow>> rows; // a null entry stands for a row without cells
};

// What a run needs around one file in the tests: the target folder and the stop. stopWhen, when set,
// is asked every few milliseconds while a file is repaired and requests the stop once it says true.
struct CFakeHost
{
    std::filesystem::path m_targetFolder;
    std::stop_source stop;
    std::function<bool()> stopWhen;
    void RequestStop() { stop.request_stop(); }
    void ResetStop() { stop = std::stop_source(); }
};

// Shows one file's events in one row, as the window's grid shows them.
struct CRowObserver : IRunObserver
{
    explicit CRowObserver(IGridRow& row) : row(row) {}
    void FileStarted(std::size_t) override { ShowFileStarted(row); }
    void FileStep(std::size_t, const std::wstring& key) override
    {
        ShowFileStep(row, key);
        steps.push_back(key);
    }
    void FileProgress(std::size_t, int percent) override { ShowFileProgress(row, percent); }
    void CandidateMade(std::size_t, CandidateRoute, const std::filesystem::path& file) override
    {
        candidates.push_back(file);
    }
    IGridRow& row;
    std::vector<std::wstring> steps;
    std::vector<std::filesystem::path> candidates;
};

// Repairs the row's source (its first cell) as a run repairs one file and shows the result in the row.
inline FileResult RepairRow(CFakeHost& host, CFakeRow& row, CRepairSetup setup)
{
    setup.targetFolder = host.m_targetFolder;
    RepairJob job;
    job.source = PathFromWide(row.source.Text());
    CRowObserver observer(row);
    std::jthread watcher;
    if (host.stopWhen)
        watcher = std::jthread(
            [&host](std::stop_token end)
            {
                while (!end.stop_requested() && !host.stop.stop_requested())
                {
                    if (host.stopWhen())
                        host.stop.request_stop();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
    const FileResult result = RepairOneFile(job, setup, observer, host.stop.get_token());
    ShowFileResult(row, result);
    return result;
}

// A temporary folder removed at the end of the test; TMPDIR points into it, so a run's private
// scratch folders land there too.
class CTestFolder
{
public:
    CTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-batch-test-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        m_previousTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        std::filesystem::create_directory(m_root / "tmp");
        ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    }
    ~CTestFolder()
    {
        if (m_previousTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_previousTmp.c_str(), 1);
        DeleteFolderTree(m_root);
    }
    const std::filesystem::path& Root() const { return m_root; }
    std::filesystem::path Make(const std::string& relative) const
    {
        std::filesystem::create_directories(m_root / relative);
        return m_root / relative;
    }

private:
    std::filesystem::path m_root;
    std::string m_previousTmp;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shell script helper (or any executable script).
inline void WriteScript(const std::filesystem::path& path, const std::string& body)
{
    WriteFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

inline QByteArray FileChecksum(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

inline std::filesystem::perms Permissions(const std::filesystem::path& path)
{
    return std::filesystem::symlink_status(path).permissions();
}
