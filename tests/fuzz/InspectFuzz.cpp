// Feeds arbitrary bytes to the inspector's measuring function, under budgets small enough that every
// input takes well under a second; crashes, leaks and sanitizer findings are the faults looked for.
#include <cstddef>
#include <cstdint>

#include "Inspector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InspectionLimits limits;
    limits.memoryLimit = std::size_t{256} << 20;
    limits.maxPages = 20;
    limits.pageTimeLimit = std::chrono::milliseconds(500);
    limits.documentTimeLimit = std::chrono::seconds(2);
    limits.maxTextChars = 100000;
    limits.thumbnailPixels = 40;
    const Inspection inspection = InspectPdfBytes({data, size}, limits);
    // What the pipeline relies on, whatever the input.
    const bool countsAgree =
        inspection.cleanPages <= inspection.readablePages &&
        inspection.readablePages + inspection.lostPages <= inspection.examinedPages &&
        inspection.examinedPages <= inspection.pages &&
        inspection.pageStates.size() == static_cast<std::size_t>(inspection.examinedPages);
    const bool thumbnailFits =
        !inspection.thumbnail || (inspection.thumbnail->width > 0 && inspection.thumbnail->width <= 40 &&
                                  inspection.thumbnail->height > 0 && inspection.thumbnail->height <= 40);
    if (!countsAgree || !thumbnailFits || inspection.messages.size() > kMaxMessages ||
        InspectionJson(inspection).find('\n') != std::string::npos)
        __builtin_trap();
    return 0;
}
