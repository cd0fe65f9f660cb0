#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "HelperProtocol.h"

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

// The outcome of a job that also has something to tell the report.
struct HelperReport
{
    HelperOutcome outcome;
    std::vector<std::string> warnings;               // codes, each printed as "warning: CODE"
    int failedStatus = helper_protocol::kExitFailed; // the exit status when nothing was written
};
