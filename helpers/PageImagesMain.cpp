#include "HelperMains.h"

#include "HelperCommandLine.h"
#include "PageImageExtractor.h"

#include <cstdio>

#include "HelperProtocol.h"

// sorvane-page-images quorinposter INPUT OUTPUT: renders the pages of INPUT into the new folder OUTPUT.
// Standard output carries only its progress, one line "page N of M" after each page; before it, for a
// page written, "page origin K OBJ" (K counts the pages written), and "damaged page N" when MuPDF
// reported a fault while drawing it.
int PageImagesMain(int argc, char** argv)
{
    PageImageOptions options;
    options.progress = [](int done, int count)
    {
        std::printf("%s\n", helper_protocol::PageProgressLine(done, count).c_str());
        std::fflush(stdout);
    };
    options.damaged = [](int page)
    {
        std::printf("%s\n", helper_protocol::DamagedPageLine(page).c_str());
        std::fflush(stdout);
    };
    options.origin = [](int page, std::uint32_t object)
    {
        std::printf("%s\n", helper_protocol::PageOriginLine(page, object).c_str());
        std::fflush(stdout);
    };
    return RunHelperMain(argc, argv, "sorvane-page-images",
                         [&options](const HelperPaths& paths) { return ExtractPageImages(paths, options); });
}
