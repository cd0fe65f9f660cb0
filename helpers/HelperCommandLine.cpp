/*
 * Parses and checks a helper's command line and runs its job under a time limit. RunHelperMain
 * adapts a job without warnings to RunReportingHelperMain. That function parses the arguments
 * after the program name, checks the paths, runs the job only when they pass, and hands the report
 * to ReportOutcome for the exit status. A refused path becomes a report just like a failed job's,
 * so it too ends with one reason line and the failure status.
 */
#include "HelperCommandLine.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "StagedFile.h"

namespace fs = std::filesystem;

bool ParseHelperCommandLine(std::span<const std::string_view> args, HelperPaths& paths)
{
    // Exactly three words are accepted: the keyword, INPUT and OUTPUT.
    if (args.size() != 3 || args[0] != helper_protocol::kKeyword || args[1].empty() || args[2].empty())
        return false;
    paths.input = fs::path(args[1]);
    paths.output = fs::path(args[2]);
    return true;
}

std::string CheckHelperPaths(const HelperPaths& paths)
{
    std::error_code error;
    // A pipe or a device could feed the libraries endless bytes; the pipeline only passes copies.
    if (!fs::is_regular_file(paths.input, error))
        return "input is not a readable file: " + paths.input.string();

    // Normalising first makes paths like "out/." and "dir/.." show as having no file name of their
    // own.
    const fs::path output = paths.output.lexically_normal();
    const fs::path name = output.filename();
    if (name.empty() || name == "." || name == "..")
        return "output has no name of its own: " + paths.output.string();
    // A bare name such as "copy.pdf" has no parent, so it is taken as lying in the current folder.
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    if (!fs::is_directory(folder, error))
        return "output folder does not exist: " + folder.string();

    // Replacing INPUT by its own repaired copy would lose the only source; refuse links to it too.
    if (fs::exists(paths.output, error) && fs::equivalent(paths.input, paths.output, error))
        return "output is the input file: " + paths.output.string();
    return {};
}

RunDeadline::RunDeadline(std::string_view programName, std::chrono::milliseconds limit,
                         std::function<void()> expire)
    : m_deadline(limit,
                 [programName, limit, expire = std::move(expire)]
                 {
                     // The limit is printed in whole seconds, rounded down, so a 1500 ms limit
                     // prints "1 s". programName is a view captured by value, so its characters
                     // must outlive the deadline.
                     std::cerr << programName << ": gave up after " << limit.count() / 1000 << " s\n";
                     expire();
                 })
{
}

int RunHelperMain(int argc, char** argv, std::string_view programName,
                  const std::function<HelperOutcome(const HelperPaths&)>& job,
                  std::chrono::milliseconds timeLimit)
{
    return RunReportingHelperMain(
        argc, argv, programName,
        [&job](const HelperPaths& paths) {
            // The wrapped job has no warnings, and failedStatus keeps its default.
            return HelperReport{job(paths), {}};
        },
        timeLimit);
}

int RunReportingHelperMain(int argc, char** argv, std::string_view programName,
                           const std::function<HelperReport(const HelperPaths&)>& job,
                           std::chrono::milliseconds timeLimit)
{
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);

    HelperPaths paths;
    if (!ParseHelperCommandLine(args, paths))
    {
        std::cerr << "usage: " << programName << ' ' << helper_protocol::kKeyword << " INPUT OUTPUT\n";
        return kExitUsage;
    }

    // A path refused here skips the job: the report carries the reason, written is false, and
    // failedStatus stays at its default.
    HelperReport report{{false, CheckHelperPaths(paths)}, {}};
    if (report.outcome.reason.empty())
    {
        StagedFile::BeginRun();
        // The deadline lives only while the job runs, so the reporting afterwards is not timed.
        const RunDeadline deadline(programName, timeLimit,
                                   [] { StagedFile::AbandonAllAndExit(kExitFailed); });
        report = job(paths);
    }
    return ReportOutcome(programName, report);
}

int ReportOutcome(std::string_view programName, const HelperReport& report)
{
    for (const std::string& code : report.warnings)
        std::cerr << helper_protocol::WarningLine(code) << '\n';
    if (report.outcome.written)
        return kExitWritten;

    std::string line = report.outcome.reason.empty() ? std::string("nothing written") : report.outcome.reason;
    // Only the first line of the reason is kept, so the message stays on one line; when there is
    // no line break, substr with npos keeps all of it.
    line = line.substr(0, line.find_first_of("\r\n"));
    std::cerr << programName << ": " << line << '\n';
    return report.failedStatus;
}
