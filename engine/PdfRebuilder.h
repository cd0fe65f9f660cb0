#pragma once
#include "EngineFile.h"
#include "NumberMap.h"
#include "RepairCells.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The repair engine: turns one damaged PDF into one new PDF without parsing it as PDF. It finds a few
// marker tokens in the raw bytes, cuts the file into objects at them, copies the usable objects
// verbatim, writes a new page tree and catalog, and ends with a new cross-reference table and trailer.
//
// One object repairs one file: construct, set m_stop, call RepairFile once, destroy. The cells are not
// owned (null cells are skipped); the status cell is given the English keys of the text table, which
// whoever shows them translates, since the run may go on beside a change of language. A target path that
// names the source file itself is refused like any target that cannot be created, so the source is never
// truncated. RepairFile returns true when the target was written completely and no stop was asked for;
// otherwise false, with a failure text in message for the failures the engine knows (source not openable,
// target not creatable, no page found, target too large). Read and write errors of the source or target
// outside the page-tree step leave RepairFile as CFileError. The destructor closes what is still open and
// deletes nothing.
//
// Positions and offsets are 64-bit. A target whose objects would sit beyond what a ten-digit
// cross-reference entry can hold is refused ("Target file too large") rather than written wrongly.
class CPdfRebuilder
{
public:
    CPdfRebuilder();
    virtual ~CPdfRebuilder();
    CPdfRebuilder(const CPdfRebuilder&) = delete;
    CPdfRebuilder& operator=(const CPdfRebuilder&) = delete;

    bool RepairFile(const std::filesystem::path& source, const std::filesystem::path& target,
                    IStatusCell* status, IProgressCell* progress, std::wstring& message);

    std::stop_token m_stop; // set before RepairFile; a default token never stops
    // Called at every stop check before the token is read, so that tests can ask for a stop at an exact
    // point of the run; empty otherwise.
    std::function<void()> m_onStopCheck;

    // Largest target offset a cross-reference entry can carry; lowered by tests only.
    std::uint64_t m_offsetLimit = 9'999'999'999ULL;

    // Object numbers above this are not PDF object numbers; such objects are skipped.
    static constexpr std::int64_t kMaxObjectNumber = 8'388'607;
    // How far everything copied and every inherited entry may take the target beyond twice the source.
    static constexpr std::uint64_t kOutputSlack = 1 << 20;

private:
    // An ordered list of numbers with a set beside it, for "append unless present".
    struct CNumberList
    {
        std::vector<std::uint32_t> items;
        CNumberSet present;
        bool Contains(std::uint32_t number) const { return present.Contains(number); }
        bool Add(std::uint32_t number); // false when already there
    };
    struct CTreeIndex; // look-ups of the page-tree step, built from the tables
    struct CTreePlan;  // the tree as it will be written: nodes, their kids, parents and counts

    enum class KidRules
    {
        Kids,
        Parent,
        Both
    };

    // Driver
    bool StopRequested();
    void SetStatus(const std::wstring& englishText);
    void StartProgressPhase() { m_lastShown = 0; }
    void ShowProgress(int percentage);

    // Target writing, buffered; offsets are logical positions including the buffer.
    std::uint64_t TargetPosition() const { return m_target.Position() + m_writeBuffer.size(); }
    void WriteBytes(const void* bytes, std::size_t count);
    void WriteText(const std::wstring& text); // one byte per character: its low 8 bits
    void WriteAscii(std::string_view text);
    void CopySourceRange(std::uint64_t position, std::uint64_t length);
    void FlushTarget();
    void FinishTarget(); // flushed, and cut where it ends when an object was taken back
    void DiscardTarget();
    void Rewind(std::uint64_t offset); // the target continues at offset, dropping what came after

    // Source reading through a small cache, so that many tiny reads cost few system calls.
    std::size_t ReadSource(std::uint64_t position, void* into, std::size_t count);

    // Header, cross-reference table, trailer
    void WriteHeader();
    void WriteXref();
    void WriteTrailer();
    std::string InfoText();
    bool OffsetsFitXref() const;

