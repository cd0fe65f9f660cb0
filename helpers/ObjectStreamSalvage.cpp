#include "ObjectStreamSalvage.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>

#include "InflateSalvage.h"
#include "RawPdfText.h"

namespace
{

constexpr std::string_view kTypeName = "/ObjStm";
constexpr std::string_view kCutTypeName = "/ObjCut"; // same length: no offset moves
constexpr std::size_t kLongestDictionary = 4096;
constexpr long long kLargestObjectNumber = 8388607;

struct ObjectStreamText
{
    std::string_view dictionary; // from the type name back to the object's start and on to "stream"
    std::string_view data;       // raw stream data up to endstream or the end of the file
    bool ended = false;          // endstream was found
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
    text.ended = end != std::string_view::npos;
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
        decoded = {std::string(text.data), text.ended, false};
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
            while (at < end && IsPdfWhite(*at))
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

} // namespace

CutObjectStreams FindCutObjectStreams(std::string_view file, std::size_t inflateBudget, bool wholeToo)
{
    struct Taken
    {
        std::string body;
        std::size_t streamAt;
    };
    CutObjectStreams found;
    std::map<long long, Taken> taken; // a later stream's copy wins, as in an update
    for (std::size_t typeAt = file.find(kTypeName); typeAt != std::string_view::npos;
         typeAt = file.find(kTypeName, typeAt + kTypeName.size()))
    {
        ObjectStreamText text;
        InflatedData decoded;
        if (!LocateStream(file, typeAt, text) || !DecodeWhatIsLeft(text, inflateBudget, decoded))
            continue;
        if (decoded.overBudget)
            return {{}, 0, {}, true};
        if (decoded.complete && !wholeToo)
            continue; // whole: every reader that has the index gets its objects already
        const long long first = IntegerAfter(text.dictionary, "/First");
        const long long count = IntegerAfter(text.dictionary, "/N");
        if (first <= 0 || count <= 0)
            continue;
        const std::vector<Member> members = ReadHeader(
            std::string_view(decoded.data).substr(0, std::min<std::size_t>(decoded.data.size(), first)),
            count);
        // A stream that gives nothing (its data encrypted, say) is left for the readers.
        if (!decoded.complete && members.size() > 1)
            found.typePositions.push_back(typeAt);
        // An object is whole when the next one starts within what inflated; the last has no next
        // unless the stream inflated to its end.
        const std::string_view data = decoded.data;
        for (std::size_t i = 0; i < members.size(); ++i)
        {
            const bool last = i + 1 == members.size();
            if (last && (!decoded.complete || static_cast<long long>(members.size()) != count))
                break;
            if (static_cast<std::size_t>(first) > data.size() ||
                static_cast<std::size_t>(members[last ? i : i + 1].offset) > data.size())
                break; // past what inflated (and no sum below can overflow)
            const auto start = static_cast<std::size_t>(first + members[i].offset);
            const auto end = last ? data.size() : static_cast<std::size_t>(first + members[i + 1].offset);
            if (start > end || end > data.size())
                break;
            taken[members[i].number] = {std::string(data.substr(start, end - start)), typeAt};
        }
    }
    if (taken.empty())
        return found;

    // An object the file defines itself after the stream is newer and stays as the file has it.
    const std::map<long long, std::size_t> direct = DirectObjects(file);
    for (const auto& [number, object] : taken)
        if (const auto defined = direct.find(number);
            defined == direct.end() || defined->second < object.streamAt)
        {
            found.objects += std::to_string(number) + " 0 obj\n";
            found.objects += object.body;
            found.objects += "\nendobj\n";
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
                              std::string_view trailer, const std::filesystem::path& path)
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
    return put(file.substr(written)) && put("\nendstream\nendobj\n") && put(found.objects) && put(trailer) &&
           std::fflush(out.get()) == 0;
}
