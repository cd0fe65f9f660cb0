#pragma once
#include "RunReport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the last /Encrypt, /ID and /Info tokens of the source stand (0: none), for the trailer.
struct TrailerTokens
{
    std::uint64_t encrypt = 0;
    std::uint64_t id = 0;
    std::uint64_t info = 0;
};

// Where the marker tokens stand in the source (all lists ascending): " obj" (the space's position),
// the end of "endobj", and the names /Page, /Pages and /Catalog. An object only ever looks for the first
// endobj, /Page, /Pages and /Catalog after its " obj"; that is always the first of its kind after some
// " obj", so only those are kept, which bounds the lists by the number of objects.
struct TokenPositions
{
    std::vector<std::uint64_t> obj;
    std::vector<std::uint64_t> endObj;
    std::vector<std::uint64_t> page;
    std::vector<std::uint64_t> pages;
    std::vector<std::uint64_t> catalog;
    TrailerTokens trailer; // the last /Encrypt, /ID and /Info
};

// Finds the marker tokens in windows of the raw bytes, without parsing: every position of the source is
// examined exactly once, in order, window after window. Asks the report for a stop every few thousand
// bytes. Throws nothing but allocation.
class CTokenScanner
{
public:
    explicit CTokenScanner(CRunReport& report) : m_report(report) {}

    // Bytes a window must hold beyond its last examined position, so that every token starting there is
    // seen whole; zero bytes there complete no token and end a name as the end of the file does.
    static constexpr std::size_t kWindowOverlap = 12;

    // Examines the positions [0, count) of bytes, which starts at windowStart in the source; false when a
    // stop was asked for before the window was done.
    bool ScanWindow(const unsigned char* bytes, std::size_t count, std::uint64_t windowStart);

    const TokenPositions& Tokens() const { return m_tokens; }

private:
    void MatchToken(const unsigned char* at, std::uint64_t position);
    static void KeepFirstSinceObj(std::vector<std::uint64_t>& positions, bool& seen, std::uint64_t position);

    CRunReport& m_report;
    TokenPositions m_tokens;
    // Which kinds were already kept since the last " obj" (before the first one nothing is needed).
    struct SeenSinceObj
    {
        bool endObj = false;
        bool page = false;
        bool pages = false;
        bool catalog = false;
    };
    SeenSinceObj m_sinceObj{true, true, true, true};
};
