/*
 * Tests the folder helpers used by a batch run: naming output folders with numbered prefixes under
 * the 255-byte limit, scratch file names, natural ordering and listing of files, deleting a folder
 * tree without following links, and the target folder checks. Each test makes its own CTestFolder,
 * whose TMPDIR points into its tmp subfolder, which is where CPrivateFolder makes its folders and
 * where RemoveAbandonedWorkspaces sweeps. The sweep tests fork children that make run folders and
 * stage files, then kill them, so a later sweep can be checked against live, killed and look-alike
 * owners.
 */
#include "FolderTools.h"
#include "BatchFixtures.h"
#include "StagedFile.h"
#include "TargetFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Kind of entry a case makes under a name before the call, so the name counts as taken.
enum class Entry
{
    File,
    Folder,
    DanglingLink
};

struct OutputFolderCase
{
    const char* name;
    std::vector<std::pair<std::string, Entry>> existing;
    std::string source;
    std::string expected; // relative to the target folder; "" is the target folder itself
};

// A taken name gets the first free "(n)" prefix; when the source is already named "(1)Invoice.pdf"
// and that name is taken, the prefix goes in front of the whole name rather than raising the
// number.
const OutputFolderCase kOutputFolderCases[] = {
    {"free name", {}, "/docs/Invoice.pdf", "Invoice.pdf"},
    {"file of that name", {{"Invoice.pdf", Entry::File}}, "/docs/Invoice.pdf", "(1)Invoice.pdf"},
    {"folder and first number taken",
     {{"Invoice.pdf", Entry::Folder}, {"(1)Invoice.pdf", Entry::Folder}},
     "/other/Invoice.pdf",
     "(2)Invoice.pdf"},
    {"numbers never stack",
     {{"Invoice.pdf", Entry::Folder}, {"(1)Invoice.pdf", Entry::File}},
     "(1)Invoice.pdf",
     "(1)(1)Invoice.pdf"},
    {"dangling link counts as taken",
     {{"Invoice.pdf", Entry::DanglingLink}},
     "/docs/Invoice.pdf",
     "(1)Invoice.pdf"},
    {"no folder in the source", {}, "Invoice.pdf", "Invoice.pdf"},
    {"empty file name", {}, "/docs/", ""},
    {"characters beyond Latin-1",
     {},
     "/docs/\xe8\xab\x8b\xe6\xb1\x82\xe2\x82\xac.pdf",
     "\xe8\xab\x8b\xe6\xb1\x82\xe2\x82\xac.pdf"},
};

TEST(MakeOutputFolderPath, NumbersTakenNames)
{
    for (const OutputFolderCase& c : kOutputFolderCases)
    {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so entries from one case never take names in another.
        CTestFolder folder;
        const fs::path target = folder.Make("target");
        for (const auto& [name, kind] : c.existing)
        {
            if (kind == Entry::File)
                WriteFile(target / name, "x");
            else if (kind == Entry::Folder)
                fs::create_directory(target / name);
            else
                fs::create_symlink(folder.Root() / "nowhere", target / name);
        }
        // An empty expected name stands for the target folder itself, as with a source that has no
        // file name.
        const fs::path expected = c.expected.empty() ? target : target / c.expected;
        EXPECT_EQ(MakeOutputFolderPath(target, c.source), expected);
    }
}

