/*
 * Tests how command-line inputs become the ordered list of files to run. MakeInputList joins the
 * arguments with an optional list file or standard input, walks folders only when asked to, cuts a
 * shard out of the sorted list, and records problems and the program's own output folders.
 * ParseShard reads "index/count", and CheckSources keeps each regular file once, moving every
 * other name to duplicates or problems along with its position. Each fixture test gets a fresh
 * folder under /tmp, and RemoveTreeAt removes it even when one test has nested folders past the
 * system path limit.
 */
#include "InputList.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Removes a tree whose paths may be longer than the system takes, one folder at a time.
void RemoveTreeAt(int parent, const char* name)
{
    // With O_NOFOLLOW, a link is never entered as a folder, so the removal cannot leave the tree.
    // If the open fails, only the final unlinkat runs.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr)
    {
        // Names are gathered first and removed afterwards, so unlinking never changes the folder
        // while readdir is still walking it.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        for (const std::string& entry : names)
        {
            struct stat info
            {
            };
            // Everything works relative to fd, so no full path is ever built and depth does not
            // matter. AT_SYMLINK_NOFOLLOW makes a link to a folder get unlinked instead of
            // descended.
            if (::fstatat(fd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
                RemoveTreeAt(fd, entry.c_str());
            else
                ::unlinkat(fd, entry.c_str(), 0);
        }
        ::closedir(dir);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

class InputListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
        char pattern[] = "/tmp/sorvane-inputs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { RemoveTreeAt(AT_FDCWD, m_folder.c_str()); }

    // Creates any missing parent folders and a file that starts like a PDF, and returns the full
    // path.
    fs::path Touch(const std::string& relative)
    {
        const fs::path path = m_folder / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "%PDF-1.4\n";
        return path;
    }

    fs::path m_folder;
};

// An entry is valid only when both sides are plain numbers with an index below a count above zero.
// "3/3" fails because indices start at 0, and a missing side, a sign, trailing text, letters or a
// missing slash are all refused.
TEST(ParseShardTest, AcceptsOnlyAnIndexBelowTheCount)
{
    struct Case
    {
        const char* text;
        bool valid;
        std::size_t index, count;
    };
    const Case cases[] = {{"0/3", true, 0, 3},  {"2/3", true, 2, 3},   {"0/1", true, 0, 1},
                          {"3/3", false, 0, 0}, {"1/0", false, 0, 0},  {"/3", false, 0, 0},
                          {"1/", false, 0, 0},  {"-1/3", false, 0, 0}, {"1/3x", false, 0, 0},
                          {"a/b", false, 0, 0}, {"13", false, 0, 0}};
    for (const Case& c : cases)
    {
        const std::optional<InputShard> shard = ParseShard(c.text);
        EXPECT_EQ(shard.has_value(), c.valid) << c.text;
        // Index and count are compared only for the valid cases, since a refused entry has no
        // values.
        if (shard && c.valid)
        {
            EXPECT_EQ(shard->index, c.index) << c.text;
            EXPECT_EQ(shard->count, c.count) << c.text;
        }
    }
}

TEST_F(InputListTest, ShardsOfOneListCoverItExactlyOnce)
{
    std::vector<fs::path> all;
    for (int i = 0; i < 10; ++i)
        all.push_back(m_folder / ("f" + std::to_string(9 - i) + ".pdf"));
    std::multiset<fs::path> seen;
    for (std::size_t k = 0; k < 3; ++k)
    {
        InputListOptions options;
        options.arguments = all;
        options.shard = InputShard{k, 3};
        const InputList part = MakeInputList(options);
        ASSERT_TRUE(part.error.empty()) << part.error;
        // Position in the sorted list, not in the given one: every machine cuts the same way.
        ASSERT_FALSE(part.files.empty());
        // Shard k starts with fk. A cut into consecutive blocks would start shard 1 at f3 or f4,
        // not at f1.
        EXPECT_EQ(part.files.front(), m_folder / ("f" + std::to_string(k) + ".pdf"));
        seen.insert(part.files.begin(), part.files.end());
    }
    // A multiset, so a file placed in two shards appears twice and the comparison fails.
    EXPECT_EQ(seen, std::multiset<fs::path>(all.begin(), all.end()));
}

TEST_F(InputListTest, ListFileKeepsOddNamesByteForByte)
{
    // A newline inside a name can survive only with NUL separation, and 0xFF is not valid UTF-8.
    const std::vector<std::string> names = {"with space.pdf", "new\nline.pdf", "caf\xc3\xa9.pdf",
                                            "bad\xff.pdf"};
    std::string nulSeparated;
    for (const std::string& name : names)
        nulSeparated += (m_folder / name).string() + '\0';
    const fs::path listFile = m_folder / "list.bin";
    std::ofstream(listFile, std::ios::binary) << nulSeparated;
    // "-" makes the list come from the descriptor passed as the second argument, so the test never
    // touches the real standard input.
    const int standardInput = ::open(listFile.c_str(), O_RDONLY | O_CLOEXEC);
    InputListOptions options;
    options.filesFrom = "-";
    options.nulSeparated = true;
    const InputList list = MakeInputList(options, standardInput);
    ::close(standardInput);
    ASSERT_EQ(list.files.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(list.files[i].string(), (m_folder / names[i]).string());

    // Lines: a file on disk, empty lines skipped, arguments before the list's entries.
    const fs::path linesFile = m_folder / "list.txt";
    // The blank line between the two entries must be dropped, and the space in "a b.pdf" kept.
    std::ofstream(linesFile) << (m_folder / "a b.pdf").string() << "\n\n"
                             << (m_folder / "c.pdf").string() << "\n";
    InputListOptions lines;
    lines.arguments = {m_folder / "first.pdf"};
    lines.filesFrom = linesFile;
    const InputList fromFile = MakeInputList(lines);
    EXPECT_EQ(fromFile.files,
              (std::vector<fs::path>{m_folder / "first.pdf", m_folder / "a b.pdf", m_folder / "c.pdf"}));

    lines.filesFrom = m_folder / "missing.txt";
    // A list that is missing or is a folder fails the whole call through error, rather than
    // becoming a problem entry.
    EXPECT_FALSE(MakeInputList(lines).error.empty());
    lines.filesFrom = m_folder; // a folder is no list
    EXPECT_FALSE(MakeInputList(lines).error.empty());
}

TEST_F(InputListTest, FoldersAreWalkedOnlyWithRecursiveAndLinksAreNotFollowed)
{
    const fs::path a = Touch("docs/a.pdf");
    // The upper-case extension is still taken, while notes.txt is not.
    const fs::path b = Touch("docs/deeper/B.PDF");
    Touch("docs/notes.txt");
    const fs::path outside = Touch("elsewhere/c.pdf");
    // Neither the folder link nor the file link inside docs may be followed by the walk.
    fs::create_directory_symlink(m_folder / "elsewhere", m_folder / "docs/link");
    fs::create_symlink(outside, m_folder / "docs/linked.pdf");

    InputListOptions options;
    options.arguments = {m_folder / "docs"};
    // Without recursive, a folder argument is an error that names the -r option.
    EXPECT_NE(MakeInputList(options).error.find("-r"), std::string::npos);

    options.recursive = true;
    const InputList list = MakeInputList(options);
    ASSERT_TRUE(list.error.empty()) << list.error;
    // Compared as sets because the order of the walk is not checked here.
    EXPECT_EQ(std::set<fs::path>(list.files.begin(), list.files.end()), (std::set<fs::path>{a, b}));
}

// Lines of a list as editors on other systems save them, and entries no path can be: the CR before a
// line break goes (with -0 every byte stays), an overlong entry is refused by its number and the
// entries after it are still read.
TEST_F(InputListTest, ListEntriesLoseOneCarriageReturnAndOverlongOnesAreRefusedByNumber)
{
    // An entry ten bytes longer than PathLimit allows.
    const std::string overlong(PathLimit() + 10, 'x');
    struct Case
    {
        const char* name;
        std::string list;
        bool nulSeparated;
        std::vector<fs::path> files;
        std::vector<std::size_t> overlongLines;
    };
    const Case cases[] = {
        {"CR LF", "/in/a.pdf\r\n/in/b.pdf\r\n", false, {"/in/a.pdf", "/in/b.pdf"}, {}},
        {"one CR only", "/in/a.pdf\r\r\n", false, {"/in/a.pdf\r"}, {}},
        {"CR inside a name", "/in/a\rb.pdf\n", false, {"/in/a\rb.pdf"}, {}},
        {"last line without a break", "/in/a.pdf\r\n/in/b.pdf\r", false, {"/in/a.pdf", "/in/b.pdf"}, {}},
        {"NUL keeps CR",
         std::string("/in/a.pdf\r\n\0/in/b.pdf\0", 22),
         true,
         {"/in/a.pdf\r\n", "/in/b.pdf"},
         {}},
        {"overlong entry",
         "/in/a.pdf\n" + overlong + "\n/in/b.pdf\n",
         false,
         {"/in/a.pdf", "/in/b.pdf"},
         {2}},
        {"overlong at the end", "/in/a.pdf\n\n" + overlong, false, {"/in/a.pdf"}, {3}},
        {"NUL inside a line", std::string("/in/a.pdf\0.txt\n/in/b.pdf\n", 25), false, {"/in/b.pdf"}, {1}},
        {"longest path taken",
         std::string(PathLimit() - 1, 'y') + "\r\n",
         false,
         {fs::path(std::string(PathLimit() - 1, 'y'))},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path listFile = m_folder / "list";
        // trunc makes each case replace the list written by the one before.
        std::ofstream(listFile, std::ios::binary | std::ios::trunc) << c.list;
        InputListOptions options;
        options.filesFrom = listFile;
        options.nulSeparated = c.nulSeparated;
        const InputList list = MakeInputList(options);
        ASSERT_TRUE(list.error.empty()) << list.error;
        EXPECT_EQ(list.files, c.files);
        std::vector<std::size_t> lines;
        for (const InputProblem& problem : list.problems)
        {
            // Both refusal kinds are collected together and compared by their line numbers.
            EXPECT_TRUE(problem.kind == InputProblemKind::EntryTooLong ||
                        problem.kind == InputProblemKind::EntryWithNul);
            lines.push_back(problem.line);
        }
        EXPECT_EQ(lines, c.overlongLines);
    }
}

// What a source is decides whether it is taken: only regular files, links followed, each file once.
TEST_F(InputListTest, OnlyRegularFilesAreTakenAndEachOnce)
{
    const fs::path real = Touch("real.pdf");
    fs::create_symlink(real, m_folder / "second name.pdf");
    fs::create_symlink("/dev/zero", m_folder / "zeros.pdf");
    fs::create_symlink(m_folder / "gone.pdf", m_folder / "dangling.pdf");
    ASSERT_EQ(::mkfifo((m_folder / "fifo.pdf").c_str(), 0600), 0);
    fs::create_symlink(m_folder / "fifo.pdf", m_folder / "to fifo.pdf");
    fs::create_directory(m_folder / "folder.pdf");

    InputList list;
    const std::vector<fs::path> given = {real,
                                         m_folder / "second name.pdf",
                                         m_folder / "zeros.pdf",
                                         m_folder / "dangling.pdf",
                                         m_folder / "missing.pdf",
                                         m_folder / "to fifo.pdf",
                                         m_folder / "folder.pdf",
                                         real};
    for (std::size_t i = 0; i < given.size(); ++i)
    {
        list.files.push_back(given[i]);
        // positions holds each name's index in the given list, which CheckSources carries into
        // duplicates and problems.
        list.positions.push_back(i);
    }
    // CheckSources edits the list in place.
    CheckSources(list);
    EXPECT_EQ(list.files, std::vector<fs::path>{real});
    EXPECT_EQ(list.positions, std::vector<std::size_t>{0});
    // Each left-out name keeps its place in the list, so that it gets a --json line of its own.
    std::vector<std::tuple<fs::path, std::size_t, std::size_t>> duplicates;
    for (const InputDuplicate& duplicate : list.duplicates)
        duplicates.emplace_back(duplicate.path, duplicate.position, duplicate.firstPosition);
    // "second name.pdf" links to real.pdf, so files are told apart by what they resolve to, not by
    // their names. Both the link at 1 and the repeat at 7 point back to position 0.
    EXPECT_EQ(duplicates, (std::vector<std::tuple<fs::path, std::size_t, std::size_t>>{
                              {m_folder / "second name.pdf", 1, 0}, {real, 7, 0}}));
    std::vector<std::tuple<fs::path, InputProblemKind, std::optional<std::size_t>>> problems;
    for (const InputProblem& problem : list.problems)
        problems.emplace_back(problem.path, problem.kind, problem.position);
    // Links are followed, so the links to /dev/zero and to the FIFO are NotRegularFile, while the
    // dangling link counts as Missing, like a file that is absent.
    EXPECT_EQ(problems, (std::vector<std::tuple<fs::path, InputProblemKind, std::optional<std::size_t>>>{
                            {m_folder / "zeros.pdf", InputProblemKind::NotRegularFile, 2},
                            {m_folder / "dangling.pdf", InputProblemKind::Missing, 3},
                            {m_folder / "missing.pdf", InputProblemKind::Missing, 4},
                            {m_folder / "to fifo.pdf", InputProblemKind::NotRegularFile, 5},
                            {m_folder / "folder.pdf", InputProblemKind::NotRegularFile, 6},
                        }));
}

// A walk takes no file of ours: not from the target folder, not from a folder holding a report; and
// whatever it cannot see is a problem, not a silence.
TEST_F(InputListTest, WalkLeavesOutOurFoldersAndNamesWhatItCannotRead)
{
    const fs::path a = Touch("in/a.pdf");
    // in/out is the target folder, so these outputs must not be taken as inputs.
    Touch("in/out/a.pdf/a.pdf");
    Touch("in/out/a.pdf/a_Rep1.pdf");
    std::ofstream(m_folder / "in/out/a.pdf/repair-report.json") << "{}";
    Touch("in/old results/b.pdf/b.pdf");
    // A repair-report.json marks the b.pdf folder as the program's own output, yet c.pdf next to
    // it is still an input.
    std::ofstream(m_folder / "in/old results/b.pdf/repair-report.json") << "{}";
    const fs::path c = Touch("in/old results/c.pdf");
    ASSERT_EQ(::mkfifo((m_folder / "in/pipe.pdf").c_str(), 0600), 0);

    // A folder beneath whose files' paths are longer than the system takes.
    fs::path deep = m_folder / "in";
    const std::string longName(200, 'd');
    // Adds 200-byte folders until the path reaches PathLimit, stopping early if the path can no
    // longer be opened.
    while (deep.native().size() < PathLimit())
    {
        // Made one level at a time relative to its parent: the whole path is too long for mkdir.
        const int parent = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
        if (parent < 0)
            break;
        ASSERT_EQ(::mkdirat(parent, longName.c_str(), 0700), 0);
        ::close(parent);
        deep /= longName;
    }

    InputListOptions options;
    options.arguments = {m_folder / "in"};
    options.recursive = true;
    options.targetFolder = m_folder / "in/out";
    const InputList list = MakeInputList(options);
    ASSERT_TRUE(list.error.empty()) << list.error;
    // Only a and c are taken, in this order.
    EXPECT_EQ(list.files, (std::vector<fs::path>{a, c}));
    EXPECT_EQ(list.ownFolders,
              (std::vector<fs::path>{m_folder / "in/old results/b.pdf", m_folder / "in/out"}));
    // Exactly two problems: the pipe, then the deep folder, named as PathTooLong instead of being
    // skipped in silence.
    ASSERT_EQ(list.problems.size(), 2u);
    EXPECT_EQ(list.problems[0].kind, InputProblemKind::NotRegularFile);
    EXPECT_EQ(list.problems[0].path, m_folder / "in/pipe.pdf");
    EXPECT_EQ(list.problems[1].kind, InputProblemKind::PathTooLong);

    // Without rights on a folder (root has them everywhere).
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder rights do not apply to root";
    fs::permissions(m_folder / "in/old results", fs::perms::none);
    const InputList blind = MakeInputList(options);
    // Rights are restored before any assertion can end the test, so TearDown can still remove the
    // folder.
    fs::permissions(m_folder / "in/old results", fs::perms::owner_all);
    ASSERT_GE(blind.problems.size(), 1u);
    // The test expects the unreadable folder to be the first problem, named by its own path.
    EXPECT_EQ(blind.problems[0].kind, InputProblemKind::UnreadableFolder);
    EXPECT_EQ(blind.problems[0].path, m_folder / "in/old results");
}

} // namespace
