// The parts of the target the engine composes itself: header line, cross-reference table, trailer.
#include "VostraPdfParser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace
{
constexpr std::size_t kTrailerSourceBytes = 3000;

std::string Decimal(std::uint64_t value)
{
    return std::to_string(value);
}

// Bytes up to the first zero byte, as the trailer rules see them.
std::string TextUpToZero(const char* bytes, std::size_t count)
{
    const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, count));
    return std::string(bytes, zero != nullptr ? static_cast<std::size_t>(zero - bytes) : count);
}
} // namespace

// Only an exact match of one of these eight-byte headers is copied. Anything else, such as
// '%PDF-2.0', a zero byte inside the header or a short read, becomes '%PDF-1.4'.
void CVostraPdfParser::WriteHeader()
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

bool CVostraPdfParser::OffsetsFitXref() const
{
    // True when every recorded offset is at most m_offsetLimit, and also true when no objects are
    // recorded.
    return std::all_of(m_objOffsets.begin(), m_objOffsets.end(),
                       [this](std::uint64_t offset) { return offset <= m_offsetLimit; });
}

void CVostraPdfParser::WriteXref()
{
    // On a stop nothing is written and m_startXref keeps its earlier value.
    if (StopRequested())
        return;
    std::vector<std::size_t> order(m_objNumbers.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The indices are sorted by object number, so entries go out in number order while
    // m_objNumbers and m_objOffsets stay parallel. stable_sort keeps equal numbers in their
    // recorded order.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return m_objNumbers[a] < m_objNumbers[b]; });

    // The position is taken before the keyword, because startxref in WriteTrailer points here, so
    // WriteXref must run first.
    m_startXref = TargetPosition();
    WriteAscii("xref\n");
    // The table is one subsection from object 0 with m_catalogNumber + 1 entries; for example,
    // catalog 7 gives '0 8'.
    m_size = std::uint64_t{m_catalogNumber} + 1;
    WriteAscii("0 " + Decimal(m_size) + "\n");

    StartProgressPhase();
    std::uint64_t next = 0;
    const std::size_t total = order.size();
    for (std::size_t i = 0; i < total; ++i)
    {
        // The first entry shows no progress; later entries show i*100/total, so entry 50 of 200
        // shows 25.
        if (i > 0)
            ShowProgress(static_cast<int>(i * 100 / total));
        if (StopRequested())
            break;
        const std::uint32_t number = m_objNumbers[order[i]];
        // Each number skipped between objects gets a 20-byte free entry, and so does object 0 when
        // the first number is above it.
        for (; next < number; ++next)
            WriteAscii("0000000000 65535 f \n");
        std::string entry = Decimal(m_objOffsets[order[i]]) + " 00000 n\r\n";
        // Zeros in front make a 20-byte entry: offset 1234 gives '1234 00000 n\r\n', 14 bytes,
        // padded to '0000001234 00000 n\r\n'.
        if (entry.size() < 20)
            entry.insert(0, 20 - entry.size(), '0');
        WriteAscii(entry);
        next = std::uint64_t{number} + 1;
    }
}

void CVostraPdfParser::WriteTrailer()
{
    char bytes[kTrailerSourceBytes];
    std::string idText;
    if (m_lastIdPos != 0)
    {
        const std::string text = TextUpToZero(bytes, m_source.ReadAt(m_lastIdPos, bytes, sizeof bytes));
        // With no ']' after the first byte, no /ID text is kept. Otherwise the text through the
        // first ']' is kept and given a line end.
        const std::size_t close = text.find(']', 1);
        if (close != std::string::npos)
            idText = text.substr(0, text.find(']')) + "]\r\n";
    }
    std::string encryptText;
    if (m_lastEncryptPos != 0)
    {
        const std::string text = TextUpToZero(bytes, m_source.ReadAt(m_lastEncryptPos, bytes, sizeof bytes));
        std::size_t end = std::string::npos;
        // The entry ends at the earliest CR, LF, '>>' or '/' after its first byte, so a leading
        // '/' does not cut it. For the text '/Encrypt 5 0 R>>' the cut falls at '>>', index 14.
        for (std::size_t found : {text.find('\r'), text.find('\n'), text.find(">>"), text.find('/', 1)})
        {
            if (found != std::string::npos && found > 0)
                end = std::min(end, found);
        }
        // If none of those marks appears within the bytes read, no /Encrypt text is kept.
        if (end != std::string::npos)
            encryptText = text.substr(0, end) + "\r\n";
    }
    std::string trailer = "trailer\r\n<<\r\n";
    // The /ID text goes out only together with an /Encrypt text; without one it is dropped.
    if (!encryptText.empty())
        trailer += encryptText + idText;
    // /Size repeats the count that WriteXref put in its subsection header, and startxref gives the
    // position it recorded.
    trailer += "/Size " + Decimal(m_size) + "\r\n/Root " + m_catalogText + " 0 R \r\n>>\r\nstartxref\r\n" +
               Decimal(m_startXref) + "\r\n%%EOF\n";
    WriteAscii(trailer);
}
