#include "StagedFile.h"

#include <gtest/gtest.h>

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
        std::string pattern = (fs::temp_directory_path() / "staged-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path Write(const fs::path& relative, const std::string& bytes) const
    {
        const fs::path path = m_folder / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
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
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxBytes, maxBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::_Exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
            EXPECT_EQ(staged.Path().parent_path(), m_folder);
            std::ofstream(staged.Path(), std::ios::binary) << "new";
            EXPECT_EQ(Read(m_folder / "out.pdf"), "old");
            ASSERT_TRUE(staged.Commit()) << staged.Reason();
        }
        EXPECT_EQ(Read(m_folder / "out.pdf"), "new");
        {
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
    StagedFile staged(m_folder / longest, Durability::SurvivesCrash);
    ASSERT_TRUE(staged.IsReady()) << staged.Reason();
    ASSERT_TRUE(staged.Commit()) << staged.Reason();
    EXPECT_EQ(Entries(), std::set<std::string>{longest});
}

TEST_F(StagedFileTest, AFolderNeverReplacesAFolderInUse)
{
    Write("pages/mine.txt", "kept");
    {
        StagedFile staged(m_folder / "pages", Durability::LostOnCrash, StagedFile::Kind::Folder);
        ASSERT_TRUE(staged.IsReady()) << staged.Reason();
        Write(staged.Path().filename() / "page-0001.png", "png");
        EXPECT_FALSE(staged.Commit());
        EXPECT_NE(staged.Error(), 0);
        EXPECT_NE(staged.Reason(), "");
    }
    EXPECT_EQ(Entries(), std::set<std::string>{"pages"});
    EXPECT_EQ(Read(m_folder / "pages/mine.txt"), "kept");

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
        fs::remove(m_folder / "first.pdf");
    }
}

// What a killed run left is removed at the next start; what a running process (here or on another
// machine sharing the folder) may still be writing stays, and so does everything not of that form.
TEST_F(StagedFileTest, AbandonedStagingFilesGoAndNothingElse)
{
    const fs::path target = m_folder / "out";
    const fs::path inside = target / "a.pdf";
    fs::create_directories(inside / "deeper");
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::string self = std::to_string(::getpid());
    struct Case
    {
        fs::path path;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {target / ".sorvane-4194304-0.part", true, true},
        {inside / ".sorvane-4194304-12.part", true, true},
        {inside / ".sorvane-4194304-13.part", false, false},      // fresh: maybe another machine's
        {inside / (".sorvane-" + self + "-1.part"), true, false}, // its process runs
        {inside / ".sorvane-4194304-1.partial", true, false},
        {inside / ".sorvane-x-1.part", true, false},
        {inside / ".sorvane-4194304-1-2.part", true, false},
        {inside / "a.pdf", true, false},
        {inside / "deeper" / ".sorvane-4194304-5.part", true, false}, // not an output folder
    };
    for (const Case& c : cases)
    {
        std::ofstream(c.path) << "half";
        if (c.old)
            fs::last_write_time(c.path, hourAgo);
    }
    EXPECT_EQ(RemoveAbandonedStagingFilesBeneath(target), 2u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
}

TEST_F(StagedFileTest, TheStagingFileOfAKilledProcessIsRecognisedAsAbandoned)
{
    // The child stages a file and dies without its destructors: the name it chose must be one the
    // clean-up at the next start knows.
    const int status = InChild(
        [&]
        {
            StagedFile staged(m_folder / "out.pdf", Durability::SurvivesCrash);
            std::ofstream(staged.Path()) << "half";
            std::_Exit(staged.IsReady() ? 0 : 1);
            return 1;
        });
    ASSERT_EQ(status, 0);
    const std::set<std::string> left = Entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(RemoveAbandonedStagingFiles(m_folder, std::chrono::seconds(0)), 1u);
    EXPECT_EQ(Entries(), std::set<std::string>{});
}

TEST_F(StagedFileTest, ACopyReplacesAFileAndALinkButNeverWritesThroughTheLink)
{
    const fs::path dir = m_folder / "out";
    Write("out/from", "new bytes");
    Write("out/old", "old bytes");
    Write("elsewhere", "not to be touched");
    fs::create_symlink(m_folder / "elsewhere", dir / "link");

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
        Write("out/target", "what was there");
        const int status = InChild(
            [&]
            { return CopyStaged(dir / "big", dir / "target", durability) == StageOutcome::NoSpace ? 0 : 1; },
            4096);
        EXPECT_EQ(status, 0);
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

    const std::pair<const char*, bool> cases[] = {
        {"absent", true},  {"file", true},  {"to-file", true},    {"dangling", true},
        {"folder", false}, {"fifo", false}, {"to-folder", false}, {"to-fifo", false},
    };
    for (const auto& [name, replaceable] : cases)
        EXPECT_EQ(TargetReplaceable(dir / name), replaceable) << name;
    EXPECT_FALSE(TargetReplaceable("/dev/null"));
}

TEST(NoSpace, ErrorsThatMeanAFullDisk)
{
    for (const int error : {ENOSPC, EDQUOT, EFBIG})
        EXPECT_TRUE(IsNoSpaceError(error)) << error;
    for (const int error : {0, EIO, EACCES, ENOENT})
        EXPECT_FALSE(IsNoSpaceError(error)) << error;
}

} // namespace
