#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "HelperPaths.h"
#include "InflateSalvage.h"
#include "MupdfContext.h"

// sorvane-repaired-copy's job: write a repaired copy of a PDF. libqpdf reads it first (with recovery, which
// rebuilds a broken cross-reference table) and writes it with its object streams kept. When libqpdf
// needed recovery, MuPDF's repair is asked too, and the reader that reaches more pages wins (libqpdf
// on a tie): libqpdf's scan misses objects kept in object streams and gives up on files without a
// trailer, while MuPDF also mends lost page trees (MupdfPageTree.h). MuPDF's result is passed through
// libqpdf once more, so that every copy is written the same way. A copy is only written when it holds
// a page; the same input gives the same bytes unless it is encrypted.
//
// Damage the readers do not mend themselves is mended on the way:
// - a file whose every LF became CR LF (TextModeDamage.h) is repaired as it is and with its line
//   feeds restored, and the copy with more pages whose content decodes cleanly is kept (the file as it
//   is on a tie);
// - in a file cut inside an object, that torn object is left out, and the whole objects of an object
//   stream that was cut off are added before pages are collected (ObjectStreamSalvage.h); when no page
//   is found at all, the cross-reference data counts as lost and every object stream found by
//   scanning gives its objects;
// - a file whose trailer is lost gets one naming the catalog, the /Encrypt dictionary and the /ID a
//   scan finds (TrailerRebuild.h); an encrypted file then opens with the empty user password, unless
//   its revision needs the /ID and none survived: then nothing is written and the report says the key
//   is lost;
// - in a file cut short or without a page tree, content streams no page names become pages
//   (OrphanContentPages.h);
// - page content streams whose compressed data breaks off keep the part that still inflates, up to its
//   last whole operator, with open text objects and saved graphics states closed;
// - in a damaged file, resource names a page's content uses but its resources lack are re-linked or
//   stood in for (ResourceRelinker.h).
// One stream may inflate to at most `inflateBudget` bytes in this salvage; past it the run fails.

enum class RepairRoute
{
    None,
    Qpdf,
    Mupdf
};

struct RepairedCopyReport
{
    HelperOutcome outcome;
    RepairRoute route = RepairRoute::None;
    int pages = 0;      // pages the chosen reader reached
    int cleanPages = 0; // of them, pages whose content decoded without damage
    bool lineFeedsRestored = false;
    bool tornTailDropped = false; // the object the file was cut in was left out
    int objectsRecovered = 0;     // taken from cut object streams, or whole ones when the index is lost
    bool trailerRebuilt = false;  // a trailer naming the catalog, /Encrypt and /ID found by scanning
    int pagesFromOrphanContent = 0;
    bool encryptedKeyLost = false; // nothing written: encrypted, and no key can be made
    int contentsSalvaged = 0;      // content streams cut back to what inflates
    int namesRelinked = 0;         // resource names given a surviving object
    int fontsSubstituted = 0;      // font names given a standard font
    // Per page of the copy, in order: the number of the input's page object it came from, 0 for a
    // page made on the way (orphan content, a second copy of a page). Empty when unknown.
    std::vector<std::uint32_t> pageOrigins;
};

struct RepairLimits
{
    std::size_t memory = MupdfContext::kDefaultMemoryLimit; // MuPDF's allocations
    std::size_t inflateBudget = kDefaultInflateBudget;      // one stream in the salvage code
};

// Writes "page N of M" lines to `progress` (flushed each) while it works through the pages; null for
// none. With two copies to compare, M counts the pages of both.
RepairedCopyReport WriteRepairedCopy(const HelperPaths& paths, const RepairLimits& limits = {},
                                     std::ostream* progress = nullptr);

// The job's outcome for the helper's exit status, with the warning codes the report should tell
// (HelperProtocol.h): pages built from orphan content; an encryption key that cannot be made.
HelperReport HelperReportOf(const RepairedCopyReport& report);

// The copy's "page origin K OBJ" lines (HelperProtocol.h), each ended by a newline: one per page whose
// origin is known.
std::string PageOriginLines(const RepairedCopyReport& report);

// What was mended, as one line for the log; empty when the copy needed none of the extra passes.
std::string DescribeMending(const RepairedCopyReport& report);
