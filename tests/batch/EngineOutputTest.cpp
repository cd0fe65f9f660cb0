// The engine writes its repaired file through a staged file (RunEngineStaged).
#include "BatchFixtures.h"
#include "PdfFixtures.h"
#include "RepairPipeline.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Runs body in a child process whose files cannot grow past maxBytes (writes beyond fail with
// EFBIG, as on a full disk); returns the child's exit status, or -1 when it did not exit.
int InChildWithFileLimit(rlim_t maxBytes, const std::function<int()>& body)
{
    // The limit is set only in the forked child, so the test process keeps its own unlimited file
    // size and the child's writes cannot affect it.
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Without ignoring SIGXFSZ, the first write past the limit would kill the child by signal
        // instead of returning an error, and waitpid would report no normal exit.
        std::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are maxBytes, so the body cannot raise its own limit
        // back up.
        const rlimit limit{maxBytes, maxBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which never matches the 0 the test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sorted so the comparison with a fixed list does not depend on the order the folder listing
// returns.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::path& name : ListFolderFiles(folder))
        names.push_back(name.string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EngineOutput, TakesItsNameOnlyOnSuccess)
{
    CTestFolder folder;
    const fs::path dir = folder.Make("out");
    const fs::path good = dir / "good.pdf";
    const fs::path garbage = dir / "garbage.pdf";
    WriteFile(good, CutInsideXrefPdf(3));
    WriteFile(garbage, NoPagesGarbage());
    WriteFile(dir / "target.pdf", "earlier target");

    struct Case
    {
        const char* name;
        fs::path source;
        fs::path target;
        bool repaired;
        std::wstring message;
    };
    // target.pdf starts as "earlier target", so the failing cases can show it untouched; only the
    // last case may replace it with a repaired file.
    const Case cases[] = {
        {"no pages", garbage, dir / "target.pdf", false, L"No data found"},
        {"its own source", good, good, false, L"Unable to create target file"},
        {"a folder", good, dir, false, L"Unable to create target file"},
        {"repaired over the earlier file", good, dir / "target.pdf", true, L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Captured before the run so a failed run can be shown to leave the target byte for byte
        // as it was.
        const std::string before = fs::is_regular_file(c.target) ? ReadFile(c.target) : "";
        std::wstring message;
        EXPECT_EQ(
            RunEngineStaged(RunRebuilder, c.source, c.target, nullptr, nullptr, message, {}),
            c.repaired);
        EXPECT_EQ(message, c.message);
        // The folder case has no regular file to compare, so only file targets are checked.
        if (!c.repaired && fs::is_regular_file(c.target))
        {
            EXPECT_EQ(ReadFile(c.target), before);
        }
    }
    EXPECT_EQ(ReadFile(good), CutInsideXrefPdf(3));
    EXPECT_EQ(ReadFile(dir / "target.pdf").substr(0, 5), "%PDF-");
    // Only the three files written above remain, so no staged file was left in the folder by any
    // case.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"garbage.pdf", "good.pdf", "target.pdf"}));
}

TEST(EngineOutput, AnEngineThatRunsOutOfDiskSaysSoAndLeavesNothing)
{
    CTestFolder folder;
    const fs::path dir = folder.Make("out");
    WriteFile(dir / "good.pdf", CutInsideXrefPdf(40));
    const int status =
        InChildWithFileLimit(600,
                             [&]
                             {
                                 std::wstring message;
                                 const bool repaired = RunEngineStaged(
                                     RunRebuilder, dir / "good.pdf", dir / "target.pdf", nullptr, nullptr,
                                     message, {});
                                 // The child exits 0 only when the run fails and reports the
                                 // disk-space message; a success, another message or a crash all
                                 // give a different status.
                                 return !repaired && message == L"Not enough disk space" ? 0 : 1;
                             });
    EXPECT_EQ(status, 0);
    // Neither a target nor a staged file survives the failed write.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"good.pdf"});
}

} // namespace