    // Token scan with the object copy (step 1) and the node pass (step 2)
    void ScanTokens();
    void ScanWindow(const unsigned char* buffer, std::size_t count, std::uint64_t windowStart, bool& stopped);
    void MatchToken(const unsigned char* at, std::uint64_t position);
    static void KeepFirstSinceObj(std::vector<std::uint64_t>& positions, bool& seen, std::uint64_t position);
    void HandleReadyObjects();
    void HandleObject(std::uint64_t headerPosition, std::uint64_t objectEnd, bool containsPage,
                      bool containsPages, bool holdsCatalog);
    void StreamWindow(std::uint64_t examinedEnd);
    void StreamTo(std::uint64_t end);
    void DropStream();
    void ReadObjects();
    bool FindObjectStart(std::uint64_t objPosition, std::uint64_t& start);
    struct CCopyResult
    {
        bool valid = false; // false: the object is skipped
        std::string numberText;
        std::uint32_t number = 0;
        std::uint32_t parent = 65535;
        std::uint64_t targetOffset = 0;
        bool holdsKids = false;  // a page whose first piece holds a /Kids name
        bool unreadable = false; // a page whose dictionary does not close within its first piece
    };
    CCopyResult CopyObject(std::uint64_t start, std::uint64_t length, bool containsPages, bool containsPage,
                           bool streamed);
    bool FindKids(std::uint64_t start, std::uint64_t length, std::uint32_t number);
    void ParseKids(std::uint64_t position, std::uint64_t length, std::uint32_t nodeNumber);
    enum class ObjectKind
    {
        Ordinary, // copied, and no page, page-tree node or catalog: what /Info may name
        Page,     // a copied page
        Catalog,  // a copied catalog without /Pages
        Written   // a node, root or catalog the engine wrote
    };
    void PutObject(std::uint32_t number, std::uint64_t offset, ObjectKind kind, std::uint32_t pageParent = 0);
    void PutNode(std::uint32_t number, std::uint32_t parent);

    // Page tree
    void BuildPageTree();
    void KeepCatalog();
    std::uint32_t BuildTreeIndex(CTreeIndex& index) const;
    bool CanBeNode(std::uint32_t number, const CTreeIndex& index) const;
    void PlanTree(const CTreeIndex& index, const CNumberList& topNodes, CTreePlan& plan) const;
    void WriteParentNodes(const CTreePlan& plan);
    bool CollectKids(std::uint32_t number, CNumberList& kids, KidRules rules, const CTreeIndex& index) const;
    void FindTopNodes(CNumberList& topNodes) const;
    std::vector<std::uint32_t> OrderTopNodes(const CNumberList& topNodes) const;
    void WritePagesNode(const std::vector<std::uint32_t>& kids, std::uint32_t number, std::uint32_t parent,
                        bool root, std::uint64_t count);
    void WriteCatalog(std::uint32_t rootNumber);
    std::string ObjectStartText(std::uint64_t start, std::uint64_t length) const;
    std::string NodeInheritedEntries(std::uint32_t number, std::uint64_t room);
    std::uint32_t OldRootNumber();
    std::uint64_t OutputLimit() const { return 2 * m_sourceLength + kOutputSlack; }

    // Files and reporting
    CEngineFile m_source;
    CEngineFile m_target;
    std::uint64_t m_sourceLength = 0;
    IStatusCell* m_pStatusCell = nullptr;
    IProgressCell* m_pProgressCell = nullptr;
    int m_lastShown = 0;

    std::string m_writeBuffer;
    std::vector<unsigned char> m_readCache;
    std::uint64_t m_readCacheStart = 0;
    std::size_t m_readCacheLength = 0;
    std::vector<unsigned char> m_pieceBuffer;
    bool m_targetRewound = false;

    // The scan window being examined: reads inside it are served from memory, so that the source is read
    // once. Empty outside the scan.
    const unsigned char* m_windowData = nullptr;
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;

