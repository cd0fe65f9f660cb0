#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "HelperCommandLine.h"
#include "MupdfContext.h"

// sorvane-page-images's job: render every page of a PDF into a new folder, one PNG per page, with MuPDF (it
// reads files whose cross-reference table and trailer are gone). A page whose pixels are all grey is
// written as a grey PNG. Pages that fail to render are
// skipped; the folder appears, complete, only when at least one page was written.
//
// The limits bound what a hostile file can cost: pages beyond `maxPages` are not rendered, a page is
// drawn smaller when it would exceed `maxPixelSide` or `maxPixels`, and a page still drawing after
// `pageTimeLimit` is abandoned (and skipped), and no page is started once `documentTimeLimit` has
// passed (the pages drawn so far are kept). MuPDF repeats a tiling pattern's cell without looking at
// the page's time, so a page whose patterns would repeat their cells more than `maxTiles` times in all
// is skipped before it is drawn.
struct PageImageOptions
{
    // 150 dpi keeps 8-point text legible, 72 dpi would blur it. Each PNG records the resolution its
    // page was drawn at (lower than this when a size limit applied), so the page keeps its size.
    double dpi = 150.0;
    int maxPages = 10000;
    int maxPixelSide = 10000;
    std::int64_t maxPixels = 40'000'000;
    std::chrono::milliseconds pageTimeLimit{60'000};
    std::chrono::milliseconds documentTimeLimit{15 * 60'000};
    // About a second of repeating cells: a page of 1-point hatching at A0 repeats about 1.4 million.
    double maxTiles = 20'000'000;
    std::size_t memoryLimit = MupdfContext::kDefaultMemoryLimit;
    // Called after each page, drawn or skipped, in page order: (pages done, page count).
    std::function<void(int, int)> progress = nullptr;
    // Called with the place among the pages written (from 1) of each page written although MuPDF
    // reported a fault while drawing it (warnings that leave the drawing as it was aside): its picture
    // looks whole, its content is not.
    std::function<void(int)> damaged = nullptr;
    // Called for each page written, in order: (its place among the pages written, from 1; the number
    // of the input's page object it shows). Not called for a page whose object has no number.
    std::function<void(int, std::uint32_t)> origin = nullptr;
};

HelperOutcome ExtractPageImages(const HelperPaths& paths, const PageImageOptions& options = {});

// "page-0001.png": zero-padded to at least four digits and to the width of the page count, so that a
// plain or a natural sort of the names gives the page order.
std::string PageImageName(int pageNumber, int pageCount);
