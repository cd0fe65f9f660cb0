#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <vector>

// What the source's own bytes say a repair should hold, whether or not any reader can open the file:
// which objects each page needs and which of them survive, whether the file ends whole or was cut
// short (and, where a trailer, a linearization dictionary or cross-reference offsets tell, at what
// share of its length), how many pages it claims, and whether its header and cross-reference offsets
// are where they belong. The verdict uses it so that "repaired" never claims more than the file held.
//
// A raw scan, as the engine's: object headers are found in the bytes, never through offsets; object
// streams compressed with Flate are opened so that the objects inside them count. The file is
// untrusted: every loop is bounded by the input, each object is read at most kMaxObjectText bytes
// into its text, and inflating stops at kInflateBudget in all. Nothing here throws but allocation.

// One page object of the source (its newest definition).
struct PageEvidence
{
    std::uint32_t object = 0;       // the page object's number
    bool contentNamed = false;      // its /Contents names a stream or an array of them
    bool contentMissing = false;    // ...some of which the file lacks, or holds cut short
    std::uint64_t contentBytes = 0; // stored bytes of the content streams that survive
    int resourcesMissing = 0;       // names of its resources whose object the file lacks
    int fontsMissing = 0;           // fonts it names that are lost, or whose embedded program is
    int annotationsMissing = 0;      // annotations it names, or their appearances, that are lost
};

struct SourceEvidence
{
    bool read = false; // false when the file could not be read: nothing below is known
    std::uint64_t bytes = 0;
    bool headerFound = false;       // "%PDF-" within the first 1024 bytes
    std::uint64_t headerOffset = 0; // where it starts (junk before it when above 0)
    bool endMarker = false;         // "%%EOF" after the last object
    bool crossReference = false;    // a cross-reference table or stream after the last object
    bool lastObjectWhole = true;    // the last object in the file ends with its endobj
    bool cutShort = false;          // the file ends inside an object, or before its trailer was written
    // The length the file's own records give (a linearization dictionary's /L, cross-reference offsets
    // and startxref that point past its end); 0 when none gives more than the file holds.
    std::uint64_t expectedBytes = 0;
    int claimedPages = 0;   // the page-tree root's /Count, else a linearization dictionary's /N; 0: none
    int pageObjects = 0;    // page objects found
    int missingKids = 0;    // page-tree entries (/Kids) that name objects the file lacks
    int objects = 0;        // distinct object numbers found
    int missingObjects = 0; // distinct numbers that pages and their resources name and the file lacks
    int orphanContentStreams = 0;     // streams that look like page content and nothing names
    bool xrefOffsetsWrong = false;    // an in-use entry of a cross-reference table points elsewhere
    // Bytes in runs of zeros where no writer puts them (an object's text, Flate, LZW or ASCII-encoded
    // data, between objects):
    // a block of the file overwritten with zeros.
    std::uint64_t zeroedBytes = 0;
    bool objectStreamsUnread = false; // an object stream could not be opened (filter, budget): counts are low
    std::vector<PageEvidence> pages;  // ascending by object number
    std::vector<std::uint32_t> lostPageObjects; // what page-tree entries name and the file lacks, ascending

    const PageEvidence* Page(std::uint32_t object) const;
    // Pages the evidence knows of: the claim, or the page objects found and those named but lost.
    int KnownPages() const;
    // The share of the expected length the file holds, in whole percent (1 to 99); 0 when unknown.
    int CutPercent() const;
    int PagesContentMissing() const;
    int PagesResourcesMissing() const; // pages whose resources, fonts or annotations are lost
    bool PageObjectLost(std::uint32_t object) const; // a page-tree entry names it and the file lacks it
};

inline constexpr std::size_t kMaxObjectText = 64 * 1024;
inline constexpr std::uint64_t kInflateBudget = 256ull * 1024 * 1024;

SourceEvidence GatherSourceEvidence(std::span<const unsigned char> bytes, std::stop_token stop = {});
SourceEvidence GatherSourceEvidence(const std::filesystem::path& file, std::stop_token stop = {});
