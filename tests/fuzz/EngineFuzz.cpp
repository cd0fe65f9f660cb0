// Feeds arbitrary bytes to the repair engine as a source file. Every target it completes must hold a
// page tree that libqpdf reads with its recovery off and that is sound (kids and parents agree, counts
// are right, nothing is reached twice); anything else stops the run as a finding.
#include "PageTreeCheck.h"
#include "VostraPdfParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto source = fuzz_scratch::WriteInput("engine", data, size);
    const auto target = source.parent_path() / "target.pdf";
    std::wstring message;
    bool repaired = false;
    {
        CVostraPdfParser parser;
        repaired = parser.RepairFile(source.wstring(), target.wstring(), nullptr, nullptr, message);
    }
    if (!repaired)
        return 0;
    // Object numbers in the millions give cross-reference tables of many megabytes, which libqpdf takes
    // seconds to read under the sanitizers; those outputs are left unchecked.
    constexpr std::uintmax_t kLargestChecked = 4u << 20;
    std::error_code error;
    if (std::filesystem::file_size(target, error) > kLargestChecked || error)
        return 0;
    std::ifstream in(target, std::ios::binary);
    std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The trailer's /Encrypt and /ID lines come from the source as they stand; libqpdf would try to
    // decrypt with them, so the check reads the file with those lines blanked (offsets stay).
    const std::size_t trailer = output.rfind("trailer\r\n<<\r\n/Encrypt");
    if (trailer != std::string::npos)
    {
        const std::size_t from = trailer + 11;
        std::size_t to = output.find("/Size ", from);
        const std::size_t info = output.find("/Info ", from);
        if (info != std::string::npos && info < to)
            to = info;
        if (to != std::string::npos)
            output.replace(from, to - from, to - from, ' ');
    }
    const std::string problem = PageTreeProblem(output);
    if (!problem.empty())
    {
        std::fprintf(stderr, "unsound page tree: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