// A name that fills the file system's 255 bytes still gets its numbered folders, cut at the end of its
// stem (never inside a character), its extension kept.
TEST(ClaimOutputFolder, LongestNamesStillGetNumberedFolders)
{
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    struct Case
    {
        const char* name;
        std::string fileName;
        std::vector<std::string> expected; // the first three folders
    };
    // ASCII is 251 + 4 = 255 bytes; "(1)" adds three, so the stem is cut to 248 and the name stays
    // 3 + 248 + 4 = 255. The second name is "a", 83 three-byte characters (249 bytes) and "b.pdf",
    // 255 in all; cutting three bytes from the stem would split the last character, so the check
    // is only that whole characters remain.
    const Case cases[] = {
        {"ASCII",
         std::string(251, 'n') + ".pdf",
         {std::string(251, 'n') + ".pdf", "(1)" + std::string(248, 'n') + ".pdf",
          "(2)" + std::string(248, 'n') + ".pdf"}},
        {"cut before a character",
         "a" +
             [&]
             {
                 std::string s;
                 for (int i = 0; i < 83; ++i)
                     s += euro;
                 return s;
             }() +
             "b.pdf",
         {}},
        {"no extension",
         std::string(255, 'x'),
         {std::string(255, 'x'), "(1)" + std::string(252, 'x'), "(2)" + std::string(252, 'x')}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.fileName.size(), 255u);
        CTestFolder folder;
        const fs::path target = folder.Make("target");
        std::vector<std::string> made;
        for (int i = 0; i < 3; ++i)
        {
            // Each claimed folder stays in place, so the next call in the loop must take the next
            // number.
            const fs::path claimed = ClaimOutputFolder(target, fs::path("/in") / c.fileName);
            ASSERT_FALSE(claimed.empty());
            made.push_back(claimed.filename().native());
            EXPECT_LE(made.back().size(), 255u);
            // Whole characters only: no byte of a cut character is left over.
            EXPECT_EQ(DisplayText(claimed.filename()), WideFromPath(claimed.filename()));
        }
        if (!c.expected.empty())
        {
            EXPECT_EQ(made, c.expected);
        }
        // The three claims must give three different names, including the case with no fixed
        // expectations.
        EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), 3u);
    }
}

TEST(NewScratchName, IsABracedUpperCaseGuidWithPdfSuffix)
{
    const std::string first = NewScratchName().native();
    const std::string second = NewScratchName().native();
    // 42 bytes are the 36 of a GUID, its two braces and ".pdf".
    EXPECT_EQ(first.size(), 42u);
    // The third group must start with 4 and the fourth with 8, 9, A or B, so the name has the form
    // of a random version-4 GUID in upper case.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}\\.pdf");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(first, second);
}

struct NaturalCase
{
    std::string a;
    std::string b;
    bool less;
};

// Digit runs compare by value whatever their leading zeros, so "9" comes before "0010"; a run far
// longer than any 64-bit integer must still compare by value; a name that is a prefix of another
// comes first.
const NaturalCase kNaturalCases[] = {
    {"page-2.png", "page-10.png", true},
    {"page-10.png", "page-2.png", false},
    {"page-0002.png", "page-0010.png", true},
    {"page-9.png", "page-0010.png", true},
    {"a.png", "b.png", true},
    {"page", "page-1", true},
    {"page-1", "page", false},
    {"x", "x", false},
    {"img99999999999999999999999.png", "img100000000000000000000000.png", true},
};

TEST(NaturalLess, OrdersDigitRunsByValue)
{
    for (const NaturalCase& c : kNaturalCases)
        EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    // Equal by value but different text: still exactly one comes first, or sorting would be undefined.
    EXPECT_NE(NaturalLess("page-01", "page-1"), NaturalLess("page-1", "page-01"));
}

TEST(ListFolderFiles, GivesRegularFilesInNaturalOrder)
{
    // The folder holds plain files, a folder and a symbolic link with file-like names, and a file
    // with no permissions at all.
    CTestFolder folder;
    const fs::path images = folder.Make("images");
    for (const char* name : {"page-10.png", "page-2.png", "page-1.png"})
        WriteFile(images / name, "x");
    fs::create_directory(images / "page-3.png");
    fs::create_symlink(images / "page-1.png", images / "page-4.png");
    WriteFile(images / "locked.png", "x");
    fs::permissions(images / "locked.png", fs::perms::none);

    // The folder page-3.png and the link page-4.png are left out, and locked.png is listed though
    // nobody may read it.
    const std::vector<fs::path> expected{"locked.png", "page-1.png", "page-2.png", "page-10.png"};
    EXPECT_EQ(ListFolderFiles(images), expected);
    EXPECT_EQ(Permissions(images / "locked.png"), fs::perms::none); // listing changes nothing
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(ListFolderFiles(folder.Root() / "missing").empty());
}

