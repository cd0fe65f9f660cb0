#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "Deadline.h"
#include "HelperPaths.h"
#include "HelperProtocol.h"

// The command line shared by sorvane-page-images and sorvane-repaired-copy: `NAME quorinposter INPUT OUTPUT`, nothing more
// (HelperProtocol.h). RunHelperMain turns a job's outcome into the exit status the pipeline reads: 0
// when OUTPUT was written, 1 when it was not (one line on standard error says why; a job may give a
// status of its own for a failure the pipeline tells apart), 2 for a malformed command line. Warning
// codes the job hands back go to standard error first, one "warning: CODE" line each.

inline constexpr int kExitWritten = helper_protocol::kExitWritten;
inline constexpr int kExitFailed = helper_protocol::kExitFailed;
inline constexpr int kExitUsage = helper_protocol::kExitUsage;

// Arguments after the program name. Empty paths are refused like missing ones.
bool ParseHelperCommandLine(std::span<const std::string_view> args, HelperPaths& paths);

// Checks every job needs before touching anything: INPUT is a regular file, OUTPUT has a name of its
// own in an existing folder and is not INPUT itself. Returns the reason to refuse, empty when fine.
std::string CheckHelperPaths(const HelperPaths& paths);

// A helper's own limit, beside the pipeline's: a run that takes longer than `timeLimit` is ended
// here, its staged output removed and the status 1, so that no helper runs on unwatched.
inline constexpr std::chrono::milliseconds kHelperTimeLimit =
    std::chrono::seconds(helper_protocol::kHelperOwnBudgetSeconds);

// Calls `expire` from its own thread when `limit` passes before the object goes; `expire` is
// expected to end the process (or to return when the run may finish after all). Tells standard
// error first, naming the program.
class RunDeadline
{
public:
    RunDeadline(std::string_view programName, std::chrono::milliseconds limit, std::function<void()> expire);
    RunDeadline(const RunDeadline&) = delete;
    RunDeadline& operator=(const RunDeadline&) = delete;

private:
    Deadline m_deadline;
};

// Prints the report's warnings and, when nothing was written, why; returns the exit status.
int ReportOutcome(std::string_view programName, const HelperReport& report);

int RunHelperMain(int argc, char** argv, std::string_view programName,
                  const std::function<HelperOutcome(const HelperPaths&)>& job,
                  std::chrono::milliseconds timeLimit = kHelperTimeLimit);
// The same for a job with warnings or a failure status of its own.
int RunReportingHelperMain(int argc, char** argv, std::string_view programName,
                           const std::function<HelperReport(const HelperPaths&)>& job,
                           std::chrono::milliseconds timeLimit = kHelperTimeLimit);
