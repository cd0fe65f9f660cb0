#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HelperPaths.h"

// sorvane-repaired-copy's second job: one PDF made of pages of other PDFs (candidates already written), each
// page copied with everything it uses, in the order given. The command line is
//   sorvane-repaired-copy --assemble OUTPUT FILE PAGE [FILE PAGE]...
// one FILE PAGE pair per output page, PAGE counted from 1. The output is written through a staged
// file, by libqpdf. When a FILE is encrypted (its empty user password opened it), the output is
// encrypted as that FILE is, with its passwords and restrictions; otherwise the same pairs give the
// same bytes. Nothing here throws.

struct PageSource
{
    std::filesystem::path file;
    int page = 0; // 1-based
};

struct AssemblyJob
{
    std::filesystem::path output;
    std::vector<PageSource> pages;
};

// The arguments after the program name, "--assemble" first. False when malformed: no pair, a FILE
// without its PAGE, a PAGE that is not a whole number from 1 on, an empty path.
bool ParseAssembleCommandLine(std::span<const std::string_view> args, AssemblyJob& job);

// Every FILE a regular file; OUTPUT with a name of its own, in an existing folder, and none of the
// FILEs. Returns the reason to refuse, empty when fine.
std::string CheckAssemblyPaths(const AssemblyJob& job);

// Writes the pages; a FILE that cannot be read, or lacks the PAGE asked for, fails the job.
HelperOutcome AssemblePages(const AssemblyJob& job);

// The whole mode, for main(): parses, checks, runs under the helper's time limit, reports; returns
// the exit status (HelperCommandLine.h).
int RunAssembleMain(int argc, char** argv, std::string_view programName);