TEST(DeleteFolderTree, RemovesReadOnlyEntriesAndNeverFollowsLinks)
{
    CTestFolder folder;
    const fs::path outside = folder.Make("outside");
    WriteFile(outside / "keep.txt", "keep");
    const fs::path tree = folder.Make("tree/sub/deeper");
    WriteFile(tree / "read-only.txt", "x");
    fs::permissions(tree / "read-only.txt", fs::perms::owner_read);
    // With the deepest folder made read-only, its entries cannot be unlinked until its rights are
    // given back, which the deletion has to do itself.
    fs::permissions(tree, fs::perms::owner_read | fs::perms::owner_exec);
    // One link to a folder and one to a file lead outside the tree; deleting through them would
    // remove the user's keep.txt.
    fs::create_directory_symlink(outside, folder.Root() / "tree/link-to-outside");
    fs::create_symlink(outside / "keep.txt", folder.Root() / "tree/sub/link-to-file");

    // A hard link shares the rights of the user's file: they must stay as they are.
    WriteFile(outside / "private.txt", "mine");
    fs::permissions(outside / "private.txt", fs::perms::owner_read);
    fs::create_hard_link(outside / "private.txt", folder.Root() / "tree/sub/hard-link");

    // The whole tree goes, including the read-only folder and the hard link, while the file it
    // shares stays with its rights.
    EXPECT_TRUE(DeleteFolderTree(folder.Root() / "tree"));
    EXPECT_EQ(Permissions(outside / "private.txt"), fs::perms::owner_read);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Root() / "tree")));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

    // An empty path, a missing folder and a top-level link to a folder all give false, and the
    // link's target keeps its contents.
    EXPECT_FALSE(DeleteFolderTree(""));
    EXPECT_FALSE(DeleteFolderTree(folder.Root() / "missing"));
    fs::create_directory_symlink(outside, folder.Root() / "top-link");
    EXPECT_FALSE(DeleteFolderTree(folder.Root() / "top-link"));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
}

TEST(CPrivateFolder, IsOwnerOnlyUnderTheTemporaryFolderNamesItsOwnerAndGoesWithIt)
{
    CTestFolder folder;
    fs::path made;
    {
        // Made inside the scope so the check after it can show the folder is removed when the
        // object goes.
        const CPrivateFolder scratch(kRunFolderPrefix);
        made = scratch.Path();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made.parent_path(), folder.Root() / "tmp");
        // Only the owner may read, write or enter the folder.
        EXPECT_EQ(Permissions(made), fs::perms::owner_all);
        const CPrivateFolder second(kRunFolderPrefix);
        EXPECT_NE(second.Path(), made);
        // The name is the prefix, this process's PID, a number of one or more digits not starting
        // with zero, and six letters or digits.
        const std::regex form("sorvane-run-" + std::to_string(::getpid()) + "-[1-9][0-9]*-[A-Za-z0-9]{6}");
        EXPECT_TRUE(std::regex_match(made.filename().string(), form)) << made;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
}

// A process that made its run folder, staged a file into the user's target folder through the
// record, and waits to be killed, as a hard kill leaves it.
struct KilledRun
{
    pid_t pid = 0;
    fs::path folder;
    fs::path staged;
};

