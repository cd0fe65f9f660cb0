#pragma once
#include "ProcessLauncher.h"
#include "RepairResult.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

// The candidate inspector: a program beside the helpers, `sorvane-inspect FILE...`, that opens
// candidates in a process of its own (candidates are made from untrusted files, so they are never
// parsed inside this process) and answers with one JSON line per FILE on standard output, in order:
//   {"pages":N,"clean_pages":N,"text_chars":N,"image_only":bool,"opens_without_recovery":bool,
//    "warnings":N,"messages":[...], "readable_pages":N,"lost_pages":N,"examined_pages":N,
//    "page_states":"crblu...","limit":"","has_form_fields":bool}
// (the fields of the second line are optional together: without them, clean pages count as readable),
// or {"error":"..."} for a FILE it could not read; exit status 0 (1 when a FILE was refused, 2 for a
// usage error). A file whose line is missing or does not parse is unreadable, and so is the file the
// run was on when it crashed or ran out of time. Nothing here throws except on allocation failure.

std::filesystem::path InspectorPath(const std::filesystem::path& programFolder); // "sorvane-inspect"

// The measures in one line of the inspector's output; nothing when the line is not such an object
// (a field missing, of the wrong type, or negative).
std::optional<CandidateMeasures> ParseInspectorLine(const std::string& line);

struct InspectionResult
{
    InspectionState state = InspectionState::NotInspected;
    CandidateMeasures measures;
    std::string problem; // why it is unreadable, for the report's detail
};

struct InspectionRequest
{
    std::filesystem::path file;
    // When set, the inspector also draws the first page there when it is readable (a small PNG).
    std::filesystem::path thumbnail;
};

// Runs the inspector once for several files (one start of the program for them all), each with
// timeLimit to itself; one result per request, in order. A file the inspector crashes or runs out of
// time on is unreadable, and the files after it are measured by a new run. A stop gives NotInspected
// to every file not measured yet.
std::vector<InspectionResult> InspectCandidates(IProcessLauncher& launcher, const std::filesystem::path& inspector,
                                                std::span<const InspectionRequest> requests,
                                                std::chrono::milliseconds timeLimit, std::stop_token stop);

