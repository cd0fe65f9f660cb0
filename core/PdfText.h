#pragma once
#include <cstdint>
#include <string>

// Small pieces of PDF syntax that more than one writer puts out the same way.

// An offset in a cross-reference entry: ten digits, zeros in front. Offsets past ten digits (files
// over 9.3 GiB) stay as long as they are; no reader can look them up, but nothing is cut.
inline std::string XrefOffset(std::uint64_t offset)
{
    std::string text = std::to_string(offset);
    if (text.size() < 10)
        text.insert(0, 10 - text.size(), '0');
    return text;
}
