#include "InputList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class InputListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sorvane-inputs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path Touch(const std::string& relative)
    {
        const fs::path path = m_folder / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "%PDF-1.4\n";
        return path;
    }

    fs::path m_folder;
};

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
    std::istringstream none;
    for (std::size_t k = 0; k < 3; ++k)
    {
        InputListOptions options;
        options.arguments = all;
        options.shard = InputShard{k, 3};
        const InputList part = MakeInputList(options, none);
        ASSERT_TRUE(part.error.empty()) << part.error;
        // Position in the sorted list, not in the given one: every machine cuts the same way.
        ASSERT_FALSE(part.files.empty());
        EXPECT_EQ(part.files.front(), m_folder / ("f" + std::to_string(k) + ".pdf"));
        seen.insert(part.files.begin(), part.files.end());
    }
    EXPECT_EQ(seen, std::multiset<fs::path>(all.begin(), all.end()));
}

TEST_F(InputListTest, ListFileKeepsOddNamesByteForByte)
{
    const std::vector<std::string> names = {"with space.pdf", "new\nline.pdf", "caf\xc3\xa9.pdf",
                                            "bad\xff.pdf"};
    std::string nulSeparated;
    for (const std::string& name : names)
        nulSeparated += (m_folder / name).string() + '\0';
    std::istringstream standardInput(nulSeparated);
    InputListOptions options;
    options.filesFrom = "-";
    options.nulSeparated = true;
    const InputList list = MakeInputList(options, standardInput);
    ASSERT_EQ(list.files.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(list.files[i].string(), (m_folder / names[i]).string());

    // Lines: a file on disk, empty lines skipped, arguments before the list's entries.
    const fs::path listFile = m_folder / "list.txt";
    std::ofstream(listFile) << (m_folder / "a b.pdf").string() << "\n\n"
                            << (m_folder / "c.pdf").string() << "\n";
    InputListOptions lines;
    lines.arguments = {m_folder / "first.pdf"};
    lines.filesFrom = listFile;
    std::istringstream none;
    const InputList fromFile = MakeInputList(lines, none);
    EXPECT_EQ(fromFile.files,
              (std::vector<fs::path>{m_folder / "first.pdf", m_folder / "a b.pdf", m_folder / "c.pdf"}));

    lines.filesFrom = m_folder / "missing.txt";
    EXPECT_FALSE(MakeInputList(lines, none).error.empty());
}

TEST_F(InputListTest, FoldersAreWalkedOnlyWithRecursiveAndLinksAreNotFollowed)
{
    const fs::path a = Touch("docs/a.pdf");
    const fs::path b = Touch("docs/deeper/B.PDF");
    Touch("docs/notes.txt");
    const fs::path outside = Touch("elsewhere/c.pdf");
    fs::create_directory_symlink(m_folder / "elsewhere", m_folder / "docs/link");
    fs::create_symlink(outside, m_folder / "docs/linked.pdf");

    std::istringstream none;
    InputListOptions options;
    options.arguments = {m_folder / "docs"};
    EXPECT_NE(MakeInputList(options, none).error.find("-r"), std::string::npos);

    options.recursive = true;
    const InputList list = MakeInputList(options, none);
    ASSERT_TRUE(list.error.empty()) << list.error;
    EXPECT_EQ(std::set<fs::path>(list.files.begin(), list.files.end()), (std::set<fs::path>{a, b}));
}

} // namespace
