#include "TargetWriter.h"

#include "PdfBytes.h"
#include "PdfText.h"

#include <algorithm>
#include <array>
#include <regex>
#include <vector>

namespace
{
constexpr std::size_t kBufferSize = 1 << 20;
// Objects at least this long go from file to file without passing through the buffer.
constexpr std::uint64_t kDirectCopyLength = 1 << 16;
constexpr std::size_t kTrailerSourceBytes = 3000;

std::string Decimal(std::uint64_t value)
{
    return std::to_string(value);
}

// The trailer copies these two entries as text: anything but a reference, or an array of two strings,
// would leave a trailer no reader can parse, so it is left out instead (readers take an /ID of one
// string as well as of two).
bool IsEncryptReference(const std::string& text)
{
    static const std::regex reference(
        R"(/Encrypt[ \t\r\n\f]+[0-9]+[ \t\r\n\f]+[0-9]+[ \t\r\n\f]+R[ \t\r\n\f]*)");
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

CTargetWriter::~CTargetWriter()
{
    // What was written stays on disk; a failure now has nobody left to tell.
    try
    {
        if (m_target.IsOpen())
            Finish();
    }
    catch (const CFileError&)
    {
    }
    m_target.Close();
}

void CTargetWriter::WriteBytes(const void* bytes, std::size_t count)
{
    m_buffer.append(static_cast<const char*>(bytes), count);
    if (m_buffer.size() >= kBufferSize)
        Flush();
}

void CTargetWriter::CopySourceRange(std::uint64_t position, std::uint64_t length)
{
    if (const unsigned char* bytes = m_source.InWindow(position, length))
    {
        // Already in memory from the scan.
        if (length < kDirectCopyLength)
        {
            WriteBytes(bytes, static_cast<std::size_t>(length));
            return;
        }
        Flush();
        m_target.Write(bytes, static_cast<std::size_t>(length));
        return;
    }
    if (length < kDirectCopyLength)
    {
        char buffer[kDirectCopyLength];
        const std::size_t got = m_source.Read(position, buffer, static_cast<std::size_t>(length));
        WriteBytes(buffer, got);
        return;
    }
    Flush();
    m_target.CopyFrom(m_source.File(), position, length);
}

void CTargetWriter::Flush()
{
    if (m_buffer.empty())
        return;
    // Emptied first: after a failed write the file position already counts what did reach the disk.
    std::string pending;
    pending.swap(m_buffer);
    m_target.Write(pending.data(), pending.size());
    pending.clear();
    m_buffer.swap(pending); // keeps the allocation
}

void CTargetWriter::Finish()
{
    Flush();
    if (m_rewound)
        m_target.Truncate(m_target.Position());
}

void CTargetWriter::DropBuffered()
{
    m_buffer.clear();
}

void CTargetWriter::Discard()
{
    m_buffer.clear();
    m_target.Close();
}

void CTargetWriter::Rewind(std::uint64_t offset)
{
    const std::uint64_t flushed = m_target.Position();
    if (offset >= flushed)
    {
        m_buffer.resize(static_cast<std::size_t>(offset - flushed));
        return;
    }
    m_buffer.clear();
    m_target.Seek(offset);
    m_rewound = true;
}

void CTargetWriter::WriteHeader()
{
    static constexpr std::array<std::string_view, 9> kVersions = {"%PDF-1.1", "%PDF-1.2", "%PDF-1.3",
                                                                  "%PDF-1.4", "%PDF-1.5", "%PDF-1.6",
                                                                  "%PDF-1.7", "%PDF-1.8", "%PDF-1.9"};
    char first[8] = {};
    const std::size_t got = m_source.ReadAt(0, first, sizeof first);
    const std::string_view text = TextUpToZero(first, got);
    const bool known = std::find(kVersions.begin(), kVersions.end(), text) != kVersions.end();
    WriteAscii(known ? text : std::string_view("%PDF-1.4"));
    WriteAscii("\n");
}

void CTargetWriter::WriteXref(const CObjectTable& objects, std::uint32_t catalogNumber, CRunReport& report)
{
    if (report.StopRequested())
        return;
    std::vector<ObjectEntry> table = objects.Entries();
    std::stable_sort(table.begin(), table.end(),
                     [](const ObjectEntry& a, const ObjectEntry& b) { return a.number < b.number; });

    m_startXref = Position();
    WriteAscii("xref\n");
    m_size = std::uint64_t{catalogNumber} + 1;
    WriteAscii("0 " + Decimal(m_size) + "\n");

    report.StartProgressPhase();
    std::uint64_t next = 0;
    const std::size_t total = table.size();
    for (std::size_t i = 0; i < total; ++i)
    {
        if (i > 0)
            report.ShowProgress(static_cast<int>(i * 100 / total));
        if (report.StopRequested())
            break;
        const std::uint32_t number = table[i].number;
        for (; next < number; ++next)
            WriteAscii("0000000000 65535 f \n");
        WriteAscii(XrefOffset(table[i].offset) + " 00000 n\r\n");
        next = std::uint64_t{number} + 1;
    }
}

void CTargetWriter::WriteTrailer(const TrailerTokens& tokens, const CObjectTable& objects,
                                 std::uint32_t catalogNumber)
{
    char bytes[kTrailerSourceBytes];
    std::string idText;
    if (tokens.id != 0)
    {
        const std::string text(TextUpToZero(bytes, m_source.ReadAt(tokens.id, bytes, sizeof bytes)));
        const std::size_t close = text.find(']', 1);
        if (close != std::string::npos && IsWholeIdArray(text.substr(0, close + 1)))
            idText = text.substr(0, close) + "]\r\n";
    }
    std::string encryptText;
    if (tokens.encrypt != 0)
    {
        const std::string text(TextUpToZero(bytes, m_source.ReadAt(tokens.encrypt, bytes, sizeof bytes)));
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
    trailer += InfoText(tokens.info, objects);
    // A run stopped before the page tree numbered its catalog names none.
    const std::string catalogText = catalogNumber != 0 ? Decimal(catalogNumber) : std::string();
    trailer += "/Size " + Decimal(m_size) + "\r\n/Root " + catalogText + " 0 R \r\n>>\r\nstartxref\r\n" +
               Decimal(m_startXref) + "\r\n%%EOF\n";
    WriteAscii(trailer);
}

// "/Info N G R" when the last /Info token of the source names an object that stands in the target as
// it was copied; otherwise nothing, so that the trailer never points at a page, a node or a catalog.
std::string CTargetWriter::InfoText(std::uint64_t infoPosition, const CObjectTable& objects) const
{
    if (infoPosition == 0)
        return {};
    char bytes[kTrailerSourceBytes];
    const std::size_t got = m_source.ReadAt(infoPosition, bytes, sizeof bytes);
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
    const ObjectEntry* entry = objects.Find(static_cast<std::uint32_t>(number));
    if (entry == nullptr || entry->kind != ObjectKind::Ordinary)
        return {};
    return "/Info " + Decimal(number) + " " + Decimal(generation) + " R\r\n";
}
