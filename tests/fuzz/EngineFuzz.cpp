// Feeds arbitrary bytes to the repair engine as a source file.
#include "VostraPdfParser.h"

#include <cstddef>
#include <cstdint>

#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto source = fuzz_scratch::WriteInput("engine", data, size);
    const auto target = source.parent_path() / "target.pdf";
    std::wstring message;
    CVostraPdfParser parser;
    parser.RepairFile(source.wstring(), target.wstring(), nullptr, nullptr, message);
    return 0;
}
