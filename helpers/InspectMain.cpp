#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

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

} // namespace

// sorvane-inspect [--thumbnail OUT.png] FILE: measures FILE (Inspector.h) and prints the measures as
// one JSON line; with --thumbnail, also writes its first page as a small PNG when that page is readable.
int main(int argc, char** argv)
{
    std::optional<std::filesystem::path> thumbnail;
    int next = 1;
    if (argc == 4 && std::strcmp(argv[1], "--thumbnail") == 0 && argv[2][0] != '\0')
    {
        thumbnail = argv[2];
        next = 3;
    }
    if (argc != next + 1 || argv[next][0] == '\0')
    {
        std::cerr << "usage: " << helper_protocol::kInspectorProgram << " [--thumbnail OUT.png] FILE\n";
        return helper_protocol::kExitUsage;
    }
    const std::filesystem::path file(argv[next]);
    std::error_code error;
    // A pipe or a device would block or feed the readers endless bytes.
    if (!std::filesystem::is_regular_file(file, error))
    {
        std::cerr << helper_protocol::kInspectorProgram << ": not a regular file: " << file.native() << '\n';
        return helper_protocol::kExitFailed;
    }

    const RunDeadline deadline(helper_protocol::kInspectorProgram, kHelperTimeLimit,
                               [] { StagedFile::AbandonAllAndExit(helper_protocol::kExitFailed); });
    InspectionLimits limits;
    limits.thumbnailPixels = thumbnail ? kThumbnailPixels : 0;
    const Inspection inspection = InspectPdfFile(file, limits);
    std::optional<bool> written;
    if (thumbnail)
        written = inspection.thumbnail && WriteThumbnail(*inspection.thumbnail, *thumbnail);
    const std::string line = InspectionJson(inspection, written) + '\n';
    std::cout << line << std::flush;
    return std::cout ? helper_protocol::kExitWritten : helper_protocol::kExitFailed;
}