    // The object whose end has not come yet, copied window by window as the scan passes it; it is taken
    // back when its end shows that it is not to be copied.
    struct CStream
    {
        bool open = false;
        std::uint64_t headerPosition = 0; // its " obj"
        std::uint64_t start = 0;
        std::uint64_t targetOffset = 0;
        std::uint64_t copiedTo = 0;         // source position up to which its bytes are in the target
        std::uint64_t refused = UINT64_MAX; // header of an object that outgrew the output limit
    };
    CStream m_stream;

    // Where the object pass stands: objects handled, and the first token of each kind not before them.
    std::size_t m_objectsHandled = 0;
    std::size_t m_endCursor = 0;
    std::size_t m_pageCursor = 0;
    std::size_t m_pagesCursor = 0;
    std::size_t m_catalogCursor = 0;
    // Node objects met in the scan, read in step 2.
    struct PendingNode
    {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
        std::uint32_t number = 0;
        std::uint32_t parent = 0;
    };
    std::vector<PendingNode> m_pendingNodes;

    // Token positions (ascending)
    std::vector<std::uint64_t> m_objPositions;
    std::vector<std::uint64_t> m_endObjPositions;
    std::vector<std::uint64_t> m_pagePositions;
    std::vector<std::uint64_t> m_pagesPositions;
    std::vector<std::uint64_t> m_catalogPositions;
    std::uint64_t m_lastEncryptPos = 0;
    std::uint64_t m_lastIdPos = 0;
    std::uint64_t m_lastInfoPos = 0;
    // Which kinds were already kept since the last " obj" (before the first one nothing is needed).
    struct SeenSinceObj
    {
        bool endObj = false;
        bool page = false;
        bool pages = false;
        bool catalog = false;
    };
    SeenSinceObj m_sinceObj{true, true, true, true};

    // Object table: numbers unique, a later entry for a number replacing the earlier one's offset
    struct ObjectEntry
    {
        std::uint32_t number = 0;
        std::uint64_t offset = 0; // in the target
        ObjectKind kind = ObjectKind::Ordinary;
        std::uint32_t pageParent = 0; // for a page: the number its /Parent names (0: none)
    };
    std::vector<ObjectEntry> m_objects;
    CNumberMap<std::size_t> m_objIndex;

    // Page records, not de-duplicated: a page object and the number its /Parent names (0: none)
    struct PageRecord
    {
        std::uint32_t number = 0;
        std::uint32_t parent = 0;
    };
    std::vector<PageRecord> m_pages;

    // Node records: intermediate nodes that name a parent; numbers unique
    struct NodeRecord
    {
        std::uint32_t number = 0;
        std::uint32_t parent = 0;
    };
    std::vector<NodeRecord> m_nodes;
    CNumberMap<std::size_t> m_nodeIndex;

    // One entry of a /Kids array that was read; the pairs of a node read again are struck out
    struct KidPair
    {
        std::uint32_t parent = 0; // the node holding the array
        std::uint32_t kid = 0;
        bool alive = true;
    };
    std::vector<KidPair> m_kidPairs;
    CNumberMap<std::vector<std::size_t>> m_kidsByParent;

    // Where the last node object read under each number stands in the source, so that the node written
    // anew keeps the entries its pages inherit; and every object that holds a "/Catalog", in file order.
    struct SourceSpan
    {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
    };
    CNumberMap<SourceSpan> m_nodeSpans;
    std::vector<SourceSpan> m_catalogSpans;
    std::uint64_t m_entryReadsLeft = 0; // source bytes the inherited entries may still read

    // Catalog and numbering
    std::uint32_t m_catalogNumber = 0;
    std::string m_catalogText;
    std::uint64_t m_catalogStart = 0;
    std::uint64_t m_catalogLength = 0;
    bool m_catalogComplete = false; // the kept catalog is copied with a new /Pages
    std::uint32_t m_rootNumber = 0;
    std::uint64_t m_startXref = 0;
    std::uint64_t m_size = 0;
};
