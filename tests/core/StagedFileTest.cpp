/*
 * Checks StagedFile and the copy helpers, which write an output under a staging name beside its
 * final name and move it into place only on commit. The tests cover both durabilities, files and
 * folders, and runs ended abruptly in a forked child. They also cover cleanup of staging recorded
 * by a killed process, permissions taken from the source, sparse copies and symbolic links as
 * targets. A full disk is simulated with a file-size limit, and the test also checks which targets
 * may be replaced. Each test works in a fresh temporary folder made by the fixture.
 */
#include "StagedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class StagedFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the path of
        // the folder it made; if it fails, the test stops before any file is written.
        std::string pattern = (fs::temp_directory_path() / "staged-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    // Removes the whole folder, staging leftovers included, so no test sees another test's files.
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path Write(const fs::path& relative, const std::string& bytes) const
    {
        const fs::path path = m_folder / relative;
        fs::create_directories(path.parent_path());
        // Parent folders are created first, so a relative path such as "pages/mine.txt" also makes
        // its folder.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists only the names directly inside the given folder, which is relative to the fixture's
    // folder; with no argument it lists the fixture's folder itself.
    std::set<std::string> Entries(const fs::path& relative = {}) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder / relative))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_folder;
};

// Runs body in a child process, its standard error silenced and its files unable to grow past
// maxBytes (writes beyond fail with EFBIG, as on a full disk); returns the child's exit status, or -1
// when it did not exit.
int InChild(const std::function<int()>& body, rlim_t maxBytes = RLIM_INFINITY)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        // If SIGXFSZ were not ignored, the first write past the limit would kill the child with
        // that signal, and InChild would return -1 instead of a status.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxBytes, maxBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _Exit skips atexit handlers and static destructors in the forked copy, so the child
        // leaves behind only what body itself did.
        std::_Exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal, rather than by exiting, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tests that loop over this array run each case once per durability.
constexpr Durability kBothDurabilities[] = {Durability::LostOnCrash, Durability::SurvivesCrash};

TEST_F(StagedFileTest, AFileAppearsOnlyOnCommit)
{
    for (const Durability durability : kBothDurabilities)
    {
        SCOPED_TRACE(static_cast<int>(durability));
        Write("out.pdf", "old");
        {
            StagedFile staged(m_folder / "out.pdf", durability);
            ASSERT_TRUE(staged.IsReady()) << staged.Reason();
            // The staging path lies in the same folder as the final name.
            EXPECT_EQ(staged.Path().parent_path(), m_folder);
            std::ofstream(staged.Path(), std::ios::binary) << "new";
            // Until the commit, the final name still holds the old bytes.
            EXPECT_EQ(Read(m_folder / "out.pdf"), "old");
            ASSERT_TRUE(staged.Commit()) << staged.Reason();
        }
        EXPECT_EQ(Read(m_folder / "out.pdf"), "new");
        {
            // This object is destroyed without Commit, so its staging file must go and only
            // out.pdf may remain.
            StagedFile abandoned(m_folder / "out.pdf", durability);
            std::ofstream(abandoned.Path(), std::ios::binary) << "half";
        }
        EXPECT_EQ(Read(m_folder / "out.pdf"), "new");
        EXPECT_EQ(Entries(), std::set<std::string>{"out.pdf"});
    }
}

TEST_F(StagedFileTest, ALongFinalNameStillGetsAStagingName)
{
    const std::string longest(255, 'n'); // the longest name a Linux file system takes
    // The staging name must still fit the file-system limit, even though the final name already
    // uses all of it, and commit must rename it to that name.
    StagedFile staged(m_folder / longest, Durability::SurvivesCrash);
    ASSERT_TRUE(staged.IsReady()) << staged.Reason();
    ASSERT_TRUE(staged.Commit()) << staged.Reason();
    EXPECT_EQ(Entries(), std::set<std::string>{longest});
}

TEST_F(StagedFileTest, AFolderNeverReplacesAFolderInUse)
{
    Write("pages/mine.txt", "kept");
    {
        // Committing a folder must refuse to replace a folder that already holds files. Error and
        // Reason then carry the cause, and the destructor removes the staging folder, as the
        // Entries check shows.
        StagedFile staged(m_folder / "pages", Durability::LostOnCrash, StagedFile::Kind::Folder);
        ASSERT_TRUE(staged.IsReady()) << staged.Reason();
        // Write prefixes the fixture's folder, so only the staging folder's name is passed.
        Write(staged.Path().filename() / "page-0001.png", "png");
        EXPECT_FALSE(staged.Commit());
        EXPECT_NE(staged.Error(), 0);
        EXPECT_NE(staged.Reason(), "");
    }
    EXPECT_EQ(Entries(), std::set<std::string>{"pages"});
    EXPECT_EQ(Read(m_folder / "pages/mine.txt"), "kept");

    // When the parent folder does not exist, the object is not ready, Error gives ENOENT, and
    // Commit fails.
    StagedFile missing(m_folder / "none" / "pages", Durability::LostOnCrash, StagedFile::Kind::Folder);
    EXPECT_FALSE(missing.IsReady());
    EXPECT_EQ(missing.Error(), ENOENT);
    EXPECT_FALSE(missing.Commit());
}

