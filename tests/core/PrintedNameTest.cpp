#include "PrintedName.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// A name printed to a terminal can neither start a line of its own nor send the terminal a command.
TEST(PrintedName, ControlCharactersAndForeignBytesAreEscaped)
{
    const struct
    {
        const char* name;
        std::string bytes; // the name on disk
        std::string printed;
    } cases[] = {
        {"plain", "/in/Invoice 2024.pdf", "/in/Invoice 2024.pdf"},
        {"accents stay", "r\xC3\xA9sum\xC3\xA9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"forged line", "a.pdf\nDone: /srv/fake.pdf -> x", "a.pdf\\x0aDone: /srv/fake.pdf -> x"},
        {"escape sequence", "\x1b]0;owned\x07.pdf", "\\x1b]0;owned\\x07.pdf"},
        {"carriage return", "good.pdf\rbad.pdf", "good.pdf\\x0dbad.pdf"},
        {"delete", "a\x7f.pdf", "a\\x7f.pdf"},
        {"tab", "a\tb.pdf", "a\\x09b.pdf"},
        {"C1 control as UTF-8",
         "a\xC2\x9B"
         "31m.pdf",
         "a\\u009b31m.pdf"},
        {"line separator",
         "a\xE2\x80\xA8"
         "b.pdf",
         "a\\u2028b.pdf"},
        {"right-to-left override",
         "\xE2\x80\xAE"
         "fdp.exe",
         "\\u202efdp.exe"},
        {"byte that is not UTF-8", "caf\xE9.pdf", "caf\\xe9.pdf"},
        {"lone C1 byte", "a\x9b.pdf", "a\\x9b.pdf"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The path is built from the raw bytes, so the name is passed exactly as it would lie on
        // disk.
        EXPECT_EQ(PrintableUtf8(std::filesystem::path(c.bytes)), c.printed);
    }
}

TEST(PrintedName, EveryByteGivesPrintableUtf8)
{
    // Every single-byte name except '/', the path separator, must print with no byte below 0x20
    // and no 0x7F.
    for (int byte = 0; byte < 256; ++byte)
    {
        if (byte == '/')
            continue;
        const std::string printed =
            PrintableUtf8(std::filesystem::path(std::string(1, static_cast<char>(byte))));
        for (const char c : printed)
        {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << byte;
        }
    }
}
