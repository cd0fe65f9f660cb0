// Feeds arbitrary bytes to the --skip-done report reader as one repair-report.json. Whatever it holds,
// a report is taken as done only with a source and a digest, and then for exactly those bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FinishedReports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFinishedReports reports(std::filesystem::path{}); // no folder: nothing but the input
    reports.AddReport(std::string(reinterpret_cast<const char*>(data), size));
    // A path nobody reports and an empty digest are never done.
    if (reports.Contains("/no/such/report/source.pdf", "") ||
        reports.WasRepaired("/no/such/report/source.pdf", ""))
        __builtin_trap();
    return 0;
}