TEST_F(StagedFileTest, AnAbandonedRunLeavesOnlyCommittedOutput)
{
    struct Case
    {
        const char* name;
        bool commitFirst;
        int exitStatus;
        std::set<std::string> left;
    };
    // Each case lists the names that must remain after the child ends; the staged pages folder is
    // in neither list.
    const Case cases[] = {
        {"nothing committed", false, 1, {}},
        {"one output committed", true, 0, {"first.pdf"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int status = InChild(
            [&]
            {
                StagedFile::BeginRun();
                StagedFile first(m_folder / "first.pdf", Durability::LostOnCrash);
                if (c.commitFirst)
                    first.Commit();
                StagedFile pages(m_folder / "pages", Durability::LostOnCrash, StagedFile::Kind::Folder);
                std::ofstream(pages.Path() / "page-0001.png") << "png";
                StagedFile::AbandonAllAndExit(1);
                return 0;
            });
        EXPECT_EQ(status, c.exitStatus);
        EXPECT_EQ(Entries(), c.left);
        // Removes the committed file so that the next case starts from an empty folder.
        fs::remove(m_folder / "first.pdf");
    }
}

// What a killed process staged is removed through its record, wherever it was written; a file of the
// user's that only looks like a staging file, or took a recorded name since, is never touched.
TEST_F(StagedFileTest, AKilledProcessesRecordedStagingGoesAndNothingElse)
{
    const fs::path record = m_folder / "record";
    const fs::path target = m_folder / "out";
    const fs::path inside = target / "a.pdf";
    fs::create_directories(inside);
    // The pipe carries the generated staging paths back from the child; the parent has no other
    // way to learn them.
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The child stages two files and a folder and dies without its destructors.
    const int status = InChild(
        [&]
        {
            // The record is set up before any StagedFile is made, so every staging entry below is
            // written into it.
            StagedFile::RecordStagingIn(record);
            // The objects are made with new and the child ends with _Exit, so no destructor
            // removes their staging entries; they stay exactly as a killed process would leave
            // them.
            auto* first = new StagedFile(target / "x.pdf", Durability::SurvivesCrash);
            auto* second = new StagedFile(inside / "y.pdf", Durability::LostOnCrash);
            auto* folder = new StagedFile(inside / "z", Durability::LostOnCrash, StagedFile::Kind::Folder);
            std::ofstream(first->Path()) << "half";
            std::ofstream(folder->Path() / "page-1.png") << "png";
            const std::string names = first->Path().native() + '\n' + second->Path().native() + '\n';
            (void)!::write(pipeEnds[1], names.data(), names.size());
            // The child exits with 0 only if all three stagings were ready.
            std::_Exit(first->IsReady() && second->IsReady() && folder->IsReady() ? 0 : 1);
            return 1;
        });
    ::close(pipeEnds[1]);
    ASSERT_EQ(status, 0);
    std::string names(4096, '\0');
    // A single read is expected to hold both names. A failed read gives an empty string, and the
    // find below then fails the test.
    names.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(pipeEnds[0], names.data(), names.size()))));
    ::close(pipeEnds[0]);
    const std::size_t firstEnd = names.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    const fs::path firstStaged = names.substr(0, firstEnd);
    // The second name runs from just after the first newline up to the trailing newline, hence the
    // minus 2.
    const fs::path secondStaged = names.substr(firstEnd + 1, names.size() - firstEnd - 2);
    ASSERT_TRUE(fs::exists(firstStaged));
    ASSERT_TRUE(fs::exists(secondStaged));

    // The user's files: look-alikes of a dead PID, long untouched, and one that took a recorded name
    // (a new inode: made while the staged file still existed, then moved over it).
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    // These names follow the staging pattern but were never recorded and are dated two hours back,
    // so removal must rest on the record, not on the name or the age.
    const fs::path lookAlikes[] = {target / ".sorvane-4000001-1.part", inside / ".sorvane-4000001-2.part",
                                   m_folder / ".sorvane-4194304-0.part"};
    for (const fs::path& path : lookAlikes)
    {
        std::ofstream(path) << "the user's";
        fs::last_write_time(path, longAgo);
    }
    Write("out/a.pdf/taken", "the user's too");
    // The user's file now sits under the recorded name, so the cleanup must tell it apart from the
    // file it staged, not only by its path.
    fs::rename(inside / "taken", secondStaged);

    EXPECT_EQ(RemoveRecordedStagingFiles(record), 2u); // the first file and the folder
    EXPECT_FALSE(fs::exists(firstStaged));
    EXPECT_EQ(Read(secondStaged), "the user's too");
    for (const fs::path& path : lookAlikes)
        EXPECT_EQ(Read(path), "the user's") << path;
    // The staged folder z in a.pdf must be gone, leaving only the look-alike and the user's file.
    EXPECT_EQ(Entries("out/a.pdf"),
              (std::set<std::string>{".sorvane-4000001-2.part", secondStaged.filename().string()}));
    // A record that does not exist removes nothing and returns 0.
    EXPECT_EQ(RemoveRecordedStagingFiles(m_folder / "no-record"), 0u);
}

