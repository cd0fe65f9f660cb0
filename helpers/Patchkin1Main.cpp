#include <csignal>
#include <iostream>

#include "HelperCommandLine.h"
#include "RepairedCopyWriter.h"

// Patchkin1 quorinposter INPUT OUTPUT: writes a repaired copy of INPUT to OUTPUT. Standard output
// carries only "page N of M" lines; what was mended goes to standard error as one line.
int main(int argc, char** argv)
{
    // Progress is for whoever reads it; a reader that went away must not end the repair.
    std::signal(SIGPIPE, SIG_IGN);
    return RunHelperMain(argc, argv, "Patchkin1",
                         [](const HelperPaths& paths)
                         {
                             const RepairedCopyReport report = WriteRepairedCopy(paths, {}, &std::cout);
                             if (const std::string mended = DescribeMending(report); !mended.empty())
                                 std::cerr << "Patchkin1: mended: " << mended << '\n';
                             return report.outcome;
                         });
}
