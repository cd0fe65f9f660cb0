// Feeds arbitrary bytes to the page-image helper's drawing, under limits small enough that every input
// takes well under a second: at most four pages, 300 pixels a side, a quarter of a second a page.
// Crashes, leaks, sanitizer findings and a written folder without its pages are the faults looked for.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "FuzzScratch.h"
#include "PageImageExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    HelperPaths paths;
    paths.input = fuzz_scratch::WriteInput("pageimage", data, size);
    paths.output = fuzz_scratch::Folder("pageimage") / "pages";
    PageImageOptions options;
    options.dpi = 36;
    options.maxPages = 4;
    options.maxPixelSide = 300;
    options.maxPixels = 60'000;
    options.pageTimeLimit = std::chrono::milliseconds(250);
    options.documentTimeLimit = std::chrono::seconds(1);
    options.memoryLimit = std::size_t{256} << 20;
    const HelperOutcome outcome = ExtractPageImages(paths, options);
    std::error_code ec;
    // A folder is handed over only with at least one page in it; otherwise nothing is left.
    const bool folderThere = std::filesystem::exists(paths.output, ec);
    if (outcome.written != folderThere || (outcome.written && std::filesystem::is_empty(paths.output, ec)))
        __builtin_trap();
    std::filesystem::remove_all(paths.output, ec);
    return 0;
}
