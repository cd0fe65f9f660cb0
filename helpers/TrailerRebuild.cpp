#include "TrailerRebuild.h"

#include "RawPdfText.h"

namespace
{

constexpr std::size_t kLongestDictionary = 4096;
constexpr std::size_t kLongestId = 600;

// True when `name` at `at` is the value of `key`: "/Type /Catalog", "/Type/Catalog".
bool IsValueOf(std::string_view text, std::size_t at, std::string_view key)
{
    std::size_t cursor = at;
    while (cursor > 0 && IsPdfWhite(text[cursor - 1]))
        --cursor;
    return cursor >= key.size() && text.substr(cursor - key.size(), key.size()) == key;
}

// The text of the object around `at`, from `at` to its "endobj" (or a dictionary's length on).
std::string_view ObjectTextFrom(std::string_view text, std::size_t at)
{
    const std::size_t end = text.find("endobj", at);
    const std::size_t length = end == std::string_view::npos ? kLongestDictionary : end - at;
    return text.substr(at, std::min(length, kLongestDictionary));
}

// The newest object in which `name` stands as the value of `key`; -1 when none. `accept` sees the
// object's text from the name on.
template <typename Accept>
long long NewestObjectWith(std::string_view text, std::string_view key, std::string_view name, Accept accept)
{
    long long newest = -1;
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + name.size()))
    {
        const std::size_t after = at + name.size();
        if (after < text.size() && !IsPdfWhite(text[after]) && text[after] != '/' && text[after] != '>')
            continue; // a longer name
        if (!IsValueOf(text, at, key))
            continue;
        const long long number = EnclosingObject(text, at, kLongestDictionary);
        if (number > 0 && accept(ObjectTextFrom(text, at)))
            newest = number;
    }
    return newest;
}

// Whether the key at `at` stands in a trailer or in a cross-reference stream's dictionary.
bool InTrailerOrXrefStream(std::string_view text, std::size_t at)
{
    const std::size_t floor = at > kLongestDictionary ? at - kLongestDictionary : 0;
    const std::size_t trailer = text.rfind("trailer", at);
    const std::size_t object = text.rfind(" obj", at);
    const bool inTrailer = trailer != std::string_view::npos && trailer >= floor &&
                           (object == std::string_view::npos || object < trailer);
    bool inXrefStream = false;
    if (!inTrailer && EnclosingObject(text, at, kLongestDictionary) >= 0)
    {
        const std::string_view before = text.substr(object, at - object);
        const std::string_view after = ObjectTextFrom(text, at);
        const std::string_view dictionary = after.substr(0, after.find("stream"));
        for (const std::string_view part : {before, dictionary})
            for (std::size_t type = part.find("/XRef"); type != std::string_view::npos;
                 type = part.find("/XRef", type + 1))
                inXrefStream = inXrefStream || IsValueOf(part, type, "/Type");
    }
    return inTrailer || inXrefStream;
}

// The object number of the reference "N G R" after the key at `at`; -1 when something else follows.
long long ReferenceAt(std::string_view text, std::size_t at, std::size_t keyLength)
{
    const std::string_view rest = text.substr(at + keyLength, 48);
    std::size_t cursor = 0;
    const auto word = [&]
    {
        while (cursor < rest.size() && IsPdfWhite(rest[cursor]))
            ++cursor;
        const std::size_t start = cursor;
        while (cursor < rest.size() && !IsPdfWhite(rest[cursor]) && rest[cursor] != '/' &&
               rest[cursor] != '>')
            ++cursor;
        return rest.substr(start, cursor - start);
    };
    const std::string_view number = word();
    const std::string_view generation = word();
    const auto digits = [](std::string_view value)
    {
        return !value.empty() && value.size() < 10 &&
               value.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(number) || !digits(generation) || word() != "R")
        return -1;
    return std::stoll(std::string(number));
}

// The /ID array of a trailer or a cross-reference stream's dictionary, as text; empty when the "/ID"
// at `at` is neither or its array is not two strings.
std::string IdArrayAt(std::string_view text, std::size_t at)
{
    if (!InTrailerOrXrefStream(text, at))
        return {};
    std::size_t cursor = at + 3;
    while (cursor < text.size() && IsPdfWhite(text[cursor]))
        ++cursor;
    if (cursor >= text.size() || text[cursor] != '[')
        return {};
    const std::size_t close = text.find(']', cursor);
    if (close == std::string_view::npos || close - cursor > kLongestId)
        return {};
    const std::string_view array = text.substr(cursor, close + 1 - cursor);
    // Two hexadecimal strings: a literal string could hold a bracket of its own.
    int strings = 0;
    for (std::size_t open = array.find('<'); open != std::string_view::npos; open = array.find('<', open + 1))
        ++strings;
    if (strings != 2 || array.find('(') != std::string_view::npos)
        return {};
    return std::string(array);
}

} // namespace

