/*
 * Checks three small utilities. GUID text must match the registry form and not repeat over 1000
 * calls. File-system type numbers must be classified as optical or network, and file-system info
 * must be read. Cross-reference offsets must be written as ten digits.
 */
#include "FileSystemInfo.h"
#include "PdfText.h"
#include "RandomName.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(RandomNameTest, GuidTextHasTheRegistryFormAndDoesNotRepeat)
{
    // The pattern requires upper-case hex inside braces, the digit 4 at the start of the third
    // group, and 8, 9, A or B at the start of the fourth.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string guid = NewGuidText();
        ASSERT_TRUE(std::regex_match(guid, form)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(FileSystemInfoTest, ClassifiesByTypeAndReadsWhatExists)
{
    struct Case
    {
        unsigned long type;
        bool optical, network;
    };
    // Each type number is paired with the expected optical and network answers; the last two must
    // count as neither.
    const Case cases[] = {{0x9660, true, false},     {0x15013346, true, false}, {0x6969, false, true},
                          {0xFF534D42, false, true}, {0xEF53, false, false},    {0x01021994, false, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsOpticalFileSystem(c.type), c.optical) << std::hex << c.type;
        EXPECT_EQ(IsNetworkFileSystem(c.type), c.network) << std::hex << c.type;
    }
    EXPECT_TRUE(ReadFileSystemInfo("/").known);
    EXPECT_FALSE(ReadFileSystemInfo("/no/such/folder/here").known);
}

TEST(PdfTextTest, XrefOffsetsAreTenDigitsAndNeverCut)
{
    EXPECT_EQ(XrefOffset(0), "0000000000");
    EXPECT_EQ(XrefOffset(1234), "0000001234");
    EXPECT_EQ(XrefOffset(9999999999ULL), "9999999999");
    // An offset longer than ten digits is printed in full rather than cut down to ten.
    EXPECT_EQ(XrefOffset(12345678901ULL), "12345678901");
}
