/*
 * Reads numbers and object headers straight from raw PDF bytes, with no parser. IntegerAfter finds
 * a dictionary key's direct integer value. ObjectNumberAt walks back from an " obj" over two runs
 * of digits, and DirectObjects and EnclosingObject use it to index every definition or to find the
 * one around a position.
 */
#include "RawPdfText.h"

#include <charconv>

bool IsPdfWhite(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsPdfDigit(char c)
{
    return c >= '0' && c <= '9';
}

long long IntegerAfter(std::string_view dictionary, std::string_view key)
{
    std::size_t at = dictionary.find(key);
    // The key must end there: /N is not /Names.
    while (at != std::string_view::npos && at + key.size() < dictionary.size() &&
           !IsPdfWhite(dictionary[at + key.size()]))
        at = dictionary.find(key, at + 1);
    // The key is absent, or it ends the text with no room for a value.
    if (at == std::string_view::npos || at + key.size() >= dictionary.size())
        return -1;
    at += key.size();
    while (at < dictionary.size() && IsPdfWhite(dictionary[at]))
        ++at;
    const char* const end = dictionary.data() + dictionary.size();
    long long value = -1;
    // from_chars takes a leading minus but not a plus, so negative values are rejected by the
    // check below.
    const auto [next, error] = std::from_chars(dictionary.data() + at, end, value);
    if (error != std::errc() || value < 0)
        return -1;
    // "N G R": a generation number and R follow.
    const char* cursor = next;
    while (cursor < end && IsPdfWhite(*cursor))
        ++cursor;
    const char* const generation = cursor;
    while (cursor < end && IsPdfDigit(*cursor))
        ++cursor;
    // "/Length 12 0 R" reaches the R and gives -1, while "/Length 12 0" or "/Length 12" gives 12.
    if (cursor > generation && cursor < end && IsPdfWhite(*cursor))
    {
        while (cursor < end && IsPdfWhite(*cursor))
            ++cursor;
        if (cursor < end && *cursor == 'R')
            return -1;
    }
    return value;
}

namespace
{

// The object number of the "N G obj" whose " obj" starts at `at`; -1 when the words before it are not
// two numbers. `start` gets where N begins.
long long ObjectNumberAt(std::string_view file, std::size_t at, std::size_t& start)
{
    std::size_t cursor = at;
    const auto digitsBefore = [&]
    {
        const std::size_t end = cursor;
        while (cursor > 0 && IsPdfDigit(file[cursor - 1]))
            --cursor;
        return cursor < end;
    };
    // Exactly one space must sit between number and generation. In "7 0 obj" the walk passes "0",
    // the space, then "7".
    if (!digitsBefore() || cursor == 0 || file[cursor - 1] != ' ')
        return -1;
    --cursor;
    const std::size_t numberEnd = cursor;
    if (!digitsBefore())
        return -1;
    long long number = -1;
    // A number too large for long long leaves `number` at -1, which callers drop.
    std::from_chars(file.data() + cursor, file.data() + numberEnd, number);
    start = cursor;
    return number;
}

} // namespace

std::map<long long, std::size_t> DirectObjects(std::string_view file)
{
    std::map<long long, std::size_t> numbers;
    // Later definitions overwrite earlier ones, so each number keeps its last position.
    for (std::size_t at = file.find(" obj"); at != std::string_view::npos; at = file.find(" obj", at + 4))
    {
        std::size_t start = 0;
        if (const long long number = ObjectNumberAt(file, at, start); number >= 0)
            numbers[number] = start;
    }
    return numbers;
}

long long EnclosingObject(std::string_view file, std::size_t position, std::size_t reach)
{
    // With position 5000 and reach 1000, headers whose " obj" lies before 4000 are not looked at.
    const std::size_t floor = position > reach ? position - reach : 0;
    std::size_t at = file.rfind(" obj", position);
    while (at != std::string_view::npos && at >= floor)
    {
        std::size_t start = 0;
        const long long number = ObjectNumberAt(file, at, start);
        if (number >= 0)
        {
            const std::size_t closed = file.find("endobj", at);
            // Only the nearest valid header counts; if its endobj closes before `position`, no
            // earlier header is tried.
            return closed != std::string_view::npos && closed < position ? -1 : number;
        }
        // Stops the at - 1 below from wrapping round.
        if (at == 0)
            break;
        at = file.rfind(" obj", at - 1);
    }
    return -1;
}
