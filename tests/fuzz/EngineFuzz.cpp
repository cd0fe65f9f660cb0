// Feeds arbitrary bytes to the repair engine as a source file. Every target it completes must hold a
// page tree that libqpdf reads with its recovery off and that is sound (kids and parents agree, counts
// are right, nothing is reached twice); anything else stops the run as a finding.
#include "PageTreeCheck.h"
#include "PdfRebuilder.h"
#include "SourceEvidence.h"

#include <algorithm>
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
    // The source's evidence is read from the same untrusted bytes, in the program's own process.
    const SourceEvidence evidence = GatherSourceEvidence(std::span(data, size));
    if (!evidence.read || !std::is_sorted(evidence.pages.begin(), evidence.pages.end(),
                                          [](const PageEvidence& a, const PageEvidence& b) { return a.object < b.object; }) ||
        evidence.CutPercent() < 0 || evidence.CutPercent() > 99 || evidence.KnownPages() < 0)
    {
        std::fprintf(stderr, "source evidence out of bounds\n");
        std::abort();
    }
    const auto source = fuzz_scratch::WriteInput("engine", data, size);
    const auto target = source.parent_path() / "target.pdf";
    std::wstring message;
    bool repaired = false;
    {
        CPdfRebuilder rebuilder;
        repaired = rebuilder.RepairFile(source, target, nullptr, nullptr, message);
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
    // The engine's own trailer is the file's last one; a copied object may hold the same words, /Encrypt
    // and all, and must not be taken for it (blanking from there would wipe the cross-reference table).
    std::size_t trailer = output.rfind("trailer\r\n<<\r\n");
    if (trailer != std::string::npos && output.compare(trailer + 13, 8, "/Encrypt") != 0)
        trailer = std::string::npos;
    const std::size_t sizeKey = output.rfind("/Size ");
    if (trailer != std::string::npos && sizeKey != std::string::npos && sizeKey > trailer)
    {
        // The copied /ID may hold any bytes, "/Size" among them: the engine's own /Size is the last one, and
        // its /Info line, when there is one, stands right before it.
        const std::size_t from = trailer + 11;
        std::size_t to = sizeKey;
        const std::size_t lineStart = output.rfind("\r\n", sizeKey - 3);
        if (lineStart != std::string::npos && lineStart + 2 > from &&
            output.compare(lineStart + 2, 6, "/Info ") == 0)
            to = lineStart + 2;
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