// The child makes a run folder, records its staging and stages a file in the target folder, then
// sends both paths back one per line and waits; its objects are never deleted, so nothing cleans
// up when it is killed.
KilledRun StartRunThatWaits(const fs::path& target, const char* prefix = kRunFolderPrefix)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0)
    {
        auto* run = new CPrivateFolder(prefix);
        run->RecordStaging();
        auto* staged = new StagedFile(target / "out.pdf", Durability::SurvivesCrash);
        const std::string made = run->Path().native() + "\n" + staged->Path().native() + "\n";
        (void)!::write(pipeEnds[1], made.data(), made.size());
        ::pause();
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string made;
    char byte = 0;
    int lines = 0;
    // Reads byte by byte until two newlines, since the child keeps its end of the pipe open while
    // it waits and waiting for end of file would block.
    while (lines < 2 && ::read(pipeEnds[0], &byte, 1) == 1)
    {
        made += byte;
        lines += byte == '\n' ? 1 : 0;
    }
    ::close(pipeEnds[0]);
    const std::size_t firstEnd = made.find('\n');
    // When the child wrote less than two lines, the paths stay empty and the test's checks on them
    // fail; a failed pipe returns a PID of zero.
    if (firstEnd == std::string::npos || made.size() < firstEnd + 2)
        return {child, {}, {}};
    // The second path ends one byte before the final newline.
    return {child, made.substr(0, firstEnd), made.substr(firstEnd + 1, made.size() - firstEnd - 2)};
}

// The next run's sweep removes a killed run's folder (or preview folder) and what it staged in the
// user's folders; a live run's, this process's own and a look-alike of the user's stay.
TEST(RemoveAbandonedWorkspaces, RemovesWhatAKilledRunLeftOnly)
{
    for (const char* prefix : {kRunFolderPrefix, kPreviewFolderPrefix})
    {
        SCOPED_TRACE(prefix);
        CTestFolder folder;
        const fs::path target = folder.Make("target");
        // A file of the user's, named in the form of a staged file, must survive the sweep.
        WriteFile(target / ".sorvane-4000001-1.part", "the user's");
        const KilledRun run = StartRunThatWaits(target, prefix);
        ASSERT_GT(run.pid, 0);
        ASSERT_TRUE(fs::is_directory(run.folder)) << run.folder;
        ASSERT_TRUE(fs::exists(run.staged)) << run.staged;
        WriteFile(run.folder / "work.pdf", "left behind");
        // A live folder of this process, which the sweep must leave.
        const CPrivateFolder mine(kRunFolderPrefix);

        // The child still runs, so nothing is removed.
        EXPECT_EQ(RemoveAbandonedWorkspaces(), 0u); // its owner still runs
        EXPECT_TRUE(fs::exists(run.folder / "work.pdf"));

        ::kill(run.pid, SIGKILL);
        ::waitpid(run.pid, nullptr, 0);
        // After the kill, and waitpid reaping the child, exactly one workspace is removed: the
        // killed run's folder together with what it staged.
        EXPECT_EQ(RemoveAbandonedWorkspaces(), 1u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(run.folder)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(run.staged)));
        EXPECT_TRUE(fs::is_directory(mine.Path())); // this process's own
        EXPECT_EQ(ReadFile(target / ".sorvane-4000001-1.part"), "the user's");
    }
}

