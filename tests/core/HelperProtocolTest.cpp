/*
 * Checks the line formats that helper processes print for page progress, damaged pages and page
 * origins, by writing lines and parsing them back. Parsing is strict: the words must be exact and
 * lowercase, fields are separated by single spaces, and numbers must be positive with no sign. No
 * trailing space or line feed is allowed, but one trailing carriage return is accepted. Each
 * parser also refuses the other kinds of line.
 */
#include "HelperProtocol.h"

#include <gtest/gtest.h>

using helper_protocol::PageProgress;
using helper_protocol::PageProgressLine;
using helper_protocol::ParsePageProgressLine;

TEST(HelperProtocol, ProgressLinesReadBackAsWritten)
{
    // The 100000 case checks that numbers longer than five digits survive the round trip.
    for (const auto& [page, count] : {std::pair{1, 1}, {7, 12}, {100000, 100000}})
    {
        const std::string line = PageProgressLine(page, count);
        const auto progress = ParsePageProgressLine(line);
        ASSERT_TRUE(progress.has_value()) << line;
        EXPECT_EQ(progress->page, page);
        EXPECT_EQ(progress->pageCount, count);
    }
    EXPECT_EQ(PageProgressLine(3, 10), "page 3 of 10");
}

TEST(HelperProtocol, OtherLinesAreNoProgress)
{
    // Refused forms: a missing part, a trailing space or text, doubled spaces, a capital letter,
    // zero, a page beyond its count ("page 4 of 3"), a sign, a number too large, a trailing line
    // feed and a prefix before "page".
    const char* const lines[] = {
        "",
        "page 3 of",
        "page 3 of 10 ",
        "page  3 of 10",
        "Page 3 of 10",
        "page 0 of 3",
        "page 4 of 3",
        "page 1 of 0",
        "page -1 of 3",
        "page 3 of 10x",
        "page 99999999999 of 3",
        "page +3 of 10",
        "page 3 of 10\n",
        "patchkin: page 3 of 10",
    };
    for (const char* line : lines)
        EXPECT_FALSE(ParsePageProgressLine(line).has_value()) << '"' << line << '"';
    // Only a carriage return may trail, so output ending in CR LF that was split on line feeds
    // still parses.
    EXPECT_TRUE(ParsePageProgressLine("page 3 of 10\r").has_value()); // a line ended CR LF
}

TEST(HelperProtocol, DamagedPageLinesNameOnePage)
{
    using helper_protocol::DamagedPageLine;
    using helper_protocol::ParseDamagedPageLine;
    EXPECT_EQ(DamagedPageLine(4), "damaged page 4");
    // Each page number, up to 100000, must come back unchanged from its own line.
    for (int page : {1, 4, 100000})
        EXPECT_EQ(ParseDamagedPageLine(DamagedPageLine(page)), page);
    EXPECT_EQ(ParseDamagedPageLine("damaged page 2\r"), 2); // a line ended CR LF

    const char* const others[] = {
        "",
        "damaged page",
        "damaged page ",
        "damaged page 0",
        "damaged page -2",
        "damaged page +2",
        "damaged page 2 ",
        "damaged page 2x",
        "damaged page  2",
        "damaged page 99999999999",
        "Damaged page 2",
        "page 2 of 3",
        "damaged page 2\n",
    };
    for (const char* line : others)
        EXPECT_FALSE(ParseDamagedPageLine(line).has_value()) << '"' << line << '"';
}

TEST(HelperProtocol, PageOriginLinesNameAPageAndItsObject)
{
    using helper_protocol::PageOriginLine;
    using helper_protocol::ParsePageOriginLine;
    EXPECT_EQ(PageOriginLine(2, 17), "page origin 2 17");
    struct Case
    {
        const char* line;
        int page; // 0: refused
        std::uint32_t object;
    };
    // A page of 0 marks a line that must be refused. The object number may reach 2147483647, but
    // 2147483648 is refused, and object 0 is refused just as page 0 is.
    const Case cases[] = {
        {"page origin 1 3", 1, 3},
        {"page origin 100000 2147483647", 100000, 2147483647u},
        {"page origin 4 9\r", 4, 9}, // a line ended CR LF
        {"", 0, 0},
        {"page origin 1", 0, 0},
        {"page origin 1 ", 0, 0},
        {"page origin  1 3", 0, 0},
        {"page origin 1  3", 0, 0},
        {"page origin 0 3", 0, 0},
        {"page origin 1 0", 0, 0},
        {"page origin -1 3", 0, 0},
        {"page origin 1 +3", 0, 0},
        {"page origin 1 3 ", 0, 0},
        {"page origin 1 3x", 0, 0},
        {"page origin 1 2147483648", 0, 0},
        {"page origin 1 3\n", 0, 0},
        {"Page origin 1 3", 0, 0},
        {"page 1 of 3", 0, 0},
        {"damaged page 1", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const auto origin = ParsePageOriginLine(c.line);
        ASSERT_EQ(origin.has_value(), c.page != 0);
        if (origin)
        {
            EXPECT_EQ(origin->page, c.page);
            EXPECT_EQ(origin->object, c.object);
            // Writing the parsed values back and parsing the result again must give the same
            // object number.
            EXPECT_EQ(ParsePageOriginLine(PageOriginLine(c.page, c.object))->object, c.object);
        }
    }
    // Progress and damage lines do not take an origin line for theirs.
    EXPECT_FALSE(ParsePageProgressLine("page origin 1 3").has_value());
    EXPECT_FALSE(helper_protocol::ParseDamagedPageLine("page origin 1 3").has_value());
}
