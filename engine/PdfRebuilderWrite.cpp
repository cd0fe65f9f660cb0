// The parts of the target the engine composes itself: header line, cross-reference table, trailer.
#include "PdfRebuilder.h"

#include <regex>

#include "PdfText.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
constexpr std::size_t kTrailerSourceBytes = 3000;

std::string Decimal(std::uint64_t value)
{
    return std::to_string(value);
}

bool IsPdfSpace(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Bytes up to the first zero byte, as the trailer rules see them.
std::string TextUpToZero(const char* bytes, std::size_t count)
{
    const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, count));
    return std::string(bytes, zero != nullptr ? static_cast<std::size_t>(zero - bytes) : count);
}
} // namespace

void CPdfRebuilder::WriteHeader()
{
    static constexpr std::array<std::string_view, 9> kVersions = {"%PDF-1.1", "%PDF-1.2", "%PDF-1.3",
                                                                  "%PDF-1.4", "%PDF-1.5", "%PDF-1.6",
                                                                  "%PDF-1.7", "%PDF-1.8", "%PDF-1.9"};
    char first[8] = {};
    const std::size_t got = m_source.ReadAt(0, first, sizeof first);
    const std::string text = TextUpToZero(first, got);
    const bool known = std::find(kVersions.begin(), kVersions.end(), text) != kVersions.end();
    WriteAscii(known ? std::string_view(text) : std::string_view("%PDF-1.4"));
    WriteAscii("\n");
}

bool CPdfRebuilder::OffsetsFitXref() const
{
    return std::all_of(m_objects.begin(), m_objects.end(),
                       [this](const ObjectEntry& object) { return object.offset <= m_offsetLimit; });
}

void CPdfRebuilder::WriteXref()
{
    if (StopRequested())
        return;
    std::vector<ObjectEntry> table = m_objects;
    std::stable_sort(table.begin(), table.end(),
                     [](const ObjectEntry& a, const ObjectEntry& b) { return a.number < b.number; });

    m_startXref = TargetPosition();
    WriteAscii("xref\n");
    m_size = std::uint64_t{m_catalogNumber} + 1;
    WriteAscii("0 " + Decimal(m_size) + "\n");

    StartProgressPhase();
    std::uint64_t next = 0;
    const std::size_t total = table.size();
    for (std::size_t i = 0; i < total; ++i)
    {
        if (i > 0)
            ShowProgress(static_cast<int>(i * 100 / total));
        if (StopRequested())
            break;
        const std::uint32_t number = table[i].number;
        for (; next < number; ++next)
            WriteAscii("0000000000 65535 f \n");
        WriteAscii(XrefOffset(table[i].offset) + " 00000 n\r\n");
        next = std::uint64_t{number} + 1;
    }
}

namespace
{
// The trailer copies these two entries as text: anything but a reference, or an array of two strings,
// would leave a trailer no reader can parse, so it is left out instead (readers take an /ID of one
// string as well as of two).
bool IsEncryptReference(const std::string& text)
{
    static const std::regex reference(R"(/Encrypt[ \t\r\n\f]+[0-9]+[ \t\r\n\f]+[0-9]+[ \t\r\n\f]+R[ \t\r\n\f]*)");
    return std::regex_match(text, reference);
}

bool IsWholeIdArray(const std::string& text)
{
    static const std::regex idArray(
        R"(/ID[ \t\r\n\f]*\[[ \t\r\n\f]*(<[0-9A-Fa-f \t\r\n\f]*>|\((?:[^()\\]|\\[\s\S])*\))[ \t\r\n\f]*)"
        R"((<[0-9A-Fa-f \t\r\n\f]*>|\((?:[^()\\]|\\[\s\S])*\))?[ \t\r\n\f]*\])");
    return std::regex_match(text, idArray);
}
} // namespace

void CPdfRebuilder::WriteTrailer()
{
    char bytes[kTrailerSourceBytes];
    std::string idText;
    if (m_lastIdPos != 0)
    {
        const std::string text = TextUpToZero(bytes, m_source.ReadAt(m_lastIdPos, bytes, sizeof bytes));
        const std::size_t close = text.find(']', 1);
        if (close != std::string::npos && IsWholeIdArray(text.substr(0, close + 1)))
            idText = text.substr(0, close) + "]\r\n";
    }
    std::string encryptText;
    if (m_lastEncryptPos != 0)
    {
        const std::string text = TextUpToZero(bytes, m_source.ReadAt(m_lastEncryptPos, bytes, sizeof bytes));
        std::size_t end = std::string::npos;
        for (std::size_t found : {text.find('\r'), text.find('\n'), text.find(">>"), text.find('/', 1)})
        {
            if (found != std::string::npos && found > 0)
                end = std::min(end, found);
        }
        if (end != std::string::npos && IsEncryptReference(text.substr(0, end)))
            encryptText = text.substr(0, end) + "\r\n";
    }
    std::string trailer = "trailer\r\n<<\r\n";
    if (!encryptText.empty())
        trailer += encryptText + idText;
    trailer += InfoText();
    trailer += "/Size " + Decimal(m_size) + "\r\n/Root " + m_catalogText + " 0 R \r\n>>\r\nstartxref\r\n" +
               Decimal(m_startXref) + "\r\n%%EOF\n";
    WriteAscii(trailer);
}

// "/Info N G R" when the last /Info token of the source names an object that stands in the target as
// it was copied; otherwise nothing, so that the trailer never points at a page, a node or a catalog.
std::string CPdfRebuilder::InfoText()
{
    if (m_lastInfoPos == 0)
        return {};
    char bytes[kTrailerSourceBytes];
    const std::size_t got = m_source.ReadAt(m_lastInfoPos, bytes, sizeof bytes);
    const std::string_view text(bytes, got);
    std::size_t at = std::min<std::size_t>(5, text.size());
    auto skipSpace = [&]
    {
        const std::size_t from = at;
        while (at < text.size() && IsPdfSpace(text[at]))
            ++at;
        return at > from;
    };
    // Digits read as a value no larger than limit + 1, so that long runs stay out of range.
    auto readDigits = [&](std::uint64_t limit, std::uint64_t& value)
    {
        const std::size_t from = at;
        value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            value =
                std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[at] - '0'), limit + 1);
        return at > from;
    };
    std::uint64_t number = 0;
    std::uint64_t generation = 0;
    skipSpace();
    if (!readDigits(kMaxObjectNumber, number) || !skipSpace() || !readDigits(65535, generation) ||
        !skipSpace() || at >= text.size() || text[at] != 'R')
        return {};
    if (number == 0 || number > kMaxObjectNumber || generation > 65535)
        return {};
    const auto* index = m_objIndex.Find(static_cast<std::uint32_t>(number));
    if (index == nullptr || m_objects[*index].kind != ObjectKind::Ordinary)
        return {};
    return "/Info " + Decimal(number) + " " + Decimal(generation) + " R\r\n";
}
