// Feeds arbitrary bytes to the --files-from list reader, as a list of lines and as a NUL-separated one
// (the first byte chooses). Every entry taken is a path: not empty, shorter than the path limit, without
// a NUL byte or the separator.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzScratch.h"
#include "InputList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    InputListOptions options;
    options.nulSeparated = (data[0] & 1) != 0;
    options.filesFrom = fuzz_scratch::WriteInput("listreader", data + 1, size - 1);
    const InputList list = MakeInputList(options);
    if (!list.error.empty() || list.files.size() != list.positions.size())
        __builtin_trap();
    const char separator = options.nulSeparated ? '\0' : '\n';
    for (const std::filesystem::path& file : list.files)
    {
        const std::string& bytes = file.native();
        if (bytes.empty() || bytes.size() >= PathLimit() || bytes.find(separator) != std::string::npos ||
            bytes.find('\0') != std::string::npos)
            __builtin_trap();
    }
    // Every entry is accounted for: taken, or refused as too long.
    std::size_t entries = 0;
    for (std::size_t i = 1; i < size; ++i)
        entries += data[i] == static_cast<std::uint8_t>(separator) ? 1 : 0;
    if (list.files.size() + list.problems.size() > entries + 1)
        __builtin_trap();
    return 0;
}
