#pragma once
#include "ObjectTable.h"
#include "RunReport.h"
#include "SourceReader.h"
#include "TargetWriter.h"
#include "TokenScanner.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Cuts the source into objects at the scanner's tokens and copies the usable ones into the target
// verbatim, in one read of each window: the scan runs window by window, and every object whose endobj it
// has passed is copied from the window while that is in memory. An object longer than a window is
// copied window by window as the scan passes it and taken back if its end shows that it is not to be
// copied. Each object copied goes into the table as it is written; pages, page-tree nodes (never copied)
// and catalogs are gathered for the page tree. Nothing copied takes the target past the output limit.
// Read and write errors throw CFileError.
class CObjectCopier
{
public:
    CObjectCopier(CSourceReader& source, CTargetWriter& target, CTokenScanner& scanner, CFoundObjects& found,
                  CRunReport& report)
        : m_source(source), m_target(target), m_scanner(scanner), m_found(found), m_report(report)
    {
    }

    // Step 1. A stop leaves with no window in use and no object half copied.
    void CopyObjects();

private:
    struct CopyResult
    {
        bool valid = false; // false: the object is skipped
        std::uint32_t number = 0;
        std::uint32_t parent = 65535;
        std::uint64_t targetOffset = 0;
        bool holdsKids = false;  // a page whose first piece holds a /Kids name
        bool unreadable = false; // a page whose dictionary does not close within its first piece
    };

    void HandleReadyObjects();
    void HandleObject(std::uint64_t headerPosition, std::uint64_t objectEnd, bool containsPage,
                      bool containsPages, bool holdsCatalog);
    bool FindObjectStart(std::uint64_t objPosition, std::uint64_t& start);
    CopyResult CopyObject(std::uint64_t start, std::uint64_t length, bool containsPages, bool containsPage,
                          bool streamed);
    void StreamWindow(std::uint64_t examinedEnd);
    void StreamTo(std::uint64_t end);
    void DropStream();

    CSourceReader& m_source;
    CTargetWriter& m_target;
    CTokenScanner& m_scanner;
    CFoundObjects& m_found;
    CRunReport& m_report;

    std::vector<unsigned char> m_pieceBuffer;

    // The object whose end has not come yet, copied window by window as the scan passes it.
    struct Stream
    {
        bool open = false;
        std::uint64_t headerPosition = 0; // its " obj"
        std::uint64_t start = 0;
        std::uint64_t targetOffset = 0;
        std::uint64_t copiedTo = 0;         // source position up to which its bytes are in the target
        std::uint64_t refused = UINT64_MAX; // header of an object that outgrew the output limit
    };
    Stream m_stream;

    // Where the copy stands: objects handled, and the first token of each kind not before them.
    std::size_t m_objectsHandled = 0;
    std::size_t m_endCursor = 0;
    std::size_t m_pageCursor = 0;
    std::size_t m_pagesCursor = 0;
    std::size_t m_catalogCursor = 0;
};
