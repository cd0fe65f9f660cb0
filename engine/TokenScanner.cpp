#include "TokenScanner.h"

#include "PdfBytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Positions examined between two stop checks.
constexpr std::size_t kStopCheckBytes = 4096;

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
} // namespace

bool CTokenScanner::ScanWindow(const unsigned char* bytes, std::size_t count, std::uint64_t windowStart)
{
    for (std::size_t block = 0; block < count; block += kStopCheckBytes)
    {
        // The caller's check before the window covers its first block.
        if (block > 0 && m_report.StopRequested())
            return false;
        const std::size_t end = std::min(count, block + kStopCheckBytes);
        std::size_t i = block;
        while (i < end)
        {
            // Skip quickly over bytes that cannot start a token.
            if (i + kStride <= end)
            {
                std::uint32_t candidates = CandidateMask(bytes + i);
                if (candidates == 0)
                {
                    i += kStride;
                    continue;
                }
                while (candidates != 0)
                {
                    const auto bit = static_cast<std::size_t>(std::countr_zero(candidates));
                    candidates &= candidates - 1;
                    MatchToken(bytes + i + bit, windowStart + i + bit);
                }
                i += kStride;
                continue;
            }
            MatchToken(bytes + i, windowStart + i);
            ++i;
        }
    }
    return true;
}

void CTokenScanner::MatchToken(const unsigned char* at, std::uint64_t position)
{
    switch (*at)
    {
    case 'e':
        if (StartsWith(at, "endobj"))
            KeepFirstSinceObj(m_tokens.endObj, m_sinceObj.endObj, position + 6);
        break;
    case ' ':
        // " obj" must end there: "object" in a content stream is no object header.
        if (StartsWith(at, " obj") && IsPdfSpaceOrDelimiter(at[4]))
        {
            m_tokens.obj.push_back(position);
            m_sinceObj = {};
        }
        break;
    case '/':
        // /Page and /Pages are whole names: /PageMode or /PageLabels are neither.
        if (StartsWith(at, "/Pages") && IsPdfSpaceOrDelimiter(at[6]))
            KeepFirstSinceObj(m_tokens.pages, m_sinceObj.pages, position);
        else if (StartsWith(at, "/Page") && IsPdfSpaceOrDelimiter(at[5]))
            KeepFirstSinceObj(m_tokens.page, m_sinceObj.page, position);
        else if (StartsWith(at, "/Catalog"))
            KeepFirstSinceObj(m_tokens.catalog, m_sinceObj.catalog, position);
        else if (StartsWith(at, "/Encrypt"))
            m_tokens.trailer.encrypt = position;
        else if (StartsWith(at, "/ID[") || StartsWith(at, "/ID "))
            m_tokens.trailer.id = position;
        else if (StartsWith(at, "/Info") && IsPdfSpaceOrDelimiter(at[5]))
            m_tokens.trailer.info = position;
        break;
    default:
        break;
    }
}

void CTokenScanner::KeepFirstSinceObj(std::vector<std::uint64_t>& positions, bool& seen,
                                      std::uint64_t position)
{
    if (seen)
        return;
    seen = true;
    positions.push_back(position);
}
