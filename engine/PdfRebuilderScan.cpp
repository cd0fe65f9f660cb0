// Token scan and object pass: where the marker tokens stand, and the objects cut out at them.
#include "PdfRebuilder.h"

#include "InheritedEntries.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Windows of 1 MiB: fewer reads; every position is still examined exactly once.
constexpr std::size_t kWindowSize = 1 << 20;
constexpr std::size_t kWindowOverlap = 12;
constexpr std::size_t kPieceSize = 65536;
constexpr std::uint64_t kWalkBackBytes = 30;
// Positions examined between two calls of the poll callback during the scan.
constexpr std::size_t kScanPollBytes = 4096;
// Enough of an object's first piece to hold its number text: " obj" lies within 30 bytes of its start.
constexpr std::size_t kNumberPrefix = 64;

bool IsPdfSpaceOrDelimiter(unsigned char c)
{
    switch (c)
    {
    case 0:
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal number the way the C library does (white-space, sign, digits), saturating far above
// any object number so that hostile digit runs stay recognisably invalid.
std::int64_t ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 40);
    return negative ? -value : value;
}

bool IsObjectNumber(std::int64_t value)
{
    return value >= 0 && value <= CPdfRebuilder::kMaxObjectNumber;
}

std::string_view TextUpToZero(const unsigned char* bytes, std::size_t count)
{
    const auto* zero = static_cast<const unsigned char*>(std::memchr(bytes, 0, count));
    return {reinterpret_cast<const char*>(bytes),
            zero != nullptr ? static_cast<std::size_t>(zero - bytes) : count};
}

bool StartsWith(const unsigned char* bytes, std::string_view token)
{
    return std::memcmp(bytes, token.data(), token.size()) == 0;
}

// One bit per byte of a stride whose first two bytes may start a token: " o", "en", "/P", "/C", "/E" or
// "/I". A bit may be set where no token starts, never missing one that does. The byte after the stride
// is read too.
#if defined(__SSE2__)
constexpr std::size_t kStride = 16;
inline std::uint32_t CandidateMask(const unsigned char* bytes)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 1));
    auto equals = [](__m128i block, char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
    const __m128i slashName = _mm_or_si128(_mm_or_si128(equals(second, 'P'), equals(second, 'C')),
                                           _mm_or_si128(equals(second, 'E'), equals(second, 'I')));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_and_si128(equals(first, ' '), equals(second, 'o')),
                                                   _mm_and_si128(equals(first, 'e'), equals(second, 'n'))),
                                      _mm_and_si128(equals(first, '/'), slashName));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}
#else
constexpr std::size_t kStride = 8;
inline std::uint32_t CandidateMask(const unsigned char* bytes)
{
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < kStride; ++i)
    {
        const unsigned char next = bytes[i + 1];
        if ((bytes[i] == ' ' && next == 'o') || (bytes[i] == 'e' && next == 'n') ||
            (bytes[i] == '/' && (next == 'P' || next == 'C' || next == 'E' || next == 'I')))
            mask |= 1u << i;
    }
    return mask;
}
#endif

bool IsPdfSpace(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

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

// Streams the characters of a /Kids array text: drops '[', CR and LF, deletes "0 R" in one left-to-right
// pass, and splits at spaces and backslashes into fields read as decimal numbers.
class CKidsTextReader
{
public:
    explicit CKidsTextReader(std::vector<std::uint32_t>& kids) : m_kids(kids) {}

    void Put(char c)
    {
        if (c == '[' || c == '\r' || c == '\n')
            return;
        m_pending[m_pendingLength++] = c;
        static constexpr char kReference[] = {'0', ' ', 'R'};
        for (;;)
        {
            if (std::equal(m_pending, m_pending + m_pendingLength, kReference))
            {
                if (m_pendingLength == 3)
                    m_pendingLength = 0;
                return;
            }
            Emit(m_pending[0]);
            std::memmove(m_pending, m_pending + 1, --m_pendingLength);
            if (m_pendingLength == 0)
                return;
        }
    }

    void Finish()
    {
        for (std::size_t i = 0; i < m_pendingLength; ++i)
            Emit(m_pending[i]);
        m_pendingLength = 0;
        EndField();
    }

private:
    void Emit(char c)
    {
        if (c == ' ' || c == '\\')
        {
            EndField();
            return;
        }
        m_fieldUsed = true;
        switch (m_state)
        {
        case State::Leading:
            if (IsCSpace(c))
                return;
            m_state = State::Digits;
            if (c == '+' || c == '-')
            {
                m_negative = c == '-';
                return;
            }
            [[fallthrough]];
        case State::Digits:
            if (c >= '0' && c <= '9')
                m_value = std::min<std::int64_t>(m_value * 10 + (c - '0'), std::int64_t{1} << 40);
            else
                m_state = State::Done;
            return;
        case State::Done:
            return;
        }
    }

    void EndField()
    {
        const std::int64_t value = m_negative ? -m_value : m_value;
        if (m_fieldUsed && IsObjectNumber(value))
            m_kids.push_back(static_cast<std::uint32_t>(value));
        m_fieldUsed = false;
        m_state = State::Leading;
        m_negative = false;
        m_value = 0;
    }

    enum class State
    {
        Leading,
        Digits,
        Done
    };
    std::vector<std::uint32_t>& m_kids;
    char m_pending[3] = {};
    std::size_t m_pendingLength = 0;
    bool m_fieldUsed = false;
    State m_state = State::Leading;
    bool m_negative = false;
    std::int64_t m_value = 0;
};
} // namespace

