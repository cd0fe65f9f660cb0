#include "RepairRun.h"

#include "FolderTools.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Passes the workers' events on one at a time, so that the observer never sees two at once.
class CSerialObserver final : public IRunObserver
{
public:
    explicit CSerialObserver(IRunObserver& inner) : m_inner(inner) {}
    void FileStarted(std::size_t file) override
    {
        const std::lock_guard lock(m_mutex);
        m_inner.FileStarted(file);
    }
    void FileStep(std::size_t file, const std::wstring& stepKey) override
    {
        const std::lock_guard lock(m_mutex);
        m_inner.FileStep(file, stepKey);
    }
    void FileProgress(std::size_t file, int percent) override
    {
        const std::lock_guard lock(m_mutex);
        m_inner.FileProgress(file, percent);
    }
    void CandidateMade(std::size_t file, CandidateRoute route, const fs::path& candidate) override
    {
        const std::lock_guard lock(m_mutex);
        m_inner.CandidateMade(file, route, candidate);
    }
    void FileFinished(std::size_t file, const FileResult& result) override
    {
        const std::lock_guard lock(m_mutex);
        m_inner.FileFinished(file, result);
    }
    void RunFinished(const std::vector<FileResult>& results) override
    {
        const std::lock_guard lock(m_mutex);
        m_inner.RunFinished(results);
    }

private:
    IRunObserver& m_inner;
    std::mutex m_mutex;
};

// Hands out the files in list order; a stop hands out nothing more.
class CJobQueue
{
public:
    CJobQueue(const std::vector<fs::path>& sources, std::stop_token stop) : m_sources(sources), m_stop(stop) {}

    std::optional<std::size_t> Next()
    {
        const std::lock_guard lock(m_mutex);
        if (m_next >= m_sources.size() || m_stop.stop_requested())
            return std::nullopt;
        return m_next++;
    }

private:
    const std::vector<fs::path>& m_sources;
    std::stop_token m_stop;
    std::mutex m_mutex;
    std::size_t m_next = 0;
};

FileResult NotStartedResult(const fs::path& source)
{
    FileResult result;
    result.source = source;
    result.verdict = FileVerdict::NotStarted;
    return result;
}

} // namespace

unsigned DefaultFilesAtOnce()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<FileResult> RunRepair(const std::vector<fs::path>& sources, const CRepairSetup& setup,
                                  unsigned filesAtOnce, IRunObserver& observer, std::stop_token stop)
{
    CSerialObserver serial(observer);
    std::vector<FileResult> results(sources.size());
    std::vector<bool> started(sources.size(), false);

    // The workspaces sit inside a private folder of this run, so resetting one never gives another
    // user a moment to take its name. Its record of staged files lets the next run clean up after a kill.
    auto runFolderOwner = std::make_unique<CPrivateFolder>(kRunFolderPrefix);
    runFolderOwner->RecordStaging();
    const fs::path runFolder = runFolderOwner->Path();
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(filesAtOnce == 0 ? DefaultFilesAtOnce() : filesAtOnce, std::max<std::size_t>(1, sources.size())));

    // Folders are claimed in list order, whichever worker takes the file.
    std::mutex claimMutex;
    CJobQueue queue(sources, stop);
    const auto work = [&](unsigned worker)
    {
        CRepairSetup fileSetup = setup;
        fileSetup.workspace = runFolder.empty() ? fs::path() : runFolder / ("work-" + std::to_string(worker));
        if (fileSetup.workspace.empty())
            fileSetup.useHelpers = false; // no private place to hand the helpers copies
        while (const std::optional<std::size_t> index = queue.Next())
        {
            RepairJob job;
            job.index = *index;
            job.source = sources[*index];
            {
                const std::lock_guard lock(claimMutex);
                started[*index] = true;
                job.outputFolder = ClaimOutputFolder(setup.targetFolder, job.source);
            }
            if (!fileSetup.workspace.empty())
            {
                DeleteFolderTree(fileSetup.workspace);
                std::error_code ec;
                fs::create_directory(fileSetup.workspace, ec);
            }
            results[*index] = RepairOneFile(job, fileSetup, serial, stop);
            serial.FileFinished(*index, results[*index]);
        }
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned worker = 0; worker < workers; ++worker)
            threads.emplace_back(work, worker);
    }

    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        if (started[i])
            continue;
        results[i] = NotStartedResult(sources[i]);
        serial.FileFinished(i, results[i]);
    }
    runFolderOwner.reset();
    serial.RunFinished(results);
    return results;
}
