// What the repairer's passes bring back, judged by independent readers: libqpdf reads the copy
// strictly, and poppler's pdftotext finds the source's words in it.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HelperTestSupport.h"
#include "PdfFixtures.h"
#include "RepairedCopyWriter.h"

namespace fs = std::filesystem;

namespace
{

constexpr const char* kPdfToText = "/usr/bin/pdftotext";

// The text pdftotext finds in a PDF; empty when it finds none or fails.
std::string ExtractText(const fs::path& pdf)
{
    const fs::path text = pdf.string() + ".txt";
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execl(kPdfToText, "pdftotext", pdf.c_str(), text.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string result = fixtures::ReadFile(text);
    fs::remove(text);
    return result;
}

// Share of the source's words (counted with their repeats) that the output holds.
double WordShare(const std::string& source, const std::string& output)
{
    const auto count = [](const std::string& text)
    {
        std::map<std::string, int> words;
        std::istringstream stream(text);
        for (std::string word; stream >> word;)
            ++words[word];
        return words;
    };
    const auto sourceWords = count(source);
    auto outputWords = count(output);
    int total = 0;
    int found = 0;
    for (const auto& [word, times] : sourceWords)
    {
        total += times;
        found += std::min(times, outputWords[word]);
    }
    return total == 0 ? 0.0 : static_cast<double>(found) / total;
}

using RepairedCopyTextTest = ScratchFolderTest;

// Which passes the report says did something.
struct Mended
{
    bool lineFeeds = false;
    bool objects = false;
    bool relinked = false;
    bool substituted = false;
    bool operator==(const Mended&) const = default;
};

Mended PassesOf(const RepairedCopyReport& report)
{
    return {report.lineFeedsRestored, report.objectsRecovered > 0, report.namesRelinked > 0,
            report.fontsSubstituted > 0};
}

struct TextCase
{
    const char* name;
    std::string source;
    std::string damaged;
    int pages;       // pages of the copy, read strictly by libqpdf
    double minShare; // of the source's words in the copy
    Mended mended;
};

TEST_F(RepairedCopyTextTest, CopiesOfDamagedFilesCarryTheSourceText)
{
    if (!fs::exists(kPdfToText))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const std::string manual = fixtures::ManualPdf();
    const std::string packed = fixtures::WithObjectStreams(manual);
    const TextCase cases[] = {
        {"intact", manual, manual, 6, 1.0, {}},
        {"text_mode_classic", manual, fixtures::WithLineFeedsAsCrLf(manual), 6, 0.99, {.lineFeeds = true}},
        {"text_mode_object_streams",
         packed,
         fixtures::WithLineFeedsAsCrLf(packed),
         6,
         0.99,
         {.lineFeeds = true}},
        {"resources_cut_font_survives",
         manual,
         fixtures::WithResourcesCutOff(manual),
         6,
         0.99,
         {.relinked = true}},
        {"resources_and_font_cut", manual, fixtures::WithFontCutOff(manual), 6, 0.95, {.substituted = true}},
        // The resource dictionary comes back from the object stream, so nothing needs re-linking.
        {"object_stream_cut", manual, fixtures::ManualPdfCutInObjectStream(), 6, 0.99, {.objects = true}},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path source = Write("source.pdf", c.source);
        const fs::path input = Write("input.pdf", c.damaged);
        const fs::path copy = m_folder / "copy.pdf";
        const RepairedCopyReport report = WriteRepairedCopy({input, copy});
        ASSERT_TRUE(report.outcome.written) << report.outcome.reason;
        EXPECT_EQ(fixtures::StrictPageCount(copy), c.pages);
        const double share = WordShare(ExtractText(source), ExtractText(copy));
        std::printf("%-30s words found %.2f\n", c.name, share);
        EXPECT_GE(share, c.minShare);
        EXPECT_EQ(PassesOf(report), c.mended);
        fs::remove(copy);
    }
}

} // namespace
