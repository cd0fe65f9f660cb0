#include "ObjectCopier.h"

#include "InheritedEntries.h"
#include "PdfBytes.h"

#include <algorithm>
#include <string_view>

namespace
{
// Windows of 1 MiB: fewer reads; every position is still examined exactly once.
constexpr std::size_t kWindowSize = 1 << 20;
constexpr std::size_t kPieceSize = 65536;
constexpr std::uint64_t kWalkBackBytes = 30;
// Enough of an object's first piece to hold its number text: " obj" lies within 30 bytes of its start.
constexpr std::size_t kNumberPrefix = 64;

// The number after the text's first "/Parent" (not at its first character), read after any white-space
// up to the next white-space; 0 when there is none or it is no object number.
std::uint32_t ReadParent(std::string_view text)
{
    const std::size_t key = text.find("/Parent");
    if (key == std::string_view::npos || key == 0)
        return 0;
    std::size_t from = key + 7;
    while (from < text.size() && IsPdfSpace(text[from]))
        ++from;
    std::size_t to = from;
    while (to < text.size() && !IsPdfSpace(text[to]))
        ++to;
    const std::int64_t parent = ReadDecimal(text.substr(from, to - from));
    return IsObjectNumber(parent) ? static_cast<std::uint32_t>(parent) : 0;
}

int Percent(std::uint64_t part, std::uint64_t whole)
{
    return whole == 0 ? 0 : static_cast<int>(part / whole * 100 + part % whole * 100 / whole);
}
} // namespace

void CObjectCopier::CopyObjects()
{
    const std::uint64_t sourceLength = m_source.Length();
    if (sourceLength == 0)
        return;
    m_report.StartProgressPhase();
    // Room for the overlap after a short last window, filled with zero bytes.
    std::vector<unsigned char> buffer(kWindowSize + CTokenScanner::kWindowOverlap);
    // Leaves the scan with no window in use and no object half copied.
    auto leave = [this]
    {
        DropStream();
        m_source.ClearWindow();
    };
    std::uint64_t windowStart = 0;
    for (;;)
    {
        if (windowStart > 0)
            m_report.ShowProgress(Percent(windowStart, sourceLength));
        if (m_report.StopRequested())
            return leave();
        m_source.ClearWindow(); // the buffer is about to hold the next window
        const std::size_t n = m_source.ReadAt(windowStart, buffer.data(), kWindowSize);
        if (n == 0)
            return leave();
        const bool last = windowStart + n >= sourceLength;
        // A window no longer than the overlap would not move the scan on (the file shrank meanwhile).
        if (!last && n <= CTokenScanner::kWindowOverlap)
            return leave();
        // The last window examines every position up to the end of the file.
        if (last)
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0);
        const std::size_t examined = last ? n : n - CTokenScanner::kWindowOverlap;
        if (!m_scanner.ScanWindow(buffer.data(), examined, windowStart))
            return leave();
        // Every object whose end the scan has passed is copied from this window while it is in memory.
        m_source.SetWindow(buffer.data(), windowStart, n);
        HandleReadyObjects();
        if (last)
            return leave();
        StreamWindow(windowStart + examined);
        windowStart += examined;
    }
}

// Handles, in order, every object whose endobj the scan has found: for an object the first endobj, /Page,
// /Pages and /Catalog after its " obj" are then all known.
void CObjectCopier::HandleReadyObjects()
{
    auto firstAfter =
        [](const std::vector<std::uint64_t>& positions, std::size_t& cursor, std::uint64_t value)
    {
        cursor =
            static_cast<std::size_t>(std::upper_bound(positions.begin() + static_cast<std::ptrdiff_t>(cursor),
                                                      positions.end(), value) -
                                     positions.begin());
        return cursor < positions.size() ? positions[cursor] : 0;
    };
    const TokenPositions& tokens = m_scanner.Tokens();
    while (m_objectsHandled < tokens.obj.size())
    {
        const std::uint64_t headerPosition = tokens.obj[m_objectsHandled]; // the space of " obj"
        const std::uint64_t objectEnd = firstAfter(tokens.endObj, m_endCursor, headerPosition);
        if (objectEnd == 0)
            return; // its end lies further on (or nowhere: then the object is skipped)
        const std::uint64_t page = firstAfter(tokens.page, m_pageCursor, headerPosition);
        const std::uint64_t pages = firstAfter(tokens.pages, m_pagesCursor, headerPosition);
        const std::uint64_t catalog = firstAfter(tokens.catalog, m_catalogCursor, headerPosition);
        ++m_objectsHandled;
        HandleObject(headerPosition, objectEnd, page != 0 && page < objectEnd,
                     pages != 0 && pages < objectEnd, catalog != 0 && catalog < objectEnd);
        // An object cut short before its copy was finished is taken back.
        if (m_stream.open && m_stream.headerPosition == headerPosition)
            DropStream();
    }
}

