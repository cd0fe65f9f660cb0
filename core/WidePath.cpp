/*
 * Converts between wide texts and UTF-8 byte paths so that any byte sequence survives the round
 * trip. WideFromPath decodes UTF-8 and turns each byte that starts no valid sequence into a unit
 * in U+DC80..U+DCFF. PathFromWide writes such units back as the raw byte and encodes everything
 * else through AppendUtf8. DisplayText shows those units as hex, and DisplayUtf8 chains these
 * steps so that its output holds no raw bytes.
 */
#include "WidePath.h"

#include <cstdint>
#include <type_traits>

namespace
{
constexpr char32_t kReplacement = 0xFFFD;
// Bytes that are not UTF-8 travel as U+DC80..U+DCFF (an ASCII byte is always valid on its own).
constexpr char32_t kEscapeFirst = 0xDC80;
constexpr char32_t kEscapeLast = 0xDCFF;

bool IsEscapedByte(char32_t c)
{
    return c >= kEscapeFirst && c <= kEscapeLast;
}

char32_t CodeUnit(wchar_t unit)
{
    // Going through the unsigned type keeps a signed 32-bit unit from sign-extending; a negative
    // unit becomes a value above U+10FFFF, which AppendUtf8 replaces.
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit));
}

void AppendUtf8(std::string& out, char32_t c)
{
    // Surrogates and values past U+10FFFF have no UTF-8 form. Example: U+00E9 takes the two-byte
    // branch, where 0xE9 >> 6 = 3 gives 0xC3 and 0xE9 & 0x3F = 0x29 gives 0xA9.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = kReplacement;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

std::filesystem::path PathFromWide(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = CodeUnit(text[i]);
        if (IsEscapedByte(c))
        {
            bytes += static_cast<char>(c & 0xFF);
            continue;
        }
        // A 16-bit wchar_t carries characters above U+FFFF as surrogate pairs.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
        {
            const char32_t low = CodeUnit(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(bytes, c);
    }
    return std::filesystem::path(bytes);
}

std::wstring WideFromPath(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    std::wstring text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        char32_t c = extra == 0   ? lead
                     : extra == 1 ? (lead & 0x1F)
                     : extra == 2 ? (lead & 0x0F)
                                  : (lead & 0x07);
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // text is escaped byte by byte.
        bool valid = extra >= 0 && i + extra < bytes.size();
        for (int k = 1; valid && k <= extra; ++k)
        {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and out-of-range values are not UTF-8 either.
        static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // Example: C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is rejected as
        // overlong.
        if (valid && (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid)
        {
            // Only the lead byte is escaped, and the scan resumes at the next byte, so each
            // following byte is examined on its own. An ASCII byte always decodes, so lead is 0x80
            // or more here.
            text += static_cast<wchar_t>(0xDC00 | lead);
            ++i;
            continue;
        }
        if (sizeof(wchar_t) == 2 && c >= 0x10000)
        {
            text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            text += static_cast<wchar_t>(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return text;
}

std::wstring DisplayText(const std::wstring& text)
{
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring shown;
    shown.reserve(text.size());
    for (const wchar_t unit : text)
    {
        const char32_t c = CodeUnit(unit);
        if (!IsEscapedByte(c))
        {
            shown += unit;
            continue;
        }
        shown += L"\\x";
        shown += kDigits[(c >> 4) & 0xF];
        shown += kDigits[c & 0xF];
    }
    return shown;
}

std::wstring DisplayText(const std::filesystem::path& path)
{
    return DisplayText(WideFromPath(path));
}

std::string DisplayUtf8(const std::wstring& text)
{
    // DisplayText has already replaced every escape unit, so PathFromWide meets none, and any
    // other lone surrogate becomes U+FFFD.
    return PathFromWide(DisplayText(text)).native();
}

std::string DisplayUtf8(std::string_view bytes)
{
    return DisplayUtf8(WideFromPath(std::filesystem::path(std::string(bytes))));
}