// Whom the source refuses, its copies refuse: the rights are cut at creation and again at the
// commit, for a writer that made the file anew with rights of its own.
TEST_F(StagedFileTest, OutputsTakeNoMoreRightsThanTheSource)
{
    // Setting umask 022 makes the expected modes independent of the caller's mask; the old mask is
    // restored at the end.
    const mode_t previousMask = ::umask(022);
    struct Case
    {
        mode_t source;
        unsigned file;
        unsigned folder;
    };
    // In each case the file mode keeps the source's permission bits but gives the owner read and
    // write and no execute, so 0400 becomes 0600 and 0777 becomes 0666. The folder mode adds
    // execute wherever read is granted, so 0640 gives 0750 and 0604 gives 0705.
    const Case cases[] = {
        {0600, 0600, 0700}, {0640, 0640, 0750}, {0644, 0644, 0755},
        {0604, 0604, 0705}, {0400, 0600, 0700}, {0777, 0666, 0777},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        const fs::path source = Write("source.pdf", "bytes");
        ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
        EXPECT_EQ(OutputPermissions(source), c.file);
        EXPECT_EQ(FolderPermissions(OutputPermissions(source)), c.folder);
    }
    EXPECT_EQ(OutputPermissions(m_folder / "missing"), 0600u);

    const fs::path source = Write("private.pdf", "private bytes");
    ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
    const auto modeOf = [](const fs::path& path)
    {
        struct stat info
        {
        };
        // The type bits are masked off. A failed stat gives 07777, which matches none of the
        // expected modes.
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
    };
    EXPECT_EQ(CopyStaged(source, m_folder / "copy.pdf", Durability::SurvivesCrash, OutputPermissions(source)),
              StageOutcome::Written);
    EXPECT_EQ(modeOf(m_folder / "copy.pdf"), 0600u);
    {
        StagedFile staged(m_folder / "remade.pdf", Durability::LostOnCrash, StagedFile::Kind::File,
                          OutputPermissions(source));
        ASSERT_TRUE(staged.IsReady());
        EXPECT_EQ(modeOf(staged.Path()), 0600u);
        // The staging file is removed and made again with 0666 under umask 022, which gives 0644.
        // Commit must still bring the final file down to 0600.
        fs::remove(staged.Path());
        const int fd = ::open(staged.Path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(modeOf(staged.Path()), 0644u);
        EXPECT_TRUE(staged.Commit());
    }
    EXPECT_EQ(modeOf(m_folder / "remade.pdf"), 0600u);
    ::umask(previousMask);
}

// A sparse source of 1 GiB holding a few kilobytes costs a few kilobytes in its copy, and the copy
// reads the same bytes, holes included.
TEST_F(StagedFileTest, ACopyOfASparseFileStaysSparse)
{
    const fs::path source = m_folder / "sparse.pdf";
    // 1 GiB.
    constexpr off_t kSize = off_t{1} << 30;
    const std::string head = "%PDF-1.7\n";
    const std::string middle = "1 0 obj << >> endobj\n";
    const std::string tail = "%%EOF\n";
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        // Only the start, the middle and the last six bytes are written, which leaves the rest as
        // holes. The tail "%%EOF\n" is six bytes, so the file ends exactly at kSize.
        ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), kSize / 2), static_cast<ssize_t>(middle.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize - 6), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    struct stat sourceInfo
    {
    };
    ASSERT_EQ(::stat(source.c_str(), &sourceInfo), 0);
    // st_blocks counts 512-byte units. If the source already uses more than 1 MiB, this file
    // system keeps no holes, and a sparse copy could not be told from a full one.
    if (sourceInfo.st_blocks * 512 > (1 << 20))
        GTEST_SKIP() << "this file system keeps no holes";

    const fs::path copy = m_folder / "copy.pdf";
    ASSERT_EQ(CopyStaged(source, copy, Durability::LostOnCrash), StageOutcome::Written);
    struct stat copyInfo
    {
    };
    ASSERT_EQ(::stat(copy.c_str(), &copyInfo), 0);
    EXPECT_EQ(copyInfo.st_size, kSize);
    EXPECT_LE(copyInfo.st_blocks * 512, 1 << 20);
    const auto readAt = [](const fs::path& path, off_t at, std::size_t count)
    {
        std::string bytes(count, '?');
        const int fd = ::open(path.c_str(), O_RDONLY);
        // A failed pread gives an empty result rather than a negative size.
        bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(fd, bytes.data(), count, at))));
        ::close(fd);
        return bytes;
    };
    EXPECT_EQ(readAt(copy, 0, head.size()), head);
    // Starting four bytes before the middle checks that the hole reads back as zeros right up to
    // the written data.
    EXPECT_EQ(readAt(copy, kSize / 2 - 4, middle.size() + 4), std::string(4, '\0') + middle);
    // Asking for 16 bytes at kSize - 6 returns only the six bytes before the end, which shows the
    // copy has no extra bytes.
    EXPECT_EQ(readAt(copy, kSize - 6, 16), tail);
    // Offset 32768 lies inside the first hole and must read as zeros.
    EXPECT_EQ(readAt(copy, 4096 * 8, 8), std::string(8, '\0'));
}

