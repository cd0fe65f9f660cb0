#include "HelperMains.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "HelperCommandLine.h"
#include "HelperProtocol.h"
#include "Inspector.h"
#include "PagePng.h"
#include "StagedFile.h"

namespace
{

// Small enough for a row of the grid, large enough to recognise the page.
constexpr int kThumbnailPixels = 160;

// Writes the thumbnail under a temporary name and renames it onto `path` when whole.
bool WriteThumbnail(const PageRaster& raster, const std::filesystem::path& path)
{
    StagedFile staged(path, Durability::LostOnCrash);
    return staged.IsReady() && WritePagePng(raster, staged.Path()) && staged.Commit();
}

struct Request
{
    std::filesystem::path file;
    std::optional<std::filesystem::path> thumbnail;
};

} // namespace

// sorvane-inspect [--thumbnail OUT.png] FILE [[--thumbnail OUT.png] FILE]...: measures each FILE
// (Inspector.h) and prints its measures as one JSON line, in order; with --thumbnail, also writes that
// file's first page as a small PNG when the page is readable. A run measures several files so that a
// file's candidates pay for one start of this large program, not one each. A FILE that cannot be
// measured still gets its line, {"error":"..."}, so the lines after it keep their places; the exit
// status is then 1.
int InspectMain(int argc, char** argv)
{
    std::vector<Request> requests;
    for (int next = 1; next < argc;)
    {
        Request request;
        if (std::strcmp(argv[next], "--thumbnail") == 0 && next + 2 < argc && argv[next + 1][0] != '\0')
        {
            request.thumbnail = argv[next + 1];
            next += 2;
        }
        if (argv[next][0] == '\0' || std::strcmp(argv[next], "--thumbnail") == 0)
        {
            requests.clear();
            break;
        }
        request.file = argv[next++];
        requests.push_back(std::move(request));
    }
    if (requests.empty())
    {
        std::cerr << "usage: " << helper_protocol::kInspectorProgram
                  << " [--thumbnail OUT.png] FILE [[--thumbnail OUT.png] FILE]...\n";
        return helper_protocol::kExitUsage;
    }

    // Each file has the time one file alone would have.
    const RunDeadline deadline(helper_protocol::kInspectorProgram,
                               kHelperTimeLimit * static_cast<int>(requests.size()),
                               [] { StagedFile::AbandonAllAndExit(helper_protocol::kExitFailed); });
    int status = helper_protocol::kExitWritten;
    for (const Request& request : requests)
    {
        std::string line;
        std::error_code error;
        // A pipe or a device would block or feed the readers endless bytes.
        if (!std::filesystem::is_regular_file(request.file, error))
        {
            std::cerr << helper_protocol::kInspectorProgram << ": not a regular file: " << request.file.native()
                      << '\n';
            line = "{\"error\":\"not a regular file\"}";
            status = helper_protocol::kExitFailed;
        }
        else
        {
            InspectionLimits limits;
            limits.thumbnailPixels = request.thumbnail ? kThumbnailPixels : 0;
            const Inspection inspection = InspectPdfFile(request.file, limits);
            std::optional<bool> written;
            if (request.thumbnail)
                written = inspection.thumbnail && WriteThumbnail(*inspection.thumbnail, *request.thumbnail);
            line = InspectionJson(inspection, written);
        }
        // Flushed line by line: a crash on a later file leaves the earlier answers standing.
        std::cout << line << '\n' << std::flush;
    }
    return std::cout ? status : helper_protocol::kExitFailed;
}
