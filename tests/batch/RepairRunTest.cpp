#include "RepairRun.h"
#include "BatchFixtures.h"
#include "EngineFile.h"
#include "PdfFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// Records what a run tells, in order, and shows it in a grid of plain records.
struct CRecordingObserver : CGridRunObserver
{
    explicit CRecordingObserver(IProgressGrid& grid) : CGridRunObserver(grid) {}
    void FileStarted(std::size_t file) override
    {
        events.push_back("started " + std::to_string(file));
        CGridRunObserver::FileStarted(file);
    }
    void FileFinished(std::size_t file, const FileResult& result) override
    {
        events.push_back("finished " + std::to_string(file) + " " + VerdictName(result.verdict));
        CGridRunObserver::FileFinished(file, result);
    }
    void RunFinished(const std::vector<FileResult>& results) override
    {
        events.push_back("run finished");
        notice = CompletionText(CountVerdicts(results));
    }
    std::vector<std::string> events;
    std::wstring notice;
};

class RepairRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_setup.targetFolder = m_folder.Make("target");
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        {
            // Each source names itself: the engine reads a copy of it in the workspace.
            WriteFile(m_folder.Make("docs") / name, (m_folder.Root() / "docs" / name).string());
            m_files.push_back(m_folder.Root() / "docs" / name);
        }
        m_setup.programFolder = m_folder.Make("program");
        m_setup.launcher = &m_launcher;
        m_setup.helperTimeLimit = 60s;
        m_setup.engine = [this](const fs::path& source, const fs::path& target, IStatusCell*, IProgressCell*,
                                std::wstring&, std::stop_token stop)
        {
            const fs::path named(ReadFile(source));
            {
                const std::lock_guard lock(m_mutex);
                m_engineSources.push_back(named);
            }
            WriteFile(target, "%PDF-1.4 repaired");
            if (m_onEngine)
                m_onEngine(named);
            return !stop.stop_requested();
        };
    }

    std::vector<FileResult> Run(unsigned filesAtOnce = 1)
    {
        FillPendingRows(m_grid, m_files);
        return RunRepair(m_files, m_setup, filesAtOnce, m_observer, m_stop.get_token());
    }

    CTestFolder m_folder;
    CFakeGrid m_grid;
    CRecordingObserver m_observer{m_grid};
    std::stop_source m_stop;
    CQtProcessLauncher m_launcher;
    CRepairSetup m_setup;
    std::vector<fs::path> m_files;
    std::mutex m_mutex;
    std::vector<fs::path> m_engineSources;
    std::function<void(const fs::path&)> m_onEngine;
};

TEST_F(RepairRunTest, PendingRowsShowEachFileBeforeTheRun)
{
    m_grid.AppendRow().Source().SetText(L"/old/row.pdf");

    FillPendingRows(m_grid, m_files);

    ASSERT_EQ(m_grid.RowCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const CFakeRow& row = m_grid.At(i);
        EXPECT_EQ(row.source.text, WideFromPath(m_files[static_cast<std::size_t>(i)]));
        EXPECT_EQ(row.status.text, L"Pending\u2026");
        EXPECT_EQ(row.source.colour, kPendingColour);
        EXPECT_EQ(row.status.colour, kPendingColour);
        EXPECT_EQ(row.progress.value, 0);
        EXPECT_EQ(row.progress.maximum, 100);
        EXPECT_FALSE(row.progress.finished);
        EXPECT_TRUE(row.link.text.empty() && row.link.target.empty());
        EXPECT_TRUE(row.source.readOnly && row.status.readOnly && row.progress.readOnly && row.link.readOnly);
    }
}

