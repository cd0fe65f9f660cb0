#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "HelperCommandLine.h"
#include "HelperProtocol.h"
#include "Inspector.h"

// sorvane-inspect FILE: measures FILE (Inspector.h) and prints the measures as one JSON line.
int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0')
    {
        std::cerr << "usage: " << helper_protocol::kInspectorProgram << " FILE\n";
        return helper_protocol::kExitUsage;
    }
    const std::filesystem::path file(argv[1]);
    std::error_code error;
    // A pipe or a device would block or feed the readers endless bytes.
    if (!std::filesystem::is_regular_file(file, error))
    {
        std::cerr << helper_protocol::kInspectorProgram << ": not a regular file: " << file.native() << '\n';
        return helper_protocol::kExitFailed;
    }

    const RunDeadline deadline(helper_protocol::kInspectorProgram, kHelperTimeLimit,
                               [] { std::_Exit(helper_protocol::kExitFailed); });
    const std::string line = InspectionJson(InspectPdfFile(file)) + '\n';
    std::cout << line << std::flush;
    return std::cout ? helper_protocol::kExitWritten : helper_protocol::kExitFailed;
}
