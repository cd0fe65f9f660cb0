#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Byte classes and numbers as the engine reads them from raw source bytes. Nothing here allocates or
// throws; every read stays inside the view or the count it is given.

// Object numbers above this are not PDF object numbers; objects carrying one are skipped.
inline constexpr std::int64_t kMaxObjectNumber = 8'388'607;

inline bool IsObjectNumber(std::int64_t value)
{
    return value >= 0 && value <= kMaxObjectNumber;
}

// White-space as PDF defines it, the zero byte included.
inline bool IsPdfSpace(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A byte that ends a name or a keyword.
inline bool IsPdfSpaceOrDelimiter(unsigned char c)
{
    switch (c)
    {
    case 0:
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

// White-space as the C library defines it.
inline bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal number the way the C library does (white-space, sign, digits), saturating far above
// any object number so that hostile digit runs stay recognisably invalid.
inline std::int64_t ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 40);
    return negative ? -value : value;
}

// The bytes up to the first zero byte, as the engine's text rules see them.
inline std::string_view TextUpToZero(const void* bytes, std::size_t count)
{
    const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, count));
    const auto* text = static_cast<const char*>(bytes);
    return {text, zero != nullptr ? static_cast<std::size_t>(zero - text) : count};
}
