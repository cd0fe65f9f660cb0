// Feeds arbitrary bytes to the repairer (Patchkin1's job: page-tree mending, the salvage passes and
// writing the copy) as its input file. Files live in a private folder under /dev/shm when it exists,
// so the run stays in memory.
#include "RepairedCopyWriter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
std::filesystem::path Folder()
{
    static const std::filesystem::path folder = []
    {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        auto path = base / ("sorvane-repairer-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto source = Folder() / "source.pdf";
    const auto target = Folder() / "target.pdf";
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Smaller limits than a real run keep each input quick; the paths through the code are the same.
    std::ostringstream progress;
    WriteRepairedCopy({source, target},
                      {.memory = std::size_t{256} << 20, .inflateBudget = std::size_t{16} << 20}, &progress);
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return 0;
}
