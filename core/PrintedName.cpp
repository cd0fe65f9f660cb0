/*
 * Escapes text for display in two passes: DisplayText first escapes the bytes that are not UTF-8,
 * then every character IsControl names becomes a hex escape. PrintableUtf8 turns the result back
 * into bytes through the path type.
 */
#include "PrintedName.h"

#include "WidePath.h"

#include <type_traits>

namespace
{

char32_t CodeUnit(wchar_t unit)
{
    // Going through the unsigned type keeps a negative wchar_t from sign-extending into a huge
    // code point.
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit));
}

// Characters that move the cursor, end a line, ring, or turn the direction of what follows.
bool IsControl(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

void AppendHex(std::wstring& out, char32_t value, int digits)
{
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

} // namespace

std::wstring PrintableText(const std::wstring& text)
{
    const std::wstring shown = DisplayText(text); // bytes that are not UTF-8 first: "\xff"
    std::wstring printable;
    printable.reserve(shown.size());
    for (const wchar_t unit : shown)
    {
        const char32_t c = CodeUnit(unit);
        if (!IsControl(c))
            printable += unit;
        else if (c < 0x80)
        {
            printable += L"\\x";
            AppendHex(printable, c, 2);
        }
        else
        {
            printable += L"\\u";
            AppendHex(printable, c, 4);
        }
    }
    return printable;
}

std::string PrintableUtf8(const std::wstring& text)
{
    return PathFromWide(PrintableText(text)).native();
}

std::string PrintableUtf8(const std::filesystem::path& path)
{
    return PrintableUtf8(WideFromPath(path));
}
