/*
 * Scans the text of one PDF object, "N G obj << ... >> endobj", by walking its top-level
 * dictionary one key at a time. ValueEnd finds where any value ends without interpreting it: it
 * recurses through ContainerEnd for arrays and dictionaries and treats "N G R" as one value.
 * SkipWhite passes over white-space and comments between tokens. Each public function starts at
 * the first "obj", requires "<<" next, then repeats skip, key, value. kNone from a helper means a
 * value does not close within the text, and that stops the walk.
 */
#include "InheritedEntries.h"

#include <array>
#include <cstdint>
#include <optional>

namespace
{

constexpr std::size_t kNone = std::string_view::npos;
constexpr int kMaxNesting = 32; // deeper values are not followed: the entry is left out
constexpr std::array<std::string_view, 4> kInheritedKeys{"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

bool IsWhite(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool IsDelimiter(char c)
{
    // '%' counts as a delimiter so that a comment also ends a name or number glued to it.
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

std::size_t SkipWhite(std::string_view text, std::size_t at)
{
    while (at < text.size())
    {
        if (IsWhite(text[at]))
            ++at;
        else if (text[at] == '%') // a comment runs to the end of its line
            while (at < text.size() && text[at] != '\r' && text[at] != '\n')
                ++at;
        else
            break;
    }
    return at;
}

std::size_t RegularEnd(std::string_view text, std::size_t at)
{
    // Returns at unchanged when it already holds white-space or a delimiter, which callers read as
    // an empty token.
    while (at < text.size() && !IsWhite(text[at]) && !IsDelimiter(text[at]))
        ++at;
    return at;
}

bool IsDigits(std::string_view token)
{
    if (token.empty())
        return false;
    for (char c : token)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::size_t ValueEnd(std::string_view text, std::size_t at, int nesting);

// The end of a dictionary or array whose opener ends at `at`.
std::size_t ContainerEnd(std::string_view text, std::size_t at, std::string_view closer, int nesting)
{
    for (;;)
    {
        // Dictionary keys are skipped as values too, so "<< /A 1 >>" takes two ValueEnd calls
        // before ">>" matches. Each level raises nesting, so past kMaxNesting levels the result is
        // kNone.
        at = SkipWhite(text, at);
        if (at >= text.size())
            return kNone;
        if (text.substr(at, closer.size()) == closer)
            return at + closer.size();
        at = ValueEnd(text, at, nesting + 1);
        if (at == kNone)
            return kNone;
    }
}

std::size_t LiteralStringEnd(std::string_view text, std::size_t at)
{
    // The opening '(' raises open to 1, so balanced inner parentheses stay inside the string:
    // "(a(b)c)" ends after its last ')'.
    int open = 0;
    for (; at < text.size(); ++at)
    {
        if (text[at] == '\\')
            ++at; // the escaped character is never a parenthesis that counts
        else if (text[at] == '(')
            ++open;
        else if (text[at] == ')' && --open == 0)
            return at + 1;
    }
    return kNone;
}

// The end of the value that starts at `at`; "12 0 R" is one value.
std::size_t ValueEnd(std::string_view text, std::size_t at, int nesting)
{
    if (nesting > kMaxNesting || at >= text.size())
        return kNone;
    // This is tested before the switch because a hex string also starts with '<', and a hex string
    // ends at its first '>'.
    if (text.substr(at, 2) == "<<")
        return ContainerEnd(text, at + 2, ">>", nesting);
    switch (text[at])
    {
    case '[':
        return ContainerEnd(text, at + 1, "]", nesting);
    case '(':
        return LiteralStringEnd(text, at);
    case '<':
    {
        const std::size_t close = text.find('>', at);
        return close == kNone ? kNone : close + 1;
    }
    case '/':
        return RegularEnd(text, at + 1);
    default:
        break;
    }
    const std::size_t end = RegularEnd(text, at);
    if (end == at)
        return kNone; // a stray delimiter
    // Example: in "12 0 R /Type" the tokens 12, 0 and a lone R make one value that ends after R;
    // in "12 0 obj" or "1.5" the value ends after the first token.
    if (IsDigits(text.substr(at, end - at)))
    {
        const std::size_t generation = SkipWhite(text, end);
        const std::size_t generationEnd = RegularEnd(text, generation);
        if (generationEnd > generation && IsDigits(text.substr(generation, generationEnd - generation)))
        {
            const std::size_t reference = SkipWhite(text, generationEnd);
            if (reference < text.size() && text[reference] == 'R' &&
                RegularEnd(text, reference) == reference + 1)
                return reference + 1;
        }
    }
    return end;
}

} // namespace

std::string InheritedEntries(std::string_view objectText)
{
    const std::size_t obj = objectText.find("obj");
    if (obj == kNone)
        return {};
    // The first "obj" is the header's, since "endobj" comes later; anything but "<<" after it
    // gives an empty result.
    std::size_t at = SkipWhite(objectText, obj + 3);
    if (objectText.substr(at, 2) != "<<")
        return {};
    at += 2;
    std::array<std::optional<std::string_view>, kInheritedKeys.size()> values;
    for (;;)
    {
        at = SkipWhite(objectText, at);
        if (at >= objectText.size() || objectText[at] != '/')
            break; // the dictionary's end, or something that is no key
        const std::size_t keyEnd = RegularEnd(objectText, at + 1);
        const std::string_view key = objectText.substr(at, keyEnd - at);
        const std::size_t valueStart = SkipWhite(objectText, keyEnd);
        const std::size_t valueEnd = ValueEnd(objectText, valueStart, 0);
        if (valueEnd == kNone)
            break;
        // A value is known to be whole only when the next key or the dictionary's end follows it: a value
        // that runs into the end of the text, or into "endobj", may have been cut.
        const std::size_t next = SkipWhite(objectText, valueEnd);
        if (next >= objectText.size() || (objectText[next] != '/' && objectText.substr(next, 2) != ">>"))
            break;
        // A later occurrence of a key overwrites an earlier one, and the output follows
        // kInheritedKeys' order, not the text's. Example: "1 0 obj << /Rotate 90 /Type /Pages >>
        // endobj" gives "/Rotate 90 \r\n".
        for (std::size_t i = 0; i < kInheritedKeys.size(); ++i)
            if (key == kInheritedKeys[i])
                values[i] = objectText.substr(valueStart, valueEnd - valueStart);
        at = valueEnd;
    }
    std::string entries;
    for (std::size_t i = 0; i < kInheritedKeys.size(); ++i)
        if (values[i])
            entries.append(kInheritedKeys[i]).append(" ").append(*values[i]).append(" \r\n");
    return entries;
}

bool CatalogIsComplete(std::string_view catalogText)
{
    const std::size_t obj = catalogText.find("obj");
    if (obj == kNone)
        return false;
    // This match may fall inside a nested value or an earlier key. Requiring the top-level /Pages
    // key to start exactly here rejects such text before it and any second /Pages key.
    const std::size_t firstPages = catalogText.find("/Pages", obj);
    std::size_t at = SkipWhite(catalogText, obj + 3);
    if (catalogText.substr(at, 2) != "<<")
        return false;
    at += 2;
    bool pagesSeen = false;
    for (;;)
    {
        at = SkipWhite(catalogText, at);
        if (at >= catalogText.size())
            return false;
        if (catalogText.substr(at, 2) == ">>")
            return pagesSeen && catalogText.substr(SkipWhite(catalogText, at + 2)) == "endobj";
        if (catalogText[at] != '/')
            return false;
        const std::size_t keyEnd = RegularEnd(catalogText, at + 1);
        const std::size_t valueStart = SkipWhite(catalogText, keyEnd);
        const std::size_t valueEnd = ValueEnd(catalogText, valueStart, 0);
        if (valueEnd == kNone)
            return false;
        if (catalogText.substr(at, keyEnd - at) == "/Pages")
        {
            // The rewrite replaces the text from the first "/Pages" to the first "R" after it: that must
            // be exactly this entry, a reference.
            const bool reference = catalogText[valueStart] >= '0' && catalogText[valueStart] <= '9' &&
                                   catalogText[valueEnd - 1] == 'R';
            // "/Pages" holds no 'R', so the first R found from the key must be the reference's own
            // R.
            if (at != firstPages || !reference || catalogText.find('R', at) != valueEnd - 1)
                return false;
            pagesSeen = true;
        }
        at = valueEnd;
    }
}

std::optional<std::uint64_t> DictionaryParent(std::string_view objectText)
{
    const std::size_t obj = objectText.find("obj");
    if (obj == kNone)
        return std::nullopt;
    std::size_t at = SkipWhite(objectText, obj + 3);
    if (objectText.substr(at, 2) != "<<")
        return std::nullopt;
    at += 2;
    std::uint64_t parent = 0;
    for (;;)
    {
        at = SkipWhite(objectText, at);
        if (at >= objectText.size())
            return std::nullopt;
        if (objectText.substr(at, 2) == ">>")
            return parent;
        if (objectText[at] != '/')
            return std::nullopt;
        const std::size_t keyEnd = RegularEnd(objectText, at + 1);
        const std::size_t valueStart = SkipWhite(objectText, keyEnd);
        const std::size_t valueEnd = ValueEnd(objectText, valueStart, 0);
        if (valueEnd == kNone)
            return std::nullopt;
        if (objectText.substr(at, keyEnd - at) == "/Parent")
        {
            // Readers take the last /Parent; only a reference names a parent.
            parent = 0;
            // parent is reset at each /Parent key, so a later /Parent that is no reference leaves
            // 0 even after an earlier reference.
            const std::size_t digitsEnd = RegularEnd(objectText, valueStart);
            if (objectText[valueEnd - 1] == 'R' &&
                IsDigits(objectText.substr(valueStart, digitsEnd - valueStart)))
            {
                parent = 0;
                // Digits stop accumulating once parent passes UINT32_MAX, so a long digit run
                // yields some value above that without overflowing 64 bits. Example: "/Parent 7 0
                // R" gives 7, and "/Parent null" gives 0.
                for (std::size_t i = valueStart; i < digitsEnd && parent <= UINT32_MAX; ++i)
                    parent = parent * 10 + static_cast<std::uint64_t>(objectText[i] - '0');
            }
        }
        at = valueEnd;
    }
}

std::uint32_t CatalogPagesNumber(std::string_view catalogText)
{
    const std::size_t obj = catalogText.find("obj");
    const std::size_t pages = obj == kNone ? kNone : catalogText.find("/Pages", obj);
    if (pages == kNone)
        return 0;
    // 6 is the length of "/Pages". The search is purely textual and does not check that the match
    // is a top-level key.
    const std::size_t from = SkipWhite(catalogText, pages + 6);
    const std::size_t to = RegularEnd(catalogText, from);
    const std::string_view digits = catalogText.substr(from, to - from);
    // At most nine digits keep the number below 10^9, so it fits in 32 bits; a reference to object
    // 0 also yields 0.
    if (!IsDigits(digits) || digits.size() > 9)
        return 0;
    return static_cast<std::uint32_t>(std::stoul(std::string(digits)));
}
