#include "RepairRun.h"
#include "BatchFixtures.h"
#include "PdfFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

class RepairRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.m_targetFolder = m_folder.Make("target");
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        {
            // Each source names itself: the engine reads a copy of it in the workspace.
            WriteFile(m_folder.Make("docs") / name, (m_folder.Root() / "docs" / name).string());
            m_host.files.push_back(WideFromPath(m_folder.Root() / "docs" / name));
        }
        m_setup.programFolder = m_folder.Make("program");
        m_setup.launcher = &m_launcher;
        m_setup.helperTimeLimit = 60s;
        m_setup.engine = [this](const fs::path& source, const fs::path& target, IStatusCell*, IProgressCell*,
                                std::wstring&, std::stop_token)
        {
            m_engineSources.push_back(WideFromPath(fs::path(ReadFile(source))));
            WriteFile(target, "%PDF-1.4 repaired");
            if (m_onEngine)
                m_onEngine(m_engineSources.back());
            // A stop asked for meanwhile is what the real engine would answer with false.
            return !m_host.m_stopRequested;
        };
    }

    CTestFolder m_folder;
    CFakeHost m_host;
    CQtProcessLauncher m_launcher;
    CRepairSetup m_setup;
    std::vector<std::wstring> m_engineSources;
    std::function<void(const std::wstring&)> m_onEngine;
};

TEST_F(RepairRunTest, PrepareBuildsOnePendingRowPerFile)
{
    m_host.grid.AppendRow().Source().SetText(L"/old/row.pdf");
    m_host.m_runInProgress = false;

    PrepareRepairRun(m_host);

    ASSERT_EQ(m_host.grid.RowCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const CFakeRow& row = m_host.grid.At(i);
        EXPECT_EQ(row.source.text, m_host.files[static_cast<std::size_t>(i)]);
        EXPECT_EQ(row.status.text, L"Pending\u2026");
        EXPECT_EQ(row.source.colour, kPendingColour);
        EXPECT_EQ(row.status.colour, kPendingColour);
        EXPECT_EQ(row.progress.value, 0);
        EXPECT_EQ(row.progress.maximum, 100);
        EXPECT_FALSE(row.progress.finished);
        EXPECT_TRUE(row.link.text.empty() && row.link.target.empty());
        EXPECT_TRUE(row.source.readOnly && row.status.readOnly && row.progress.readOnly && row.link.readOnly);
    }
    EXPECT_EQ(m_host.calls, std::vector<std::string>{"running buttons"});
    EXPECT_FALSE(m_host.m_runInProgress);
}

TEST_F(RepairRunTest, StopIsNoticedAtTheNextRow)
{
    PrepareRepairRun(m_host);
    m_host.calls.clear();
    m_onEngine = [this](const std::wstring& source)
    {
        EXPECT_TRUE(m_host.m_runInProgress);
        if (source == m_host.files[1])
            m_host.m_stopRequested = true;
    };

    const std::vector<FileResult> results = RepairRun(m_host, m_setup);

    EXPECT_EQ(m_engineSources.size(), 2u);
    EXPECT_EQ(m_host.grid.At(0).status.text, L"Done");
    EXPECT_EQ(m_host.grid.At(1).status.text, L"Stopped"); // the engine saw the stop
    EXPECT_EQ(m_host.grid.At(2).status.text, L"Not started");
    EXPECT_EQ(m_host.grid.At(2).progress.finishedText, L"Not started");
    EXPECT_EQ(m_host.grid.At(2).progress.colour, kPendingColour);
    EXPECT_EQ(m_host.grid.At(2).source.colour, kPendingColour);
    const std::vector<std::string> expected{"file 1 of 3", "file 2 of 3", "finished buttons",
                                            "notice " + m_host.m_targetFolder.string(), "completed"};
    EXPECT_EQ(m_host.calls, expected);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].verdict, FileVerdict::Repaired);
    EXPECT_EQ(results[1].verdict, FileVerdict::Stopped);
    EXPECT_EQ(results[2].verdict, FileVerdict::NotStarted);
    EXPECT_EQ(results[2].source, PathFromWide(m_host.files[2]));
    // Stopped, repaired and never started are counted apart.
    EXPECT_EQ(m_host.notice, L"File repair process is completed.\n1 file repaired\n1 file failed\n"
                             L"1 file not started\nThe results have been saved to the following location:");
    EXPECT_FALSE(m_host.runInProgressAtNotice);
    EXPECT_FALSE(m_host.m_runInProgress);
}