void CObjectCopier::HandleObject(std::uint64_t headerPosition, std::uint64_t objectEnd, bool containsPage,
                                 bool containsPages, bool holdsCatalog)
{
    std::uint64_t start = 0;
    if (!FindObjectStart(headerPosition, start))
        return;
    const std::uint64_t length = objectEnd - start;
    const bool streamed = m_stream.open && m_stream.headerPosition == headerPosition;
    const CopyResult object = CopyObject(start, length, containsPages, containsPage, streamed);
    if (!object.valid)
        return;
    // A page that holds /Kids, or whose dictionary does not close, is copied, but no reader would take it
    // for a page: it stands in no tree.
    const bool page = containsPage && !object.holdsKids && !object.unreadable;
    if (holdsCatalog)
    {
        // Which catalog is kept is decided once all are known: the newest complete one.
        m_found.catalogs.push_back({start, length});
    }
    else if (page)
    {
        m_found.pages.push_back({object.number, object.parent});
    }
    else if (containsPages)
    {
        m_found.nodes.push_back({start, length, object.number, object.parent});
    }
    if (!containsPages)
    {
        const ObjectKind kind = holdsCatalog ? ObjectKind::Catalog
                                : page       ? ObjectKind::Page
                                             : ObjectKind::Ordinary;
        m_found.objects.Put(object.number, object.targetOffset, kind, page ? object.parent : 0);
    }
}

// At the end of a window: the first object still waiting for its end is copied as far as the scan went,
// so that its bytes need not be read again.
void CObjectCopier::StreamWindow(std::uint64_t examinedEnd)
{
    if (!m_stream.open)
    {
        const TokenPositions& tokens = m_scanner.Tokens();
        if (m_objectsHandled >= tokens.obj.size())
            return;
        const std::uint64_t headerPosition = tokens.obj[m_objectsHandled];
        std::uint64_t start = 0;
        if (headerPosition == m_stream.refused || !FindObjectStart(headerPosition, start) ||
            start < m_source.WindowStart() || start >= examinedEnd)
            return;
        m_stream = {true, headerPosition, start, m_target.Position(), start, m_stream.refused};
    }
    // A copy that would pass the output limit is skipped in the end anyway.
    if (m_stream.targetOffset + (examinedEnd - m_stream.start) + 1 > m_target.OutputLimit())
    {
        m_stream.refused = m_stream.headerPosition;
        DropStream();
        return;
    }
    StreamTo(examinedEnd);
}

void CObjectCopier::StreamTo(std::uint64_t end)
{
    m_target.CopySourceRange(m_stream.copiedTo, end - m_stream.copiedTo);
    m_stream.copiedTo = end;
}

void CObjectCopier::DropStream()
{
    if (m_stream.open)
        m_target.Rewind(m_stream.targetOffset);
    m_stream.open = false;
}

