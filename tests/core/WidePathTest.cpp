#include "WidePath.h"

#include <gtest/gtest.h>

// Names reach the writer as wide texts and the disk as UTF-8, whatever the process locale.
TEST(WidePath, WideTextsBecomeUtf8Bytes)
{
    const struct
    {
        const char* name;
        std::wstring wide;
        std::string bytes;
    } cases[] = {
        {"ascii", L"/tmp/a b.png", "/tmp/a b.png"},
        {"two-byte", L"r\u00e9sum\u00e9", "r\xC3\xA9sum\xC3\xA9"},
        {"three-byte", L"\u20AC", "\xE2\x82\xAC"},
        {"four-byte", L"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD"},
        {"beyond unicode", std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathFromWide(c.wide).native(), c.bytes);
        if (c.bytes != "\xEF\xBF\xBD")
        {
            EXPECT_EQ(WideFromPath(std::filesystem::path(c.bytes)), c.wide);
        }
    }
}

TEST(WidePath, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    const struct
    {
        const char* name;
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"stray continuation byte", "a\x80z", L"a\uFFFDz"},
        {"cut-off sequence at the end", "a\xE2\x82", L"a\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"latin-1 name", "caf\xE9.png", L"caf\uFFFD.png"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideFromPath(std::filesystem::path(c.bytes)), c.wide);
    }
}