void CPdfRebuilder::ScanTokens()
{
    if (m_sourceLength == 0)
        return;
    StartProgressPhase();
    // Room for the overlap after a short last window, filled with zero bytes: a zero byte completes no
    // token and ends a name as the end of the file does.
    std::vector<unsigned char> buffer(kWindowSize + kWindowOverlap);
    // Leaves the scan with no window in use and no object half copied.
    auto leave = [this]
    {
        DropStream();
        m_windowData = nullptr;
        m_windowLength = 0;
    };
    std::uint64_t windowStart = 0;
    for (;;)
    {
        if (windowStart > 0)
            ShowProgress(Percent(windowStart, m_sourceLength));
        if (StopRequested())
            return leave();
        m_windowData = nullptr; // the buffer is about to hold the next window
        const std::size_t n = m_source.ReadAt(windowStart, buffer.data(), kWindowSize);
        if (n == 0)
            return leave();
        const bool last = windowStart + n >= m_sourceLength;
        // A window no longer than the overlap would not move the scan on (the file shrank meanwhile).
        if (!last && n <= kWindowOverlap)
            return leave();
        // The last window examines every position up to the end of the file.
        if (last)
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0);
        const std::size_t examined = last ? n : n - kWindowOverlap;
        bool stopped = false;
        ScanWindow(buffer.data(), examined, windowStart, stopped);
        if (stopped)
            return leave();
        // Every object whose end the scan has passed is copied from this window while it is in memory.
        m_windowData = buffer.data();
        m_windowStart = windowStart;
        m_windowLength = n;
        HandleReadyObjects();
        if (last)
            return leave();
        StreamWindow(windowStart + examined);
        windowStart += examined;
    }
}

// Examines the positions [0, count) of buffer; at least kWindowOverlap bytes follow the last of them.
void CPdfRebuilder::ScanWindow(const unsigned char* buffer, std::size_t count, std::uint64_t windowStart,
                                  bool& stopped)
{
    for (std::size_t block = 0; block < count; block += kScanPollBytes)
    {
        // The window's own poll covers its first block.
        if (block > 0 && StopRequested())
        {
            stopped = true;
            return;
        }
        const std::size_t end = std::min(count, block + kScanPollBytes);
        std::size_t i = block;
        while (i < end)
        {
            // Skip quickly over bytes that cannot start a token.
            if (i + kStride <= end)
            {
                std::uint32_t candidates = CandidateMask(buffer + i);
                if (candidates == 0)
                {
                    i += kStride;
                    continue;
                }
                while (candidates != 0)
                {
                    const auto bit = static_cast<std::size_t>(std::countr_zero(candidates));
                    candidates &= candidates - 1;
                    MatchToken(buffer + i + bit, windowStart + i + bit);
                }
                i += kStride;
                continue;
            }
            MatchToken(buffer + i, windowStart + i);
            ++i;
        }
    }
}

