/*
 * Tests the staged-write routines, which put output in place only when it is complete. They cover
 * the sweep of abandoned staging files, copying over a file or a link, which targets may be
 * replaced, and running the repair engine into a target. Two tests run the code in a forked child
 * whose file-size limit makes writes fail as a full disk would. The parent then checks that the
 * target kept its old bytes and that no staging file stayed. Folder contents are compared as
 * sorted name lists, so any leftover shows up as an extra name.
 */
#include "StagedWrite.h"
#include "BatchFixtures.h"
#include "PdfFixtures.h"
#include "RepairPipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Runs body in a child process whose files cannot grow past maxBytes (writes beyond fail with
// EFBIG, as on a full disk); returns the child's exit status, or -1 when it did not exit.
int InChildWithFileLimit(rlim_t maxBytes, const std::function<int()>& body)
{
    // The limit is set only in the child, so the test process itself keeps writing without a
    // bound.
    const pid_t child = ::fork();
    if (child == 0)
    {
        // SIGXFSZ would otherwise end the child at the first write past the limit; ignored, that
        // write fails with EFBIG instead, so the code under test can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxBytes, maxBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which fails every EXPECT_EQ(status, 0) below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sorting makes the comparisons independent of the order in which the directory lists its entries.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const std::wstring& name : ListFolderFiles(folder))
        names.push_back(PathFromWide(name).string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a killed run left is removed at the next start; what a running process (here or on another
// machine sharing the folder) may still be writing stays, and so does everything not of that form.
TEST(StagedWrite, AbandonedStagingFilesGoAndNothingElse)
{
    CTestFolder folder;
    const fs::path target = folder.Make("out");
    const fs::path inside = folder.Make("out/a.pdf");
    // Files are back-dated an hour to count as abandoned; a fresh file may still be in use by
    // another machine and must stay.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::string self = std::to_string(::getpid());
    struct Case
    {
        fs::path path;
        bool old;
        bool removed;
    };
    // Only the first two rows are removed: the .sorvane-<number>-<number>.part form, old, in the
    // target or directly in a folder beneath it. An own-PID name, a .partial suffix, a non-numeric
    // field, an extra field, a plain file or a deeper folder each keeps the file.
    const Case cases[] = {
        {target / ".sorvane-4194304-0.part", true, true},
        {inside / ".sorvane-4194304-12.part", true, true},
        {inside / ".sorvane-4194304-13.part", false, false},      // fresh: maybe another machine's
        {inside / (".sorvane-" + self + "-1.part"), true, false}, // its process runs
        {inside / ".sorvane-4194304-1.partial", true, false},
        {inside / ".sorvane-x-1.part", true, false},
        {inside / ".sorvane-4194304-1-2.part", true, false},
        {inside / "a.pdf", true, false},
        {folder.Make("out/a.pdf/deeper") / ".sorvane-4194304-5.part", true, false}, // not an output folder
    };
    for (const Case& c : cases)
    {
        WriteFile(c.path, "half");
        if (c.old)
            fs::last_write_time(c.path, hourAgo);
    }
    // The return value counts the files removed: the first two rows.
    EXPECT_EQ(RemoveAbandonedStagingFilesBeneath(target), 2u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
}

TEST(StagedWrite, CopyReplacesAFileAndALinkButNeverWritesThroughTheLink)
{
    CTestFolder folder;
    const fs::path dir = folder.Make("out");
    WriteFile(dir / "from", "new bytes");
    WriteFile(dir / "old", "old bytes");
    WriteFile(folder.Root() / "elsewhere", "not to be touched");
    fs::create_symlink(folder.Root() / "elsewhere", dir / "link");

    EXPECT_EQ(CopyStaged(dir / "from", dir / "old"), StageOutcome::Written);
    // Copying onto a link replaces the link itself with a regular file; the file it pointed at
    // stays as it was, as checked below.
    EXPECT_EQ(CopyStaged(dir / "from", dir / "link"), StageOutcome::Written);
    // A missing source gives Failed and creates no "none" file, which the name list below
    // confirms.
    EXPECT_EQ(CopyStaged(dir / "missing", dir / "none"), StageOutcome::Failed);

    EXPECT_EQ(ReadFile(dir / "old"), "new bytes");
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "link"), "new bytes");
    EXPECT_EQ(ReadFile(folder.Root() / "elsewhere"), "not to be touched");
    // Exactly the three names remain, so no staging file was left beside them.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"from", "link", "old"}));
}

TEST(StagedWrite, AFullDiskLeavesNeitherAPartialFileNorADamagedTarget)
{
    CTestFolder folder;
    const fs::path dir = folder.Make("out");
    // 64 KiB against the child's 4096-byte limit makes the copy fail partway through.
    WriteFile(dir / "big", std::string(64 * 1024, 'x'));
    WriteFile(dir / "target", "what was there");

    // The copy must report NoSpace, not a general failure; the child turns that into exit status
    // 0.
    const int status = InChildWithFileLimit(
        4096, [&] { return CopyStaged(dir / "big", dir / "target") == StageOutcome::NoSpace ? 0 : 1; });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(dir / "target"), "what was there");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"big", "target"}));
}

