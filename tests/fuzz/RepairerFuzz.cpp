// Feeds arbitrary bytes to the repairer (sorvane-repaired-copy's job: page-tree mending, the salvage passes and
// writing the copy) as its input file.
#include "RepairedCopyWriter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto source = fuzz_scratch::WriteInput("repairer", data, size);
    const auto target = source.parent_path() / "target.pdf";
    // Smaller limits than a real run keep each input quick; the paths through the code are the same.
    std::ostringstream progress;
    WriteRepairedCopy({source, target},
                      {.memory = std::size_t{256} << 20, .inflateBudget = std::size_t{16} << 20}, &progress);
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return 0;
}
