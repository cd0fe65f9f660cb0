#pragma once
#include "InputList.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The command-line tool: reads its arguments, runs the batch pipeline (or the engine alone) and maps
// the outcome to an exit status: 0 every file has a recommended candidate, 1 any file has none, 2 a
// usage error; a run ended by SIGINT, SIGTERM or SIGHUP ends as that signal once it has cleaned up.
//   sorvane-repair [--engine-only] [--images always|when-needed|never] [--json] [--order input|finish]
//                  [-j N] [--skip-done] [--files-from LIST [-0]] [-r] [--shard K/N] -o TARGET_FOLDER
//                  [FILE...]
//   sorvane-repair --engine-only SOURCE TARGET
// Options are read as getopt_long reads them (bundled short flags, -oDIR, --output=DIR, unambiguous
// long prefixes, `--`). Texts for people are in the language of LANG/LC_MESSAGES (UseEnvironmentLanguage);
// the --json fields and codes stay English. Nothing here throws except on allocation failure.

// The order of the per-file results on standard output.
enum class ResultOrder
{
    Input,  // the order of the list, whatever order the files finish in (the default)
    Finish, // each file as soon as it is done
};

struct CCommandLine
{
    enum class Mode
    {
        Batch,      // -o: each file into its own numbered folder, helpers when installed
        EngineFile, // --engine-only SOURCE TARGET: the engine alone, straight to TARGET
        Worker,     // internal: the files of a parallel run, one at a time from standard input
        Help,
        Version,
        UsageError,
    };
    Mode mode = Mode::UsageError;
    bool engineOnly = false;
    bool json = false; // one JSON object per input on standard output
    ResultOrder order = ResultOrder::Input;
    std::optional<std::wstring> images; // --images, checked: always, when-needed or never
    std::filesystem::path targetFolder;
    std::vector<std::filesystem::path> files; // Batch: the sources; EngineFile: source, target
    InputListOptions inputs;                  // Batch: lists, folders and the shard (files: arguments)
    unsigned jobs = 0;                        // files at once; 0: one per core
    bool skipDone = false;                    // leave sources that already have a finished report
    std::filesystem::path into; // a worker's file: its results go into this folder, made by the run that handed it over
    std::string error;                        // UsageError: what was wrong
};

CCommandLine ParseCommandLine(const std::vector<std::string>& arguments); // without the program name

// The help text and the usage lines, in the current language, defaults taken from the code's constants.
std::string HelpText();
std::string UsageText();

// Loads the text table's language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), as
// the window does when no language is stored.
void UseEnvironmentLanguage();

int RunCommandLine(const CCommandLine& commandLine, std::ostream& out, std::ostream& err, bool terminal);

// The signal (SIGINT, SIGTERM or SIGHUP) that stopped the last run, 0 when none did. main ends the tool with
// it once the run has ended its helpers and cleaned up.
int TerminationSignal();

inline constexpr int kExitRepaired = 0;
inline constexpr int kExitNotRepaired = 1;
inline constexpr int kExitUsage = 2;

inline constexpr unsigned kMaxJobs = 256; // -j's upper bound
