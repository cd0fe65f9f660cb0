#include "ResourceRelinker.h"

#include "RawPdfText.h"

#include <cctype>
#include <charconv>

namespace
{

// Each key's position is cast to Kind when indexing, so this order has to follow Kind's.
constexpr const char* kKeys[] = {"/Font", "/XObject", "/ExtGState"};

// The object number a name such as F5, Im12 or GS3 carries: letters then digits, nothing else.
int NumberInName(const std::string& name)
{
    // For example, "Im12" gives 12. "12Im" (no leading letters), "Font" (no digits) and "F5a"
    // (trailing letter) all give 0, and so does a number too large for int, since from_chars then
    // reports an error.
    const std::size_t digits = name.find_first_of("0123456789");
    if (digits == 0 || digits == std::string::npos)
        return 0;
    for (std::size_t i = 0; i < digits; ++i)
        if (!std::isalpha(static_cast<unsigned char>(name[i])))
            return 0;
    int number = 0;
    const auto [end, error] = std::from_chars(name.data() + digits, name.data() + name.size(), number);
    return error == std::errc() && end == name.data() + name.size() ? number : 0;
}

bool IsEncoding(QPDFObjectHandle object)
{
    // Lacking /Subtype keeps font dictionaries out, since they may carry /Encoding-like keys such
    // as /Differences too.
    return object.isDictionary() &&
           (object.getKey("/Type").isNameAndEquals("/Encoding") || object.hasKey("/Differences")) &&
           !object.hasKey("/Subtype");
}

} // namespace

bool ResourceRelinker::Fits(Kind kind, QPDFObjectHandle object)
{
    switch (kind)
    {
    case Kind::Font:
        return object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Font") &&
               object.getKey("/Subtype").isName();
    case Kind::XObject:
        return object.isStream() && (object.getDict().getKey("/Subtype").isNameAndEquals("/Image") ||
                                     object.getDict().getKey("/Subtype").isNameAndEquals("/Form"));
    case Kind::ExtGState:
        return object.isDictionary() && object.getKey("/Type").isNameAndEquals("/ExtGState");
    }
    return false;
}

void ResourceRelinker::IndexSurvivingResources()
{
    m_indexed = true;
    // For a name found in several dictionaries, emplace keeps the first; substr(1) drops the
    // leading slash so keys match content names.
    for (QPDFObjectHandle object : m_pdf.getAllObjects())
    {
        if (!object.isDictionary())
            continue;
        for (int kind = 0; kind < 3; ++kind)
        {
            QPDFObjectHandle entries = object.getKey(kKeys[kind]);
            if (!entries.isDictionary())
                continue;
            for (const auto& [name, value] : entries.ditems())
                if (Fits(static_cast<Kind>(kind), value))
                    m_named[kind].emplace(name.substr(1), value);
        }
    }
}

QPDFObjectHandle ResourceRelinker::Surviving(Kind kind, const std::string& name)
{
    if (!m_indexed)
        IndexSurvivingResources();
    const auto& named = m_named[static_cast<int>(kind)];
    if (const auto found = named.find(name); found != named.end())
        return found->second;
    // Fallback: only generation 0 is tried, and the object must still fit the kind asked for.
    if (const int number = NumberInName(name); number > 0)
    {
        QPDFObjectHandle object = m_pdf.getObjectByID(number, 0);
        if (Fits(kind, object))
            return object;
    }
    return QPDFObjectHandle::newNull();
}

QPDFObjectHandle ResourceRelinker::StandardFont(const std::string& name)
{
    QPDFObjectHandle encoding = QPDFObjectHandle::newName("/WinAnsiEncoding");
    if (const int number = NumberInName(name); number > 0)
    {
        QPDFObjectHandle object = m_pdf.getObjectByID(number, 0);
        if (IsEncoding(object))
            encoding = object;
        else if (object.isDictionary() && IsEncoding(object.getKey("/Encoding")))
            encoding = object.getKey("/Encoding"); // a font too damaged to use still tells its encoding
    }
    const std::string key = encoding.isIndirect() ? encoding.unparse() : encoding.getName();
    QPDFObjectHandle& font = m_standardFonts[key];
    // A handle default-made by operator[] is uninitialized, which marks a first request for this
    // encoding.
    if (font.isInitialized())
        return font;
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    dictionary.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
    dictionary.replaceKey("/Encoding", encoding);
    // Marked, so that what it draws is never taken for the lost font's text.
    dictionary.replaceKey(std::string("/") + kStandInFontKey, QPDFObjectHandle::newBool(true));
    font = m_pdf.makeIndirectObject(dictionary);
    return font;
}

RelinkCounts ResourceRelinker::Relink(QPDFPageObjectHelper& page, const ContentScan& scan)
{
    RelinkCounts counts;
    const Category categories[] = {{Kind::Font, "/Font", &scan.fonts},
                                   {Kind::XObject, "/XObject", &scan.xObjects},
                                   {Kind::ExtGState, "/ExtGState", &scan.extGStates}};
    QPDFObjectHandle resources; // found (or made) only when a name is missing
    for (const Category& category : categories)
    {
        for (const std::string& name : *category.names)
        {
            const std::string key = "/" + name;
            // Read again for each name, so a name listed twice is skipped once the first pass has
            // added it.
            QPDFObjectHandle inherited = page.getAttribute("/Resources", false);
            if (inherited.isDictionary() && inherited.getKey(category.key).isDictionary() &&
                !inherited.getKey(category.key).getKey(key).isNull())
                continue;
            QPDFObjectHandle replacement = Surviving(category.kind, name);
            const bool standard = replacement.isNull() && category.kind == Kind::Font;
            if (standard)
                replacement = StandardFont(name);
            if (replacement.isNull())
                continue;
            if (!resources.isInitialized())
            {
                // Asked for a copy the page owns, so new entries do not alter inherited or shared
                // dictionaries of other pages.
                resources = page.getAttribute("/Resources", true); // the page's own copy
                if (!resources.isDictionary())
                {
                    resources = QPDFObjectHandle::newDictionary();
                    page.getObjectHandle().replaceKey("/Resources", resources);
                }
            }
            QPDFObjectHandle entries = resources.getKey(category.key);
            if (!entries.isDictionary())
            {
                entries = QPDFObjectHandle::newDictionary();
                resources.replaceKey(category.key, entries);
            }
            entries.replaceKey(key, replacement);
            ++(standard ? counts.substituted : counts.relinked);
        }
    }
    return counts;
}