void CPdfRebuilder::MatchToken(const unsigned char* at, std::uint64_t position)
{
    switch (*at)
    {
    case 'e':
        if (StartsWith(at, "endobj"))
            KeepFirstSinceObj(m_endObjPositions, m_sinceObj.endObj, position + 6);
        break;
    case ' ':
        // " obj" must end there: "object" in a content stream is no object header.
        if (StartsWith(at, " obj") && IsPdfSpaceOrDelimiter(at[4]))
        {
            m_objPositions.push_back(position);
            m_sinceObj = {};
        }
        break;
    case '/':
        // /Page and /Pages are whole names: /PageMode or /PageLabels are neither.
        if (StartsWith(at, "/Pages") && IsPdfSpaceOrDelimiter(at[6]))
            KeepFirstSinceObj(m_pagesPositions, m_sinceObj.pages, position);
        else if (StartsWith(at, "/Page") && IsPdfSpaceOrDelimiter(at[5]))
            KeepFirstSinceObj(m_pagePositions, m_sinceObj.page, position);
        else if (StartsWith(at, "/Catalog"))
            KeepFirstSinceObj(m_catalogPositions, m_sinceObj.catalog, position);
        else if (StartsWith(at, "/Encrypt"))
            m_lastEncryptPos = position;
        else if (StartsWith(at, "/ID[") || StartsWith(at, "/ID "))
            m_lastIdPos = position;
        else if (StartsWith(at, "/Info") && IsPdfSpaceOrDelimiter(at[5]))
            m_lastInfoPos = position;
        break;
    default:
        break;
    }
}

// An object only ever looks for the first endobj, /Page and /Pages after its " obj"; that is always the
// first of its kind after some " obj" token, so keeping only those leaves every answer the same and
// bounds the lists by the number of objects.
void CPdfRebuilder::KeepFirstSinceObj(std::vector<std::uint64_t>& positions, bool& seen,
                                         std::uint64_t position)
{
    if (seen)
        return;
    seen = true;
    positions.push_back(position);
}

// Handles, in order, every object whose endobj the scan has found: for an object the first endobj, /Page,
// /Pages and /Catalog after its " obj" are then all known.
void CPdfRebuilder::HandleReadyObjects()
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
    while (m_objectsHandled < m_objPositions.size())
    {
        const std::uint64_t headerPosition = m_objPositions[m_objectsHandled]; // the space of " obj"
        const std::uint64_t objectEnd = firstAfter(m_endObjPositions, m_endCursor, headerPosition);
        if (objectEnd == 0)
            return; // its end lies further on (or nowhere: then the object is skipped)
        const std::uint64_t page = firstAfter(m_pagePositions, m_pageCursor, headerPosition);
        const std::uint64_t pages = firstAfter(m_pagesPositions, m_pagesCursor, headerPosition);
        const std::uint64_t catalog = firstAfter(m_catalogPositions, m_catalogCursor, headerPosition);
        ++m_objectsHandled;
        HandleObject(headerPosition, objectEnd, page != 0 && page < objectEnd,
                     pages != 0 && pages < objectEnd, catalog != 0 && catalog < objectEnd);
        // An object cut short before its copy was finished is taken back.
        if (m_stream.open && m_stream.headerPosition == headerPosition)
            DropStream();
    }
}

void CPdfRebuilder::HandleObject(std::uint64_t headerPosition, std::uint64_t objectEnd, bool containsPage,
                                    bool containsPages, bool holdsCatalog)
{
    std::uint64_t start = 0;
    if (!FindObjectStart(headerPosition, start))
        return;
    const std::uint64_t length = objectEnd - start;
    const bool streamed = m_stream.open && m_stream.headerPosition == headerPosition;
    const CCopyResult object = CopyObject(start, length, containsPages, containsPage, streamed);
    if (!object.valid)
        return;
    // A page that holds /Kids, or whose dictionary does not close, is copied, but no reader would take it
    // for a page: it stands in no tree.
    const bool page = containsPage && !object.holdsKids && !object.unreadable;
    if (holdsCatalog)
    {
        // Which catalog is kept is decided once all are known: the newest complete one.
        m_catalogSpans.push_back({start, length});
    }
    else if (page)
    {
        m_pages.push_back({object.number, object.parent});
    }
    else if (containsPages)
    {
        m_pendingNodes.push_back({start, length, object.number, object.parent});
    }
    if (!containsPages)
    {
        const ObjectKind kind = holdsCatalog ? ObjectKind::Catalog
                                : page       ? ObjectKind::Page
                                             : ObjectKind::Ordinary;
        PutObject(object.number, object.targetOffset, kind, page ? object.parent : 0);
    }
}