TEST(StagedWrite, OnlyFilesAndLinksToFilesAreReplaceable)
{
    CTestFolder folder;
    const fs::path dir = folder.Make("t");
    WriteFile(dir / "file", "x");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "file", dir / "to-file");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    fs::create_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "fifo", dir / "to-fifo");

    // An absent target and a dangling link count as replaceable, since nothing would be lost.
    // Folders, FIFOs and links to either do not.
    const std::pair<const char*, bool> cases[] = {
        {"absent", true},  {"file", true},  {"to-file", true},    {"dangling", true},
        {"folder", false}, {"fifo", false}, {"to-folder", false}, {"to-fifo", false},
    };
    for (const auto& [name, replaceable] : cases)
        EXPECT_EQ(TargetReplaceable(dir / name), replaceable) << name;
    // A character device is refused like a FIFO.
    EXPECT_TRUE(TargetReplaceable("/dev/null") == false);
}

TEST(StagedWrite, TheEngineOutputTakesItsNameOnlyOnSuccess)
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
    // The expected message must match exactly; a target equal to the source, or a folder, is
    // refused before the engine writes.
    const Case cases[] = {
        {"no pages", garbage, dir / "target.pdf", false, L"No data found"},
        {"its own source", good, good, false, L"Unable to create target file"},
        {"a folder", good, dir, false, L"Unable to create target file"},
        {"repaired over the earlier file", good, dir / "target.pdf", true, L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only a regular-file target has earlier bytes to compare; for the folder case, before
        // stays empty.
        const std::string before = fs::is_regular_file(c.target) ? ReadFile(c.target) : "";
        std::wstring message;
        EXPECT_EQ(
            RunEngineStaged(RunRebuilder, c.source, c.target, nullptr, nullptr, message, std::stop_token{}),
            c.repaired);
        EXPECT_EQ(message, c.message);
        if (!c.repaired && fs::is_regular_file(c.target))
        {
            EXPECT_EQ(ReadFile(c.target), before);
        }
    }
    // The source is unchanged, even in the case where it was also named as the target.
    EXPECT_EQ(ReadFile(good), CutInsideXrefPdf(3));
    EXPECT_EQ(ReadFile(dir / "target.pdf").substr(0, 5), "%PDF-");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"garbage.pdf", "good.pdf", "target.pdf"}));
}

TEST(StagedWrite, AnEngineThatRunsOutOfDiskSaysSoAndLeavesNothing)
{
    CTestFolder folder;
    const fs::path dir = folder.Make("out");
    // 40 pages make the engine's output larger than the 600-byte limit set below.
    WriteFile(dir / "good.pdf", CutInsideXrefPdf(40));
    const int status =
        InChildWithFileLimit(600,
                             [&]
                             {
                                 std::wstring message;
                                 const bool repaired =
                                     RunEngineStaged(RunRebuilder, dir / "good.pdf", dir / "target.pdf",
                                                     nullptr, nullptr, message, std::stop_token{});
                                 // A failed run must also name the cause as lack of disk space for
                                 // the child to exit 0.
                                 return !repaired && message == L"Not enough disk space" ? 0 : 1;
                             });
    EXPECT_EQ(status, 0);
    // Neither the target nor a staging file is left behind.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"good.pdf"});
}

} // namespace
