#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MupdfContext.h"
#include "PagePng.h"

// Measures how much of a PDF a reader can actually use, so that the pipeline can rank the candidates
// of one source and judge them against the source itself. The file is untrusted: sorvane-inspect runs
// this in its own process, with MuPDF's memory capped and every page under a time limit. Nothing here
// throws except on allocation failure outside the libraries; a file that no reader opens is a
// measurement too (pages 0).
//
// Each examined page gets one state (page_states, one letter a page, in order):
// - 'u' unreadable: the page does not load, or its time ran out.
// - 'l' lost content: the page loads, but its content is lost: its /Contents names streams the file
//   does not hold (an object it lacks, an empty array); a content stream of its own or of a form it
//   draws stops before its end (a stream stored empty holds nothing to lose); drawing stops on an
//   error, or MuPDF leaves the rest of the page undrawn after too many syntax errors; or its content
//   has operators that draw (painted paths, shown text, images, shadings) and yet readers see nothing
//   on the page (no mark inside it, only pictures that show nothing, only text whose font no resource
//   dictionary names). A repair that dropped a page's content so never passes as a blank page.
// A font the file lost is a font entry naming an object the file lacks, a stand-in a repair put in its
// place (marked with kStandInFontKey), or a subset or composite font whose embedded program is lost, so
// that a substitute draws its own codes as other letters.
// - 'b' blank by design: no content, or content with nothing that draws (state operators only).
// - 'd' damaged: drawn to the end and its text drawn in its own fonts, but its content names
//   resources (images, forms, shadings, patterns, graphics states, colour spaces) whose objects the
//   file lost. Readable, never clean.
// - 'g' garbled: drawn, but its text is drawn in fonts the file lost (below): what it shows is not
//   the page's text. Not readable, and its characters are not counted as text.
// - 'c' clean: readable, and no warning at all (below).
// - 'r' readable: drawn to the end, with something to see, but not clean.
// Readable is what readers show: fonts that are not embedded or cannot be read are drawn with
// substitutes; Type 3 fonts, images MuPDF decodes with any of its filters and predictors (JBIG2 with
// refinement, soft masks) and pictures decoded in part count as drawn; syntax errors the interpreter
// steps over, and text shown with a font that is missing somewhere on a page that draws otherwise,
// are warnings, not lost content. Annotation appearances and form fields are drawn with the page.
//
// Names are looked up the way readers look them up: a form's own /Resources, then those of what drew
// it, up to the page's own or inherited ones; an appearance stream's own, then the page's. (MuPDF
// looks only in the innermost dictionary; for the time a page is examined the names it would miss are
// put there, in memory.) A file whose strings and streams are not encrypted but whose attachments are
// (crypt filters /Identity but for embedded files) opens without the password, as in readers.
//
// What is measured:
// - pages: MuPDF's page count; when MuPDF cannot open the file at all, libqpdf's (recovery on).
// - page_objects: per examined page, the number of its page object in the file (0 when it has none),
//   so that pages of files that keep the source's object numbers can be matched with the source's.
// - examined_pages: pages examined before a budget below cut the examination (page_states has one
//   letter for each); limit says which budget did ("page-cap", "time-budget"; "" when none did).
//   When MuPDF cannot open the file, no page is examined and limit stays "".
// - readable_pages: examined pages in states c, r, b or d; lost_pages: in state l; damaged_pages: d or g;
//   marked_pages: examined pages that put any mark on the page, whatever their state (a page that lost
//   part of its content may still show the rest).
// - reader_repaired: MuPDF had to repair the file, on opening it or later while examining its pages
//   (at the first object the cross-reference data could not find).
// - clean_pages: pages in state c: readable and no warning at all. Besides being readable:
//   - its /Contents, when it has any, exist and are all streams;
//   - drawing it (content streams and annotations) runs to the end with no exception and no error
//     MuPDF caught and carried on from;
//   - MuPDF gave no warning that tells of lost content while the page was at hand. Warnings that
//     change neither what is drawn nor what is extracted don't count: a font program that cannot
//     be read or decoded (MuPDF draws the same characters with a substitute font; the characters
//     come from the encoding), faults elsewhere in the page tree, undefined link targets. A stream
//     that could not be decoded to its end counts only when it is one the page draws from: its
//     content streams, or an image or form its resources name;
//   - every font its text operators choose (Tf), in its content, its forms and its annotations'
//     appearances, is found as above, and no text is shown before a font is chosen: MuPDF would
//     quietly draw such text with a default font, other readers draw and extract nothing;
//   - it is not blank (something is drawn inside the page, and on a page of images only, drawn small
//     in grey, some pixel is darker than white paper).
// - text_chars: characters MuPDF's text extraction finds inside the page bounds, annotation
//   appearances included (the text of form fields and free-text annotations), not counting white
//   space, control characters and U+FFFD (glyphs it could not map to any character).
// - image_only: at least one page draws an image (an image or an image mask), and no examined page
//   draws or carries text of any kind (visible, clipping or invisible text all count), vector paths
//   or shadings; clipping paths do not count and pages that draw nothing are neutral. So a scan with
//   an invisible text layer is not image-only, and neither is a file of blank pages.
// - opens_without_recovery: libqpdf, with recovery off, opens the file and walks its page tree
//   without an exception.
// - has_form_fields: the interactive form names fields, or an examined page carries a widget.
// - warnings: libqpdf's warnings while reading with recovery off (plus one when it gave up), and every
//   warning and error MuPDF reported while opening the file and examining its pages; a message that
//   MuPDF reports several times in a row counts each time.
// - messages: the first few distinct warnings, shortened, named after the reader ("qpdf: ...",
//   "mupdf: ...") and, for MuPDF, the page ("page 3: ..."). When a budget below cut the examination
//   short, the last message says so; that note is not a warning.
// - thumbnail: with thumbnailPixels, the first page, when readable, drawn in RGB to fit a square of
//   that many pixels, under the same limits.
//
// Budgets, so that a file of 100,000 pages or a hostile one costs a bounded time: pages are examined
// in order, up to `maxPages` and until `documentTimeLimit` has passed; pages past that are not
// examined: neither readable nor lost, and not counted for text or images (pages still gives the full
// count). One page that draws for longer than `pageTimeLimit` is abandoned (unreadable); a page cut
// short by the document's time is not examined. Text is counted until `maxTextChars`, and text_chars
// then stays at that figure.
struct InspectionLimits
{
    std::size_t memoryLimit = MupdfContext::kDefaultMemoryLimit;
    int maxPages = 2000;
    std::chrono::milliseconds pageTimeLimit = std::chrono::seconds(10);
    std::chrono::milliseconds documentTimeLimit = std::chrono::seconds(60);
    std::uint64_t maxTextChars = 1000000;
    int thumbnailPixels = 0; // none when 0
};

