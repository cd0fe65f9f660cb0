#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// Repairs many files at once, each in a process of its own: the tool starts itself as up to `jobs`
// workers (kWorkerOption) and hands each worker one file at a time, so every file has its own private
// workspace and its own helper processes, and a worker that fails takes only its current file with it.
// A worker serves file after file, so the tool's own start is paid once per worker, not per file.
// Output folders are decided in list order just before each file starts, so any number of jobs gives
// the folders of a serial run. POSIX only (fork and exec keep paths as the system's bytes). Nothing
// here throws except on allocation failure.
//
// Stopping: stopStarting (the first Ctrl+C) lets the running files finish and starts no more;
// stopNow (a second Ctrl+C, SIGTERM, SIGHUP) ends the running files as Stop does and removes their
// output folders, so nothing half-made is left.

// The tool's internal option that makes it a worker: it reads "FOLDER\0SOURCE\0" from standard input,
// repairs SOURCE into the existing FOLDER as `--into FOLDER` would, prints the file's result line (with
// --json, its "index" null), the lines a person reads for it, each after kWorkerTextLine, and then
// kWorkerDoneLine followed by the exit status that run would have had, and waits for the next file
// until its input ends.
inline constexpr const char* kWorkerOption = "--worker";
inline constexpr const char* kWorkerTextLine = "text ";
inline constexpr const char* kWorkerDoneLine = "done ";

struct ParallelSettings
{
    std::filesystem::path tool;         // this program, started once per file
    std::filesystem::path targetFolder; // where each file's folder is made
    unsigned jobs = 1;                  // files repaired at once, at least 1
    std::vector<std::string> passOn;    // options every file's run gets (--engine-only, --images=...)
    std::function<void(std::size_t index)> onStarted; // a file was handed to a worker (may be empty)
};

struct ParallelOutcome
{
    std::size_t index = 0; // position in the list given to RunParallel
    std::filesystem::path source;
    std::filesystem::path outputFolder; // empty when no folder could be made
    std::string json;                   // the file's result line, empty when its run gave none
    std::string text;                   // the lines a person reads for it, each ending with a line break
    bool repaired = false;              // its run ended with status 0 (every file repaired)
    bool stopped = false;               // ended by StopNow, its folder removed
};

// Called in completion order, on the calling thread.
using ParallelObserver = std::function<void(const ParallelOutcome&)>;

// Returns the outcomes of the files that were started, in list order.
std::vector<ParallelOutcome> RunParallel(const ParallelSettings& settings,
                                         const std::vector<std::filesystem::path>& sources,
                                         const ParallelObserver& onFinished, std::stop_token stopStarting,
                                         std::stop_token stopNow);

// The running program's own file (through /proc), empty when it cannot be told.
std::filesystem::path OwnExecutable();