TEST_F(StagedFileTest, ACopyReplacesAFileAndALinkButNeverWritesThroughTheLink)
{
    const fs::path dir = m_folder / "out";
    Write("out/from", "new bytes");
    Write("out/old", "old bytes");
    Write("elsewhere", "not to be touched");
    fs::create_symlink(m_folder / "elsewhere", dir / "link");

    // The old file is replaced. The link is replaced by a regular file holding the new bytes while
    // its target is left untouched. A missing source fails and leaves no new entry behind.
    EXPECT_EQ(CopyStaged(dir / "from", dir / "old", Durability::SurvivesCrash), StageOutcome::Written);
    EXPECT_EQ(CopyStaged(dir / "from", dir / "link", Durability::LostOnCrash), StageOutcome::Written);
    EXPECT_EQ(CopyStaged(dir / "missing", dir / "none", Durability::SurvivesCrash), StageOutcome::Failed);

    EXPECT_EQ(Read(dir / "old"), "new bytes");
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(Read(dir / "link"), "new bytes");
    EXPECT_EQ(Read(m_folder / "elsewhere"), "not to be touched");
    EXPECT_EQ(Entries("out"), (std::set<std::string>{"from", "link", "old"}));
}

TEST_F(StagedFileTest, AFullDiskLeavesNeitherAPartialFileNorADamagedTarget)
{
    const fs::path dir = m_folder / "out";
    Write("out/big", std::string(64 * 1024, 'x'));
    for (const Durability durability : kBothDurabilities)
    {
        SCOPED_TRACE(static_cast<int>(durability));
        // The target is rewritten on each pass, so each durability starts from the same old bytes.
        Write("out/target", "what was there");
        const int status = InChild(
            [&]
            { return CopyStaged(dir / "big", dir / "target", durability) == StageOutcome::NoSpace ? 0 : 1; },
            4096);
        EXPECT_EQ(status, 0);
        // The target keeps its old bytes, and no staging file is left in the folder.
        EXPECT_EQ(Read(dir / "target"), "what was there");
        EXPECT_EQ(Entries("out"), (std::set<std::string>{"big", "target"}));
    }
}

TEST_F(StagedFileTest, OnlyFilesAndLinksToFilesAreReplaceable)
{
    const fs::path dir = m_folder;
    Write("file", "x");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "file", dir / "to-file");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    fs::create_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "fifo", dir / "to-fifo");

    // Absent names, regular files, links to regular files and dangling links may be replaced;
    // folders, FIFOs and links to either may not.
    const std::pair<const char*, bool> cases[] = {
        {"absent", true},  {"file", true},  {"to-file", true},    {"dangling", true},
        {"folder", false}, {"fifo", false}, {"to-folder", false}, {"to-fifo", false},
    };
    for (const auto& [name, replaceable] : cases)
        EXPECT_EQ(TargetReplaceable(dir / name), replaceable) << name;
    // A device node such as /dev/null is not replaceable either.
    EXPECT_FALSE(TargetReplaceable("/dev/null"));
}

TEST(NoSpace, ErrorsThatMeanAFullDisk)
{
    // ENOSPC, EDQUOT and EFBIG all count as a full disk; 0 and the other errors listed do not.
    for (const int error : {ENOSPC, EDQUOT, EFBIG})
        EXPECT_TRUE(IsNoSpaceError(error)) << error;
    for (const int error : {0, EIO, EACCES, ENOENT})
        EXPECT_FALSE(IsNoSpaceError(error)) << error;
}

} // namespace
