#include "ObjectStreamSalvage.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "InflateSalvage.h"

namespace
{

constexpr std::string_view kTypeName = "/ObjStm";
constexpr std::string_view kCutTypeName = "/ObjCut"; // same length: no offset moves
constexpr std::size_t kLongestDictionary = 4096;
constexpr long long kLargestObjectNumber = 8388607;

bool IsWhite(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The integer after `key` in a dictionary's text; -1 when absent, negative, or a reference (an
// object the cut file may not hold any more).
long long IntegerAfter(std::string_view dictionary, std::string_view key)
{
    std::size_t at = dictionary.find(key);
    if (at == std::string_view::npos || at + key.size() >= dictionary.size() ||
        !IsWhite(dictionary[at + key.size()]))
        return -1;
    at += key.size();
    while (at < dictionary.size() && IsWhite(dictionary[at]))
        ++at;
    const char* const end = dictionary.data() + dictionary.size();
    long long value = -1;
    const auto [next, error] = std::from_chars(dictionary.data() + at, end, value);
    if (error != std::errc() || value < 0)
        return -1;
    // "N G R": a generation number and R follow.
    const char* cursor = next;
    while (cursor < end && IsWhite(*cursor))
        ++cursor;
    const char* const generation = cursor;
    while (cursor < end && IsDigit(*cursor))
        ++cursor;
    if (cursor > generation && cursor < end && IsWhite(*cursor))
    {
        while (cursor < end && IsWhite(*cursor))
            ++cursor;
        if (cursor < end && *cursor == 'R')
            return -1;
    }
    return value;
}

struct ObjectStreamText
{
    std::string_view dictionary; // from the type name back to the object's start and on to "stream"
    std::string_view data;       // raw stream data up to endstream or the end of the file
};

bool LocateStream(std::string_view file, std::size_t typeAt, ObjectStreamText& text)
{
    const std::size_t searchFrom = typeAt > kLongestDictionary ? typeAt - kLongestDictionary : 0;
    const std::size_t objectAt = file.rfind(" obj", typeAt);
    const std::size_t streamAt = file.find("stream", typeAt);
    if (objectAt == std::string_view::npos || objectAt < searchFrom || streamAt == std::string_view::npos ||
        streamAt - typeAt > kLongestDictionary)
        return false;
    std::size_t dataAt = streamAt + 6;
    if (dataAt < file.size() && file[dataAt] == '\r')
        ++dataAt;
    if (dataAt < file.size() && file[dataAt] == '\n')
        ++dataAt;
    const std::size_t end = file.find("endstream", dataAt);
    text.dictionary = file.substr(objectAt, streamAt - objectAt);
    text.data = file.substr(dataAt, end == std::string_view::npos ? std::string_view::npos : end - dataAt);
    return true;
}

// The stream's data when it is FlateDecode without predictors or unfiltered; other filters are skipped.
bool DecodeWhatIsLeft(const ObjectStreamText& text, std::size_t budget, InflatedData& decoded)
{
    const std::string_view dictionary = text.dictionary;
    if (dictionary.find("/DecodeParms") != std::string_view::npos)
        return false;
    const std::size_t filter = dictionary.find("/Filter");
    if (filter == std::string_view::npos)
    {
        decoded = {std::string(text.data), false, false};
        return true;
    }
    const std::size_t flate = dictionary.find("/FlateDecode", filter);
    if (flate == std::string_view::npos || dictionary.find('/', filter + 1) != flate)
        return false;
    decoded = InflateWhatIsLeft(text.data, budget);
    return true;
}

struct Member
{
    long long number;
    long long offset;
};

std::vector<Member> ReadHeader(std::string_view header, long long count)
{
    std::vector<Member> members;
    const char* at = header.data();
    const char* end = header.data() + header.size();
    while (static_cast<long long>(members.size()) < count)
    {
        Member member{};
        for (long long* value : {&member.number, &member.offset})
        {
            while (at < end && IsWhite(*at))
                ++at;
            const auto [next, error] = std::from_chars(at, end, *value);
            if (error != std::errc() || next == end) // the last number may be cut short
                return members;
            at = next;
        }
        if (member.number <= 0 || member.number > kLargestObjectNumber || member.offset < 0 ||
            (!members.empty() && member.offset < members.back().offset))
            return members;
        members.push_back(member);
    }
    return members;
}

// Object numbers that the file defines directly ("N G obj" with N at a line's start or after white).
std::set<long long> DirectObjects(std::string_view file)
{
    std::set<long long> numbers;
    for (std::size_t at = file.find(" obj"); at != std::string_view::npos; at = file.find(" obj", at + 4))
    {
        std::size_t cursor = at;
        const auto digitsBefore = [&]
        {
            const std::size_t end = cursor;
            while (cursor > 0 && IsDigit(file[cursor - 1]))
                --cursor;
            return cursor < end;
        };
        if (!digitsBefore() || cursor == 0 || file[cursor - 1] != ' ')
            continue;
        --cursor;
        const std::size_t numberEnd = cursor;
        if (!digitsBefore())
            continue;
        long long number = 0;
        std::from_chars(file.data() + cursor, file.data() + numberEnd, number);
        numbers.insert(number);
    }
    return numbers;
}

} // namespace

CutObjectStreams FindCutObjectStreams(std::string_view file, std::size_t inflateBudget)
{
    CutObjectStreams found;
    std::map<long long, std::string> taken; // a later stream's copy wins, as in an update
    for (std::size_t typeAt = file.find(kTypeName); typeAt != std::string_view::npos;
         typeAt = file.find(kTypeName, typeAt + kTypeName.size()))
    {
        ObjectStreamText text;
        InflatedData decoded;
        if (!LocateStream(file, typeAt, text) || !DecodeWhatIsLeft(text, inflateBudget, decoded))
            continue;
        if (decoded.overBudget)
            return {{}, 0, {}, true};
        if (decoded.complete)
            continue; // whole: every reader gets its objects already
        const long long first = IntegerAfter(text.dictionary, "/First");
        const long long count = IntegerAfter(text.dictionary, "/N");
        if (first <= 0 || count <= 0)
            continue;
        const std::string_view data = decoded.data;
        const std::vector<Member> members =
            ReadHeader(data.substr(0, std::min<std::size_t>(data.size(), first)), count);
        found.typePositions.push_back(typeAt);
        // An object is whole when the next one starts within what inflated; the last has no next.
        for (std::size_t i = 0; i + 1 < members.size(); ++i)
        {
            if (static_cast<std::size_t>(first) > data.size() ||
                static_cast<std::size_t>(members[i + 1].offset) > data.size())
                break; // past what inflated (and no sum below can overflow)
            const auto start = static_cast<std::size_t>(first + members[i].offset);
            const auto end = static_cast<std::size_t>(first + members[i + 1].offset);
            if (end > data.size())
                break;
            taken[members[i].number] = data.substr(start, end - start);
        }
    }
    if (taken.empty())
        return found;

    // Objects the file defines itself stay as the file has them.
    const std::set<long long> direct = DirectObjects(file);
    for (const auto& [number, body] : taken)
        if (!direct.contains(number))
        {
            found.objects += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
            ++found.count;
        }
    return found;
}

std::size_t WholeObjectsEnd(std::string_view file)
{
    const std::size_t lastEnd = file.rfind("endobj");
    if (lastEnd == std::string_view::npos)
        return file.size();
    const std::string_view tail = file.substr(lastEnd + 6);
    // A trailer or cross-reference data after the last object: the file was not cut in an object. A
    // cut in stream data is left as it is: the readers take what is there, and the dictionary before
    // it (a cross-reference stream's names the catalog) is whole.
    if (tail.find("trailer") != std::string_view::npos || tail.find("startxref") != std::string_view::npos ||
        tail.find(" obj") == std::string_view::npos || tail.find("stream") != std::string_view::npos)
        return file.size();
    return lastEnd + 6;
}

bool WriteWithObjectsRestored(std::string_view file, std::size_t keep, const CutObjectStreams& found,
                              const std::filesystem::path& path)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (out == nullptr)
        return false;
    std::size_t written = 0;
    const auto put = [&](std::string_view bytes)
    { return std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size(); };
    file = file.substr(0, keep);
    for (const std::size_t typeAt : found.typePositions)
    {
        if (typeAt + kTypeName.size() > keep)
            break;
        if (!put(file.substr(written, typeAt - written)) || !put(kCutTypeName))
            return false;
        written = typeAt + kTypeName.size();
    }
    // The file may end inside the cut stream: close it first, so that a scan sees the objects.
    return put(file.substr(written)) && put("\nendstream\nendobj\n") && put(found.objects) &&
           std::fflush(out.get()) == 0;
}
