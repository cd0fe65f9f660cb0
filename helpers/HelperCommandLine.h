#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "HelperPaths.h"

// The command line shared by Patchkin and Patchkin1: `NAME quorinposter INPUT OUTPUT`, nothing more.
// RunHelperMain turns a job's outcome into the exit status the pipeline reads: 0 when OUTPUT was
// written, 1 when it was not (one line on standard error says why), 2 for a malformed command line.

inline constexpr int kExitWritten = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Arguments after the program name. Empty paths are refused like missing ones.
bool ParseHelperCommandLine(std::span<const std::string_view> args, HelperPaths& paths);

// Checks every job needs before touching anything: INPUT is a regular file, OUTPUT has a name of its
// own in an existing folder and is not INPUT itself. Returns the reason to refuse, empty when fine.
std::string CheckHelperPaths(const HelperPaths& paths);

// The pipeline waits for a helper without a limit of its own, so a run that takes longer than
// `timeLimit` is ended here: its staged output is removed and the status is 1.
inline constexpr std::chrono::milliseconds kHelperTimeLimit = std::chrono::minutes(30);

int RunHelperMain(int argc, char** argv, std::string_view programName,
                  const std::function<HelperOutcome(const HelperPaths&)>& job,
                  std::chrono::milliseconds timeLimit = kHelperTimeLimit);