// At the end of a window: the first object still waiting for its end is copied as far as the scan went,
// so that its bytes need not be read again.
void CPdfRebuilder::StreamWindow(std::uint64_t examinedEnd)
{
    if (!m_stream.open)
    {
        if (m_objectsHandled >= m_objPositions.size())
            return;
        const std::uint64_t headerPosition = m_objPositions[m_objectsHandled];
        std::uint64_t start = 0;
        if (headerPosition == m_stream.refused || !FindObjectStart(headerPosition, start) ||
            start < m_windowStart || start >= examinedEnd)
            return;
        m_stream = {true, headerPosition, start, TargetPosition(), start, m_stream.refused};
    }
    // A copy that would pass the output limit is skipped in the end anyway.
    if (m_stream.targetOffset + (examinedEnd - m_stream.start) + 1 > OutputLimit())
    {
        m_stream.refused = m_stream.headerPosition;
        DropStream();
        return;
    }
    StreamTo(examinedEnd);
}

void CPdfRebuilder::StreamTo(std::uint64_t end)
{
    CopySourceRange(m_stream.copiedTo, end - m_stream.copiedTo);
    m_stream.copiedTo = end;
}

void CPdfRebuilder::DropStream()
{
    if (m_stream.open)
        Rewind(m_stream.targetOffset);
    m_stream.open = false;
}

// Step 2: the page-tree nodes met in the scan give their kids and parents.
void CPdfRebuilder::ReadObjects()
{
    StartProgressPhase();
    const std::size_t count = m_pendingNodes.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            ShowProgress(static_cast<int>(i * 100 / count));
        if (StopRequested())
            return;
        const PendingNode& node = m_pendingNodes[i];
        // A node without /Parent (or naming 0) is the old root: it is dropped, but its /Kids were read.
        if (!FindKids(node.start, node.length, node.number) && node.parent != 0)
            PutNode(node.number, node.parent);
        m_nodeSpans[node.number] = {node.start, node.length};
    }
}

bool CPdfRebuilder::FindObjectStart(std::uint64_t objPosition, std::uint64_t& start)
{
    const std::uint64_t base = objPosition > kWalkBackBytes ? objPosition - kWalkBackBytes : 0;
    const auto headerIndex = static_cast<std::size_t>(objPosition - base);
    unsigned char bytes[kWalkBackBytes + 1];
    const std::size_t got = ReadSource(base, bytes, headerIndex + 1);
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
    return false;
}

// streamed: the object's bytes from its start are already in the target, as far as the scan went.
CPdfRebuilder::CCopyResult CPdfRebuilder::CopyObject(std::uint64_t start, std::uint64_t length,
                                                           bool containsPages, bool containsPage,
                                                           bool streamed)
{
    CCopyResult result;
    if (start >= m_sourceLength || start + length > m_sourceLength)
        return result;
    const auto firstPiece = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPieceSize));
    const bool needsParent = containsPage || containsPages;
    // Only pages and nodes need their whole first piece (for /Parent); others only their number.
    std::size_t wanted = needsParent ? firstPiece : std::min(firstPiece, kNumberPrefix);
    if (m_pieceBuffer.size() < firstPiece)
        m_pieceBuffer.resize(kPieceSize);
    std::size_t got = ReadSource(start, m_pieceBuffer.data(), wanted);
    std::string_view text = TextUpToZero(m_pieceBuffer.data(), got);
    if (!needsParent && text.size() == got && text.find(' ') == std::string_view::npos && got < firstPiece)
    {
        got = ReadSource(start, m_pieceBuffer.data(), firstPiece);
        text = TextUpToZero(m_pieceBuffer.data(), got);
    }
    const std::size_t space = text.find(' ');
    if (space != std::string_view::npos && space != 0)
        result.numberText = std::string(text.substr(0, space));
    const std::int64_t number = ReadDecimal(result.numberText);
    // A number no PDF may carry would blow the cross-reference table up, and entry 0 must stay free:
    // such an object is skipped.
    if (!IsObjectNumber(number) || number == 0)
        return result;
    // Many headers sharing one endobj would copy the same bytes over and over; no ordinary file comes
    // near this cap.
    const std::uint64_t offset = streamed ? m_stream.targetOffset : TargetPosition();
    if (!containsPages && offset + length + 1 > OutputLimit())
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
        CopySourceRange(start, length);
    WriteAscii("\n");
    return result;
}

