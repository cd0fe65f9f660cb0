/*
 * Tests conversion between std::filesystem::path and wide text. PathFromWide writes UTF-8 bytes,
 * and WideFromPath decodes UTF-8 while mapping each undecodable byte 0xNN to the wide unit 0xDCNN,
 * so a round trip gives back the same bytes. DisplayText and DisplayUtf8 show each such byte as
 * the escape "\xNN". Other surrogates and values above U+10FFFF become U+FFFD. The last test
 * creates real files in a temporary folder to show the round-tripped name opens the file it came
 * from.
 */
#include "WidePath.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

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
        // U+FFFD decodes back to itself rather than the original unit, so those cases skip the
        // reverse check.
        if (c.bytes != "\xEF\xBF\xBD")
        {
            EXPECT_EQ(WideFromPath(std::filesystem::path(c.bytes)), c.wide);
        }
    }
}

// A name that is not UTF-8 must reach the disk as the same bytes, or another file is opened.
TEST(WidePath, BytesThatAreNotUtf8SurviveTheWayThroughWideText)
{
    const struct
    {
        const char* name;
        std::string bytes;
        std::wstring wide;
        std::wstring shown;
    } cases[] = {
        {"latin-1 name", "bad\xff.pdf", L"bad\xDCFF.pdf", L"bad\\xff.pdf"},
        {"stray continuation byte", "a\x80z", L"a\xDC80z", L"a\\x80z"},
        {"cut-off sequence at the end", "a\xE2\x82", L"a\xDCE2\xDC82", L"a\\xe2\\x82"},
        {"overlong slash", "\xC0\xAF", L"\xDCC0\xDCAF", L"\\xc0\\xaf"},
        {"encoded surrogate", "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80", L"\\xed\\xa0\\x80"},
        {"beyond unicode", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80", L"\\xf4\\x90\\x80\\x80"},
        {"valid beside invalid", "r\xC3\xA9sum\xE9", L"r\u00e9sum\xDCE9", L"r\u00e9sum\\xe9"},
        {"folder and name", "/tmp/\xFE/\xFF.pdf", L"/tmp/\xDCFE/\xDCFF.pdf", L"/tmp/\\xfe/\\xff.pdf"},
        {"valid only", "caf\xC3\xA9.pdf", L"caf\u00e9.pdf", L"caf\u00e9.pdf"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path(c.bytes);
        EXPECT_EQ(WideFromPath(path), c.wide);
        EXPECT_EQ(PathFromWide(WideFromPath(path)).native(), c.bytes);
        EXPECT_EQ(DisplayText(path), c.shown);
        // DisplayUtf8 of the wide form equals the UTF-8 of the shown text, so both display paths
        // produce the same escapes.
        EXPECT_EQ(DisplayUtf8(c.wide), PathFromWide(c.shown).native());
    }
}

TEST(WidePath, EveryByteSequenceComesBackUnchanged)
{
    std::string all;
    // Pairs every lead byte from 0 to 255 with continuation bytes, an ASCII letter and a two-byte
    // lead. The result is 1024 pairs covering valid, cut-off and stray sequences.
    for (int lead = 0; lead < 256; ++lead)
        for (const char next : {'\x80', '\xBF', 'a', '\xC3'})
        {
            all += static_cast<char>(lead);
            all += next;
        }
    EXPECT_EQ(PathFromWide(WideFromPath(std::filesystem::path(all))).native(), all);
    // Dropping the first byte shifts every pair by one, so each byte is also tested in the
    // follower position.
    EXPECT_EQ(PathFromWide(WideFromPath(std::filesystem::path(all.substr(1)))).native(), all.substr(1));
}

// Shown text is always valid UTF-8: other lone surrogates still become U+FFFD.
TEST(WidePath, DisplayUtf8IsAlwaysUtf8)
{
    const std::wstring text =
        std::wstring(L"a") + static_cast<wchar_t>(0xD800) + static_cast<wchar_t>(0xDCFF);
    // 0xD800 lies outside the 0xDC80 to 0xDCFF escape range and becomes U+FFFD, while 0xDCFF is
    // shown as "\xff".
    EXPECT_EQ(DisplayUtf8(text), "a\xEF\xBF\xBD\\xff");
}

// The fault this guards against: a file named bad\xff.pdf was read as bad\xef\xbf\xbd.pdf.
TEST(WidePath, FileNamedWithAnInvalidByteIsTheOneOpened)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-widepath-XXXXXX").native();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the folder it created.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder(pattern);
    const auto write = [](const std::filesystem::path& path, const std::string& text)
    { std::ofstream(path, std::ios::binary) << text; };
    write(folder / "bad\xff.pdf", "the real one");
    // This neighbour's name holds U+FFFD's UTF-8 bytes where the other name has 0xFF, so a lossy
    // conversion would open this file instead.
    write(folder / "bad\xEF\xBF\xBD.pdf", "a different file");

    std::vector<std::wstring> listed;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        listed.push_back(WideFromPath(entry.path()));
    const auto real = std::find_if(listed.begin(), listed.end(),
                                   [](const std::wstring& name) { return name.ends_with(L"bad\xDCFF.pdf"); });
    ASSERT_NE(real, listed.end());
    std::ifstream in(PathFromWide(*real), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(content, "the real one");
    // The folder part is shown through WideFromPath and only the invalid byte appears as an
    // escape.
    EXPECT_EQ(DisplayText(*real), WideFromPath(folder) + L"/bad\\xff.pdf");
    std::filesystem::remove_all(folder);
}
