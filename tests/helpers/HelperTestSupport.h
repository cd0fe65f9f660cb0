#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A fresh folder per test, removed afterwards; what a test leaves in it is what a helper wrote.
class ScratchFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const;
    std::set<std::string> Entries() const; // names directly inside the folder, hidden ones too

    std::filesystem::path m_folder;
};

// The PNG files of a page-image folder in name order; empty when the folder is missing. Fails the
// test when the folder holds anything that is not a PNG.
std::vector<std::string> PageImages(const std::filesystem::path& folder);
