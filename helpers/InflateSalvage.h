#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Inflates zlib (FlateDecode) data as far as it goes: damaged or cut-off data gives what came out
// before the damage. One stream may inflate to at most `budget` bytes, so that a small hostile stream
// cannot take the machine's memory; past it the result holds no data and says so.
inline constexpr std::size_t kDefaultInflateBudget = std::size_t{256} << 20;

struct InflatedData
{
    std::string data;
    bool complete = false;   // the data ended where the compressed stream says it ends
    bool overBudget = false; // stopped at the budget; `data` is empty
};

InflatedData InflateWhatIsLeft(std::string_view compressed, std::size_t budget);
