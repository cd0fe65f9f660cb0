#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// The command-line tool: reads its arguments, runs the batch pipeline (or the engine alone) and maps
// the outcome to an exit status: 0 every file repaired, 1 any file not, 2 a usage error.
//   sorvane-repair [--engine-only] -o TARGET_FOLDER FILE...
//   sorvane-repair --engine-only SOURCE TARGET
// Nothing here throws except on allocation failure.

struct CCommandLine
{
    enum class Mode
    {
        Batch,      // -o: each file into its own numbered folder, helpers when installed
        EngineFile, // --engine-only SOURCE TARGET: the engine alone, straight to TARGET
        Help,
        Version,
        UsageError,
    };
    Mode mode = Mode::UsageError;
    bool engineOnly = false;
    std::filesystem::path targetFolder;
    std::vector<std::filesystem::path> files; // Batch: the sources; EngineFile: source, target
    std::string error;                        // UsageError: what was wrong
};

CCommandLine ParseCommandLine(const std::vector<std::string>& arguments); // without the program name

int RunCommandLine(const CCommandLine& commandLine, std::ostream& out, std::ostream& err, bool terminal);

inline constexpr int kExitRepaired = 0;
inline constexpr int kExitNotRepaired = 1;
inline constexpr int kExitUsage = 2;