TEST_F(RepairRunTest, AFullDiskFailsTheRowWithItsTextAndTheRunGoesOn)
{
    PrepareRepairRun(m_host);
    m_onEngine = [this](const std::wstring& source)
    {
        if (source == m_host.files[1])
            throw std::runtime_error(std::string("write: ") + std::strerror(ENOSPC));
    };

    const std::vector<FileResult> results = RepairRun(m_host, m_setup);

    EXPECT_EQ(m_engineSources.size(), 3u);
    EXPECT_EQ(m_host.grid.At(0).status.text, L"Done");
    EXPECT_EQ(m_host.grid.At(1).status.text, L"Not enough disk space");
    EXPECT_EQ(m_host.grid.At(1).status.colour, kFailedColour);
    EXPECT_EQ(m_host.grid.At(2).status.text, L"Done");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].verdict, FileVerdict::Failed);
    // What the engine had written before the disk filled up is gone, not left under the final name.
    EXPECT_EQ(ListFolderFiles(m_host.m_targetFolder / "b.pdf"),
              std::vector<std::wstring>{L"repair-report.json"});
}

// The real engine in a process whose files cannot grow past a few kilobytes, as on a nearly full disk:
// the small file is repaired, the large one fails with the disk-space text and leaves no partial file.
TEST_F(RepairRunTest, TheRealEngineOnANearlyFullDiskShowsTheDiskSpaceText)
{
    WriteFile(PathFromWide(m_host.files[0]), WellFormedPdf(1));
    WriteFile(PathFromWide(m_host.files[1]), WellFormedPdf(80));
    m_host.files.pop_back();
    PrepareRepairRun(m_host);
    m_setup.engine = RunRebuilder;
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RepairRun(m_host, m_setup);
        const bool shown = m_host.grid.At(0).status.text == L"Done" &&
                           m_host.grid.At(1).status.text == L"Not enough disk space";
        ::_exit(shown ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ListFolderFiles(m_host.m_targetFolder / "a.pdf").size(), 2u);
    EXPECT_EQ(ListFolderFiles(m_host.m_targetFolder / "b.pdf"),
              std::vector<std::wstring>{L"repair-report.json"});
}

TEST_F(RepairRunTest, StopBeforeTheRunStartsIsForgotten)
{
    PrepareRepairRun(m_host);
    m_host.m_stopRequested = true;
    RepairRun(m_host, m_setup);
    EXPECT_EQ(m_engineSources.size(), 3u);
    EXPECT_EQ(m_host.notice, L"File repair process is completed. Repaired file(s) have been saved to the "
                             L"following location:");
}

TEST_F(RepairRunTest, SkipsRowsWithoutCellsOrSource)
{
    PrepareRepairRun(m_host);
    m_host.grid.rows[0].reset();
    m_host.grid.At(1).source.SetText(L"");
    RepairRun(m_host, m_setup);
    EXPECT_EQ(m_engineSources, std::vector<std::wstring>{m_host.files[2]});
    EXPECT_EQ(m_host.grid.At(1).status.text, L"Pending\u2026");
}

TEST_F(RepairRunTest, EmptyGridStillEndsTheRun)
{
    m_host.files.clear();
    PrepareRepairRun(m_host);
    m_host.calls.clear();
    RepairRun(m_host, m_setup);
    EXPECT_EQ(m_host.calls.size(), 3u);
    EXPECT_TRUE(fs::is_empty(m_folder.Root() / "tmp"));
}

TEST_F(RepairRunTest, WorkspaceIsPrivateClearedPerRowAndRemoved)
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
    m_host.files.resize(2);
    PrepareRepairRun(m_host);

    RepairRun(m_host, m_setup);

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
