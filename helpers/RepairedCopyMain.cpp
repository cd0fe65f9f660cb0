#include "HelperMains.h"

#include <csignal>
#include <iostream>
#include <string_view>

#include "HelperCommandLine.h"
#include "PageAssembly.h"
#include "RepairedCopyWriter.h"

// sorvane-repaired-copy quorinposter INPUT OUTPUT: writes a repaired copy of INPUT to OUTPUT. Standard output
// carries only "page N of M" lines and, once the copy is written, its "page origin K OBJ" lines; what was
// mended goes to standard error as one line, and what the report should tell as "warning: CODE" lines.
// sorvane-repaired-copy --assemble OUTPUT FILE PAGE...: see PageAssembly.h.
int RepairedCopyMain(int argc, char** argv)
{
    // Progress is for whoever reads it; a reader that went away must not end the repair.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string_view(argv[1]) == helper_protocol::kAssembleOption)
        return RunAssembleMain(argc, argv, "sorvane-repaired-copy");
    return RunReportingHelperMain(argc, argv, "sorvane-repaired-copy",
                                  [](const HelperPaths& paths)
                                  {
                                      const RepairedCopyReport report =
                                          WriteRepairedCopy(paths, {}, &std::cout);
                                      if (const std::string mended = DescribeMending(report); !mended.empty())
                                          std::cerr << "sorvane-repaired-copy: mended: " << mended << '\n';
                                      std::cout << PageOriginLines(report) << std::flush;
                                      return HelperReportOf(report);
                                  });
}