// A folder whose PID looks gone may belong to a process this one cannot see (another PID namespace,
// another machine): while its lock is held, it stays.
TEST(RemoveAbandonedWorkspaces, AHeldLockKeepsTheFolder)
{
    CTestFolder folder;
    // This process's PID with a start number it never had, so by PID alone the owner looks gone.
    const fs::path other = folder.Make("tmp/sorvane-run-" + std::to_string(::getpid()) + "-1-AbC123");
    WriteFile(other / kOwnerLockName, "");
    // flock locks belong to an open file, so a lock taken through this descriptor blocks the
    // sweep's own lock attempt even within the same process.
    const int lock = ::open((other / kOwnerLockName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // The lock is taken through another open file: this process holding it changes nothing.
    EXPECT_EQ(RemoveAbandonedWorkspaces(), 0u);
    EXPECT_TRUE(fs::is_directory(other));
    ::close(lock);
    // Once the descriptor is closed the lock is released, and the folder is swept.
    EXPECT_EQ(RemoveAbandonedWorkspaces(), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(other)));
}

TEST(RemoveAbandonedWorkspaces, TouchesNothingButOurOwnFoldersOfThatForm)
{
    CTestFolder folder;
    const fs::path tmp = folder.Root() / "tmp";
    const std::string self = std::to_string(::getpid());
    const fs::path outside = folder.Make("outside");
    WriteFile(outside / "keep.txt", "keep");
    // This process's PID with a start time it never had: the PID runs, but was given again.
    const std::string reused = "sorvane-run-" + self + "-1-AbC123";
    struct Case
    {
        std::string name;
        Entry kind;
        bool removed;
    };
    // Only the exact form counts: a suffix of six letters or digits, nothing after it, a start
    // number present, a numeric PID other than zero, and the run prefix; a plain file or a link to
    // a folder of that form is left as well.
    const Case cases[] = {
        {reused, Entry::Folder, true},
        {"sorvane-run-" + self + "-1-short", Entry::Folder, false},
        {"sorvane-run-" + self + "-1-AbC123-more", Entry::Folder, false},
        {"sorvane-run-" + self + "-AbC123", Entry::Folder, false},
        {"sorvane-run-x" + self + "-1-AbC123", Entry::Folder, false},
        {"sorvane-run-0-1-AbC123", Entry::Folder, false},
        {"sorvane-imagepdf-" + self + "-1-AbC123", Entry::Folder, false},
        {"sorvane-run-" + self + "-2-AbC123", Entry::File, false},
        {"sorvane-run-" + self + "-3-AbC123", Entry::DanglingLink, false},
    };
    for (const Case& c : cases)
    {
        if (c.kind == Entry::Folder)
            fs::create_directory(tmp / c.name);
        else if (c.kind == Entry::File)
            WriteFile(tmp / c.name, "a file");
        else
            fs::create_directory_symlink(outside, tmp / c.name);
    }
    // Changing a folder's owner needs root, so the case with another owner runs only then.
    if (::geteuid() == 0)
    {
        // Another user's folder of our form, when the test may make one.
        fs::create_directory(tmp / ("sorvane-run-" + self + "-4-AbC123"));
        ASSERT_EQ(::chown((tmp / ("sorvane-run-" + self + "-4-AbC123")).c_str(), 65534, 65534), 0);
    }

    // Only the folder with the reused PID is removed.
    EXPECT_EQ(RemoveAbandonedWorkspaces(), 1u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(tmp / c.name)), !c.removed) << c.name;
    if (::geteuid() == 0)
    {
        EXPECT_TRUE(fs::is_directory(tmp / ("sorvane-run-" + self + "-4-AbC123")));
    }
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
}

TEST(WidePaths, KeepEveryCharacter)
{
    const std::wstring text = L"/tmp/R\u00e9sum\u00e9 \u8acb\u6c42\u66f8 \U0001F4C4.pdf";
    // The path must go to bytes and back without losing any character, including one outside the
    // Basic Multilingual Plane.
    EXPECT_EQ(WideFromPath(PathFromWide(text)), text);
    // The file name's bytes are the UTF-8 form of the wide text.
    EXPECT_EQ(PathFromWide(text).filename().string(),
              "R\xc3\xa9sum\xc3\xa9 \xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8 \xf0\x9f\x93\x84.pdf");
}

struct FileSystemCase
{
    // The file system type number, paired with whether the mount is read-only.
    unsigned long type;
    bool readOnly;
    bool suitable;
};

const FileSystemCase kFileSystemCases[] = {
    {0xEF53, false, true},      // ext4
    {0x01021994, false, true},  // tmpfs
    {0xEF53, true, false},      // ext4 mounted read-only
    {0x9660, false, false},     // iso9660, even when it claims to be writable
    {0x15013346, false, false}, // udf
};

TEST(TargetFolder, RefusesReadOnlyAndOpticalFileSystems)
{
    for (const FileSystemCase& c : kFileSystemCases)
        EXPECT_EQ(IsSuitableFileSystem(c.type, c.readOnly), c.suitable) << std::hex << c.type;
    CTestFolder folder;
    // The test's temporary folder must pass the whole check, not only the type table.
    EXPECT_TRUE(IsSuitableTargetFolder(folder.Root()));
}

} // namespace