TEST_F(RepairRunTest, StopEndsTheRunningFileAndStartsNoOther)
{
    m_onEngine = [this](const fs::path& source)
    {
        if (source == m_files[1])
            m_stop.request_stop();
    };

    const std::vector<FileResult> results = Run();

    EXPECT_EQ(m_engineSources.size(), 2u);
    EXPECT_EQ(m_grid.At(0).status.text, L"Done");
    EXPECT_EQ(m_grid.At(1).status.text, L"Stopped"); // the engine saw the stop
    EXPECT_EQ(m_grid.At(2).status.text, L"Not started");
    EXPECT_EQ(m_grid.At(2).progress.finishedText, L"Not started");
    EXPECT_EQ(m_grid.At(2).progress.colour, kPendingColour);
    EXPECT_EQ(m_grid.At(2).source.colour, kPendingColour);
    const std::vector<std::string> expected{"started 0",         "finished 0 repaired",    "started 1",
                                            "finished 1 stopped", "finished 2 not-started", "run finished"};
    EXPECT_EQ(m_observer.events, expected);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].verdict, FileVerdict::Repaired);
    EXPECT_EQ(results[1].verdict, FileVerdict::Stopped);
    EXPECT_EQ(results[2].verdict, FileVerdict::NotStarted);
    EXPECT_EQ(results[2].source, m_files[2]);
    // Stopped, repaired and never started are counted apart.
    EXPECT_EQ(m_observer.notice, L"The repair run was stopped.\n1 file repaired\n1 file stopped\n"
                                 L"1 file not started\nThe results have been saved to the following location:");
    EXPECT_TRUE(fs::is_empty(m_folder.Root() / "tmp"));
}

TEST_F(RepairRunTest, AStopBeforeTheRunStartsNoFile)
{
    m_stop.request_stop();
    const std::vector<FileResult> results = Run(2);
    EXPECT_TRUE(m_engineSources.empty());
    ASSERT_EQ(results.size(), 3u);
    for (const FileResult& result : results)
        EXPECT_EQ(result.verdict, FileVerdict::NotStarted);
    EXPECT_TRUE(fs::is_empty(m_setup.targetFolder)); // no folder for a file never started
}

TEST_F(RepairRunTest, AFullDiskFailsTheFileWithItsTextAndTheRunGoesOn)
{
    m_onEngine = [this](const fs::path& source)
    {
        if (source == m_files[1])
            throw CFileError(std::string("write: ") + std::strerror(ENOSPC), ENOSPC);
    };

    const std::vector<FileResult> results = Run();

    EXPECT_EQ(m_engineSources.size(), 3u);
    EXPECT_EQ(m_grid.At(0).status.text, L"Done");
    EXPECT_EQ(m_grid.At(1).status.text, L"Not enough disk space");
    EXPECT_EQ(m_grid.At(1).status.colour, kFailedColour);
    EXPECT_EQ(m_grid.At(2).status.text, L"Done");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].verdict, FileVerdict::Failed);
    // What the engine had written before the disk filled up is gone, not left under the final name.
    EXPECT_EQ(ListFolderFiles(m_setup.targetFolder / "b.pdf"), std::vector<fs::path>{"repair-report.json"});
}

// The real engine in a process whose files cannot grow past a few kilobytes, as on a nearly full disk:
// the small file is repaired, the large one fails with the disk-space text and leaves no partial file.
TEST_F(RepairRunTest, TheRealEngineOnANearlyFullDiskShowsTheDiskSpaceText)
{
    WriteFile(m_files[0], WellFormedPdf(1));
    WriteFile(m_files[1], WellFormedPdf(80));
    m_files.pop_back();
    m_setup.engine = RunRebuilder;
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Run();
        const bool shown =
            m_grid.At(0).status.text == L"Done" && m_grid.At(1).status.text == L"Not enough disk space";
        ::_exit(shown ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ListFolderFiles(m_setup.targetFolder / "a.pdf").size(), 2u);
    EXPECT_EQ(ListFolderFiles(m_setup.targetFolder / "b.pdf"), std::vector<fs::path>{"repair-report.json"});
}

TEST_F(RepairRunTest, AnEmptyListStillEndsTheRun)
{
    m_files.clear();
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(m_observer.events, std::vector<std::string>{"run finished"});
    EXPECT_TRUE(fs::is_empty(m_folder.Root() / "tmp"));
}