bool CObjectCopier::FindObjectStart(std::uint64_t objPosition, std::uint64_t& start)
{
    const std::uint64_t base = objPosition > kWalkBackBytes ? objPosition - kWalkBackBytes : 0;
    const auto headerIndex = static_cast<std::size_t>(objPosition - base);
    unsigned char bytes[kWalkBackBytes + 1];
    const std::size_t got = m_source.Read(base, bytes, headerIndex + 1);
    if (got <= headerIndex)
        return false;
    int spaces = 0;
    for (std::size_t j = headerIndex; j-- > 0;)
    {
        const unsigned char c = bytes[j];
        if (c == ' ')
            ++spaces;
        std::size_t index = 0;
        if (c == 0)
            index = j + 1;
        else if (c == '\r' || c == '\n')
            index = spaces > 2 ? j + 2 : j + 1 + (bytes[j + 1] == '\n' ? 1 : 0);
        else if (spaces > 2)
            index = j + 2;
        else
            continue;
        if (index == 0 || index >= headerIndex)
            return false;
        start = base + index;
        return true;
    }
    // An object at the very start of the file, where a lost header line left it ("1 0 obj" at byte 0).
    if (base == 0 && spaces > 0 && headerIndex > 0 && bytes[0] >= '0' && bytes[0] <= '9')
    {
        start = 0;
        return true;
    }
    return false;
}

// streamed: the object's bytes from its start are already in the target, as far as the scan went.
CObjectCopier::CopyResult CObjectCopier::CopyObject(std::uint64_t start, std::uint64_t length,
                                                    bool containsPages, bool containsPage, bool streamed)
{
    CopyResult result;
    const std::uint64_t sourceLength = m_source.Length();
    if (start >= sourceLength || start + length > sourceLength)
        return result;
    const auto firstPiece = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPieceSize));
    const bool needsParent = containsPage || containsPages;
    // Only pages and nodes need their whole first piece (for /Parent); others only their number.
    std::size_t wanted = needsParent ? firstPiece : std::min(firstPiece, kNumberPrefix);
    if (m_pieceBuffer.size() < firstPiece)
        m_pieceBuffer.resize(kPieceSize);
    std::size_t got = m_source.Read(start, m_pieceBuffer.data(), wanted);
    std::string_view text = TextUpToZero(m_pieceBuffer.data(), got);
    if (!needsParent && text.size() == got && text.find(' ') == std::string_view::npos && got < firstPiece)
    {
        got = m_source.Read(start, m_pieceBuffer.data(), firstPiece);
        text = TextUpToZero(m_pieceBuffer.data(), got);
    }
    const std::size_t space = text.find(' ');
    const std::string_view numberText =
        space != std::string_view::npos && space != 0 ? text.substr(0, space) : std::string_view();
    const std::int64_t number = ReadDecimal(numberText);
    // A number no PDF may carry would blow the cross-reference table up, and entry 0 must stay free:
    // such an object is skipped.
    if (!IsObjectNumber(number) || number == 0)
        return result;
    // Many headers sharing one endobj would copy the same bytes over and over; no ordinary file comes
    // near this cap.
    const std::uint64_t offset = streamed ? m_stream.targetOffset : m_target.Position();
    if (!containsPages && offset + length + 1 > m_target.OutputLimit())
        return result;
    result.valid = true;
    result.number = static_cast<std::uint32_t>(number);
    result.targetOffset = offset;
    if (needsParent)
    {
        result.parent = ReadParent(text);
        // A page keeps its /Parent as it stands, so it must go under the node a reader sees there: the
        // last top-level one, when its dictionary can be read.
        if (containsPage)
        {
            // Readers take a zero byte for white-space: the dictionary is read past it.
            const std::string_view piece(reinterpret_cast<const char*>(m_pieceBuffer.data()), got);
            // A page whose dictionary does not close within its text is left to nobody: readers run on
            // into the objects after it.
            const auto parent = DictionaryParent(piece);
            result.unreadable = !parent;
            if (parent)
                result.parent = *parent <= kMaxObjectNumber ? static_cast<std::uint32_t>(*parent) : 0;
            // Readers take an object with /Kids for a node, whatever its /Type says.
            for (std::size_t at = piece.find("/Kids"); at != std::string_view::npos && !result.holdsKids;
                 at = piece.find("/Kids", at + 1))
                result.holdsKids = at + 5 == piece.size() ||
                                   IsPdfSpaceOrDelimiter(static_cast<unsigned char>(piece[at + 5]));
        }
        if (containsPages)
            return result; // intermediate nodes are rewritten, never copied
    }
    if (streamed)
    {
        StreamTo(start + length);
        m_stream.open = false;
    }
    else
        m_target.CopySourceRange(start, length);
    m_target.WriteAscii("\n");
    return result;
}
