#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MupdfContext.h"

// Measures how much of a PDF a reader can actually use, so that the pipeline can rank the candidates
// of one source. The file is untrusted: sorvane-inspect runs this in its own process, with MuPDF's
// memory capped and every page under a time limit. Nothing here throws except on allocation failure
// outside the libraries; a file that no reader opens is a measurement too (pages 0).
//
// What is measured:
// - pages: MuPDF's page count; when MuPDF cannot open the file at all, libqpdf's (recovery on).
// - clean_pages: pages a reader shows and extracts whole. A page is clean when all of these hold:
//   - it loads, and its /Contents exist and are all streams;
//   - drawing it (content streams and annotations) runs to the end with no exception, no error
//     MuPDF caught and carried on from, and no abort at the time limit;
//   - MuPDF gave no warning that tells of lost content while the page was at hand. Warnings that
//     change neither what is drawn nor what is extracted don't count: a font program that cannot
//     be read or decoded (MuPDF draws the same characters with a substitute font; the characters
//     come from the encoding), faults elsewhere in the page tree, undefined link targets. A stream
//     that could not be decoded to its end counts only when it is one the page draws from: its
//     content streams, or an image or form its resources name;
//   - every font its text operators choose (Tf) is in the page's font resources, its own or
//     inherited, and no text is shown before a font is chosen: MuPDF would quietly draw such text
//     with a default font, other readers draw and extract nothing. Forms are not looked into;
//   - it draws something: the marks a bounding-box device finds cover a non-empty area inside the
//     page's bounds and, on a page of images only, drawn small in grey, some pixel is darker than
//     white paper (a blank page rebuilt as a picture covers the page but shows nothing).
// - text_chars: characters MuPDF's text extraction finds inside the page bounds, not counting
//   white space, control characters and U+FFFD (glyphs it could not map to any character).
// - image_only: at least one page draws an image (an image or an image mask), and no examined page
//   draws or carries text of any kind (visible, clipping or invisible text all count), vector paths
//   or shadings; clipping paths do not count and pages that draw nothing are neutral. So a scan with
//   an invisible text layer is not image-only, and neither is a file of blank pages.
// - opens_without_recovery: libqpdf, with recovery off, opens the file and walks its page tree
//   without an exception.
// - warnings: libqpdf's warnings while reading with recovery off (plus one when it gave up), and every
//   warning and error MuPDF reported while opening the file and examining its pages; a message that
//   MuPDF reports several times in a row counts each time.
// - messages: the first few distinct warnings, shortened, named after the reader ("qpdf: ...",
//   "mupdf: ...") and, for MuPDF, the page ("page 3: ..."). When a budget below cut the examination
//   short, the last message says so; that note is not a warning.
//
// Budgets, so that a file of 100,000 pages or a hostile one costs a bounded time: pages are examined
// in order, up to `maxPages` and until `documentTimeLimit` has passed; pages past that are neither
// clean nor counted for text or images (pages still gives the full count). One page that draws for
// longer than `pageTimeLimit` is abandoned (not clean). Text is counted until `maxTextChars`, and
// text_chars then stays at that figure.
struct InspectionLimits
{
    std::size_t memoryLimit = MupdfContext::kDefaultMemoryLimit;
    int maxPages = 2000;
    std::chrono::milliseconds pageTimeLimit = std::chrono::seconds(10);
    std::chrono::milliseconds documentTimeLimit = std::chrono::seconds(60);
    std::uint64_t maxTextChars = 1000000;
};

struct Inspection
{
    int pages = 0;
    int cleanPages = 0;
    std::uint64_t textChars = 0;
    bool imageOnly = false;
    bool opensWithoutRecovery = false;
    int warnings = 0;
    std::vector<std::string> messages; // at most kMaxMessages, each valid UTF-8
};

inline constexpr std::size_t kMaxMessages = 5;

// The file as named, or the bytes at hand (for the fuzzer and tests).
Inspection InspectPdfFile(const std::filesystem::path& path, const InspectionLimits& limits = {});
Inspection InspectPdfBytes(std::span<const unsigned char> bytes, const InspectionLimits& limits = {});

// Whether a MuPDF warning leaves what a page draws and extracts as it was (see clean_pages above):
// a font program it could not read, a fault elsewhere in the page tree, an undefined link target.
bool IsHarmlessMupdfWarning(std::string_view text);

// The line sorvane-inspect prints, without its newline:
// {"pages":N,"clean_pages":N,"text_chars":N,"image_only":B,"opens_without_recovery":B,"warnings":N,
//  "messages":["...",...]}
std::string InspectionJson(const Inspection& inspection);