// Several files at once: they overlap, every file is repaired once into the folder a serial run would
// give it (two sources of one name are numbered in list order), and results come in list order.
TEST_F(RepairRunTest, SeveralFilesAtOnceKeepTheFoldersOfASerialRun)
{
    WriteFile(m_folder.Make("more") / "a.pdf", (m_folder.Root() / "more" / "a.pdf").string());
    m_files.push_back(m_folder.Root() / "more" / "a.pdf");
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    m_onEngine = [&](const fs::path&)
    {
        const int now = ++running;
        int seen = mostAtOnce;
        while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now))
        {
        }
        std::this_thread::sleep_for(100ms);
        --running;
    };

    const std::vector<FileResult> results = Run(2);

    EXPECT_EQ(mostAtOnce, 2);
    ASSERT_EQ(results.size(), 4u);
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        EXPECT_EQ(results[i].source, m_files[i]);
        EXPECT_EQ(results[i].verdict, FileVerdict::Repaired);
        EXPECT_EQ(m_grid.At(static_cast<int>(i)).status.text, L"Done");
    }
    EXPECT_EQ(results[0].outputFolder, m_setup.targetFolder / "a.pdf");
    EXPECT_EQ(results[3].outputFolder, m_setup.targetFolder / "(1)a.pdf");
    std::vector<fs::path> repaired = m_engineSources;
    std::sort(repaired.begin(), repaired.end());
    std::vector<fs::path> listed = m_files;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(repaired, listed);
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        const auto started = std::find(m_observer.events.begin(), m_observer.events.end(),
                                       "started " + std::to_string(i));
        const auto finished = std::find(m_observer.events.begin(), m_observer.events.end(),
                                        "finished " + std::to_string(i) + " repaired");
        EXPECT_LT(started, finished);
    }
    EXPECT_EQ(m_observer.events.back(), "run finished");
    EXPECT_TRUE(fs::is_empty(m_folder.Root() / "tmp"));
}

TEST_F(RepairRunTest, WorkspaceIsPrivateClearedPerFileAndRemoved)
{
    const fs::path log = m_folder.Root() / "workspace.log";
    // Each call records, in one line, the rights of the run folder and what the workspace holds besides
    // its own input, then leaves read-only litter behind.
    WriteScript(m_setup.programFolder / "sorvane-page-images",
                "ws=$(dirname \"$2\")\n"
                "echo \"$(stat -c %a \"$(dirname \"$ws\")\") $(ls -A \"$ws\" | grep -c litter)\" >> '" +
                    log.string() +
                    "'\n"
                    "touch \"$ws/litter-file\"; chmod 444 \"$ws/litter-file\"\n"
                    "mkdir -p \"$ws/litter-dir\"; touch \"$ws/litter-dir/f\"; chmod 555 \"$ws/litter-dir\"\n");
    WriteScript(m_setup.programFolder / "sorvane-repaired-copy", "cp \"$2\" \"$3\"\n");
    m_files.resize(2);

    Run();

    // Two rows, two extractor calls each, which run at the same time: the later of a row's calls may see
    // some of the other's litter, but the earlier one sees none, so none was left from the row before.
    const std::string lines = ReadFile(log);
    ASSERT_EQ(lines.size(), 4 * std::string("700 0\n").size()) << lines;
    for (std::size_t row = 0; row < 2; ++row)
    {
        const std::string first = lines.substr(row * 12, 6);
        const std::string second = lines.substr(row * 12 + 6, 6);
        EXPECT_EQ(first.substr(0, 4), "700 ") << lines;
        EXPECT_EQ(second.substr(0, 4), "700 ") << lines;
        EXPECT_TRUE(first == "700 0\n" || second == "700 0\n") << lines;
    }
    EXPECT_TRUE(fs::is_empty(m_folder.Root() / "tmp"));
}

} // namespace