bool CPdfRebuilder::FindKids(std::uint64_t start, std::uint64_t length, std::uint32_t number)
{
    if (start >= m_sourceLength || start + length > m_sourceLength)
        return false;
    bool noParent = false;
    bool kidsFound = false;
    const std::uint64_t fullPieces = length / kPieceSize;
    const auto rest = static_cast<std::size_t>(length % kPieceSize);
    if (m_pieceBuffer.size() < kPieceSize)
        m_pieceBuffer.resize(kPieceSize);
    auto examine = [&](std::uint64_t offsetInNode, std::size_t size)
    {
        const std::size_t got = m_source.ReadAt(start + offsetInNode, m_pieceBuffer.data(), size);
        const std::string_view piece(reinterpret_cast<const char*>(m_pieceBuffer.data()), got);
        if (!noParent && piece.find("/Parent") == std::string_view::npos)
            noParent = true;
        if (!kidsFound)
        {
            const std::size_t kids = piece.find("/Kids");
            if (kids != std::string_view::npos && offsetInNode + kids > 0)
            {
                kidsFound = true;
                ParseKids(start + offsetInNode + kids, length, number);
            }
        }
    };
    for (std::uint64_t piece = 0; piece < fullPieces && !kidsFound; ++piece)
        examine(piece * kPieceSize, kPieceSize);
    // The last, partial piece is still examined for /Parent once the kids are read.
    if (rest > 0 && !(noParent && kidsFound))
        examine(length - rest, rest);
    return noParent;
}

void CPdfRebuilder::ParseKids(std::uint64_t position, std::uint64_t length, std::uint32_t nodeNumber)
{
    // First pass: the first '[' and the first ']' of the text (which ends at a zero byte or after length
    // bytes). Only an array whose ']' follows its '[', or a ']' with no '[' at all, is read.
    std::uint64_t open = UINT64_MAX;
    std::uint64_t close = UINT64_MAX;
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPieceSize)));
    for (std::uint64_t done = 0; done < length;)
    {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, chunk.size()));
        const std::size_t got = ReadSource(position + done, chunk.data(), want);
        bool textEnds = got < want;
        for (std::size_t i = 0; i < got; ++i)
        {
            const unsigned char c = chunk[i];
            if (c == 0)
            {
                textEnds = true;
                break;
            }
            if (c == '[' && open == UINT64_MAX)
                open = done + i;
            else if (c == ']' && close == UINT64_MAX)
                close = done + i;
            // Once the ']' is known, a '[' before it settles the matter; otherwise any later '[' does.
            if (close != UINT64_MAX && open != UINT64_MAX)
            {
                textEnds = true;
                break;
            }
        }
        done += got;
        if (textEnds)
            break;
    }
    if (close == UINT64_MAX || (open != UINT64_MAX && close < open))
        return;
    const std::uint64_t from = open != UINT64_MAX ? open : 0;
    const std::uint64_t to = open != UINT64_MAX ? close : close + 1;

    std::vector<std::uint32_t> kids;
    CKidsTextReader reader(kids);
    for (std::uint64_t done = from; done < to;)
    {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - done, chunk.size()));
        const std::size_t got = ReadSource(position + done, chunk.data(), want);
        if (got == 0)
            break;
        for (std::size_t i = 0; i < got; ++i)
            reader.Put(static_cast<char>(chunk[i]));
        done += got;
    }
    reader.Finish();

    auto& indexes = m_kidsByParent[nodeNumber];
    for (std::size_t index : indexes)
        m_kidPairs[index].alive = false;
    indexes.clear();
    for (std::uint32_t kid : kids)
    {
        indexes.push_back(m_kidPairs.size());
        m_kidPairs.push_back({nodeNumber, kid, true});
    }
}

void CPdfRebuilder::PutObject(std::uint32_t number, std::uint64_t offset, ObjectKind kind,
                                 std::uint32_t pageParent)
{
    const auto [index, added] = m_objIndex.TryEmplace(number, m_objects.size());
    if (!added)
    {
        m_objects[*index] = {number, offset, kind, pageParent};
        return;
    }
    m_objects.push_back({number, offset, kind, pageParent});
}

void CPdfRebuilder::PutNode(std::uint32_t number, std::uint32_t parent)
{
    const auto [index, added] = m_nodeIndex.TryEmplace(number, m_nodes.size());
    if (!added)
    {
        m_nodes[*index].parent = parent;
        return;
    }
    m_nodes.push_back({number, parent});
}
