/*
 * Gives each test its own folder, made by mkdtemp under the system temporary directory in SetUp
 * and removed with all its contents in TearDown. Write and Entries put files in it and list it,
 * and PageImages returns a folder's file names in sorted order after checking each file starts
 * with the PNG signature.
 */
#include "HelperTestSupport.h"

#include <cstdlib>

#include "PdfFixtures.h"

namespace fs = std::filesystem;

void ScratchFolderTest::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "sorvane-helpers-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so pattern then holds the real folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
}

void ScratchFolderTest::TearDown()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during teardown.
    fs::remove_all(m_folder, ignored);
}

fs::path ScratchFolderTest::Write(const std::string& name, const std::string& bytes) const
{
    const fs::path path = m_folder / name;
    fixtures::WriteFile(path, bytes);
    return path;
}

std::set<std::string> ScratchFolderTest::Entries() const
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> PageImages(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    // With the error_code overload, a missing folder yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, error))
    {
        EXPECT_EQ(fixtures::ReadFile(entry.path()).substr(0, 8), "\x89PNG\r\n\x1a\n") << entry.path();
        names.insert(entry.path().filename().string());
    }
    return {names.begin(), names.end()};
}