enum class PageState : char
{
    Clean = 'c',
    Readable = 'r',
    Blank = 'b',
    Damaged = 'd',
    Garbled = 'g',
    Lost = 'l',
    Unreadable = 'u',
};

enum class InspectionLimit
{
    None,
    PageCap,
    TimeBudget,
};

struct Inspection
{
    int pages = 0;
    int examinedPages = 0;
    int cleanPages = 0;
    int readablePages = 0;
    int lostPages = 0;
    int damagedPages = 0;
    int markedPages = 0; // examined pages that put any mark on the page, lost ones among them
    std::string pageStates; // one PageState letter per examined page
    std::vector<std::uint32_t> pageObjects; // per examined page, its page object's number (0: none)
    InspectionLimit limit = InspectionLimit::None;
    std::uint64_t textChars = 0;
    bool imageOnly = false;
    bool opensWithoutRecovery = false;
    bool readerRepaired = false;
    bool hasFormFields = false;
    int warnings = 0;
    std::vector<std::string> messages; // at most kMaxMessages, each valid UTF-8
    std::optional<PageRaster> thumbnail;
};

inline constexpr std::size_t kMaxMessages = 5;

// The file as named, or the bytes at hand (for the fuzzer and tests).
Inspection InspectPdfFile(const std::filesystem::path& path, const InspectionLimits& limits = {});
Inspection InspectPdfBytes(std::span<const unsigned char> bytes, const InspectionLimits& limits = {});

// Whether a MuPDF warning leaves what a page draws and extracts as it was (see clean_pages above):
// a font program it could not read, a fault elsewhere in the page tree, an undefined link target.
bool IsHarmlessMupdfWarning(std::string_view text);

// The line sorvane-inspect prints, without its newline; "thumbnail" only when told whether one was
// written:
// {"pages":N,"clean_pages":N,"readable_pages":N,"lost_pages":N,"damaged_pages":N,"marked_pages":N,
//  "examined_pages":N,
//  "page_states":"crbdglu","page_objects":[N,...],"limit":"","text_chars":N,"image_only":B,
//  "opens_without_recovery":B,"reader_repaired":B,"has_form_fields":B,
//  "warnings":N,"messages":["...",...],"thumbnail":B}
std::string InspectionJson(const Inspection& inspection, std::optional<bool> thumbnailWritten = std::nullopt);