TrailerParts FindTrailerParts(std::string_view file, std::string_view objects)
{
    TrailerParts parts;
    long long trailerRoot = -1;
    for (const std::string_view text : {file, objects})
    {
        if (const long long catalog =
                NewestObjectWith(text, "/Type", "/Catalog", [](std::string_view) { return true; });
            catalog > 0)
            parts.catalog = catalog;
        long long revision = -1;
        const long long encrypt = NewestObjectWith(text, "/Filter", "/Standard",
                                                   [&revision](std::string_view object)
                                                   {
                                                       if (object.find("/O") == std::string_view::npos ||
                                                           object.find("/U") == std::string_view::npos)
                                                           return false;
                                                       revision = IntegerAfter(object, "/R");
                                                       return true;
                                                   });
        if (encrypt > 0)
        {
            parts.encrypt = encrypt;
            parts.revision = revision;
        }
        for (std::size_t at = text.find("/ID"); at != std::string_view::npos; at = text.find("/ID", at + 3))
            if (std::string id = IdArrayAt(text, at); !id.empty())
                parts.id = std::move(id);
        for (std::size_t at = text.find("/Root"); at != std::string_view::npos;
             at = text.find("/Root", at + 5))
            if (const long long root = ReferenceAt(text, at, 5); root > 0 && InTrailerOrXrefStream(text, at))
                trailerRoot = root;
        for (const auto& [number, position] : DirectObjects(text))
            parts.largest = std::max(parts.largest, number);
    }
    // A catalog kept where the scan cannot read it (an encrypted object stream) is still named by a
    // surviving trailer or cross-reference stream.
    if (parts.catalog < 0)
        parts.catalog = trailerRoot;
    return parts;
}

bool EncryptionKeyCanBeMade(const TrailerParts& parts)
{
    return parts.encrypt < 0 || parts.revision >= 5 || !parts.id.empty();
}

bool NamesSecurityHandler(std::string_view file)
{
    return NewestObjectWith(file, "/Filter", "/Standard", [](std::string_view) { return true; }) > 0;
}

bool StreamsLookEnciphered(std::string_view file)
{
    constexpr std::string_view kKeyword = "stream";
    std::size_t flateStreams = 0;
    std::size_t zlibStarts = 0;
    for (std::size_t at = file.find(kKeyword); at != std::string_view::npos; at = file.find(kKeyword, at + 1))
    {
        std::size_t data = at + kKeyword.size();
        if ((at >= 3 && file.substr(at - 3, 3) == "end") || data >= file.size())
            continue;
        if (file[data] == '\r')
            ++data;
        if (data >= file.size() || file[data] != '\n' || data + 2 >= file.size())
            continue;
        ++data;
        // The stream's dictionary: from its object's start; only a lone FlateDecode filter counts.
        const std::size_t floor = at > kLongestDictionary ? at - kLongestDictionary : 0;
        const std::string_view before = file.substr(floor, at - floor);
        const std::size_t object = before.rfind(" obj");
        if (object == std::string_view::npos)
            continue;
        const std::string_view dictionary = before.substr(object);
        const std::size_t flate = dictionary.find("/FlateDecode");
        if (flate == std::string_view::npos || dictionary.find("Decode", flate + 12) != std::string_view::npos ||
            dictionary.substr(0, flate).find("Decode") != std::string_view::npos)
            continue;
        ++flateStreams;
        const auto method = static_cast<unsigned char>(file[data]);
        const auto flags = static_cast<unsigned char>(file[data + 1]);
        if ((method & 0x0F) == 8 && (method >> 4) <= 7 && (method * 256 + flags) % 31 == 0)
            ++zlibStarts;
    }
    // A few ciphertexts start like zlib by chance; a plain file's streams nearly all do.
    return flateStreams > 0 && zlibStarts * 16 <= flateStreams;
}

std::string TrailerText(const TrailerParts& parts)
{
    std::string text = "\n";
    long long catalog = parts.catalog;
    long long size = parts.largest + 1;
    if (catalog < 0)
    {
        catalog = parts.largest + 1;
        const std::string pages = std::to_string(catalog + 1);
        text += std::to_string(catalog) + " 0 obj\n<< /Type /Catalog /Pages " + pages + " 0 R >>\nendobj\n";
        text += pages + " 0 obj\n<< /Type /Pages /Kids [ ] /Count 0 >>\nendobj\n";
        size = catalog + 2;
    }
    text += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(catalog) + " 0 R";
    if (parts.encrypt > 0)
        text += " /Encrypt " + std::to_string(parts.encrypt) + " 0 R";
    if (!parts.id.empty())
        text += " /ID " + parts.id;
    return text + " >>\n%%EOF\n";
}
