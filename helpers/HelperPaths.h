#pragma once
#include <filesystem>
#include <string>

// What every helper job is given and what it hands back (HelperCommandLine.h runs the jobs).

struct HelperPaths
{
    std::filesystem::path input;
    std::filesystem::path output;
};

// What a helper job hands back: either OUTPUT exists and is complete, or nothing was left there.
struct HelperOutcome
{
    bool written = false;
    std::string reason; // one line, set when nothing was written
};
