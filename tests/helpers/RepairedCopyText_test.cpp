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
    bool trailer = false;
    bool orphanPages = false;
    bool operator==(const Mended&) const = default;
};

Mended PassesOf(const RepairedCopyReport& report)
{
    return {report.lineFeedsRestored,    report.objectsRecovered > 0, report.namesRelinked > 0,
            report.fontsSubstituted > 0, report.trailerRebuilt,       report.pagesFromOrphanContent > 0};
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
         {.relinked = true, .trailer = true}},
        {"resources_and_font_cut",
         manual,
         fixtures::WithFontCutOff(manual),
         6,
         0.95,
         {.substituted = true, .trailer = true}},
        // The resource dictionary comes back from the object stream, so nothing needs re-linking.
        {"object_stream_cut",
         manual,
         fixtures::ManualPdfCutInObjectStream(),
         6,
         0.99,
         {.objects = true, .trailer = true}},
        // The pages come back from their content; the font, named after its object, is re-linked.
        {"ghostscript_layout_cut_before_the_pages",
         fixtures::ManualPdfPagesLast(),
         fixtures::WithPageObjectsCutOff(fixtures::ManualPdfPagesLast()),
         6,
         0.99,
         {.relinked = true, .trailer = true, .orphanPages = true}},
        // Nothing indexes the object streams any more, the first page's trailer included.
        {"linearized_object_streams_xref_streams_blanked",
         manual,
         fixtures::WithXrefStreamsBlanked(fixtures::LinearizedWithObjectStreams(manual)),
         6,
         0.99,
         {.objects = true, .trailer = true}},
        {"aes256_cut_before_trailer",
         manual,
         fixtures::WithCutBeforeTrailer(fixtures::Encrypted(manual, fixtures::Encryption::Aes256)),
         6,
         0.99,
         {.trailer = true}},
        // The /ID the key needs survives in the dictionary of the cut cross-reference stream.
        {"aes128_cut_inside_xref_stream",
         manual,
         fixtures::WithXrefStreamCut(fixtures::Encrypted(manual, fixtures::Encryption::Aes128Packed)),
         6,
         0.99,
         {.trailer = true}},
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

std::string LastQuarterCut(const std::string& pdf)
{
    return pdf.substr(0, pdf.size() * 3 / 4);
}

// The trailer's /Encrypt entry turned into spaces: a reader takes the file for a plain one.
std::string WithEncryptEntryBlanked(std::string pdf)
{
    const std::size_t at = pdf.rfind("/Encrypt");
    const std::size_t end = at == std::string::npos ? at : pdf.find('R', at);
    if (end != std::string::npos)
        pdf.replace(at, end + 1 - at, end + 1 - at, ' ');
    return pdf;
}

TEST_F(RepairedCopyTextTest, AnEncryptedFileWhoseKeyIsLostSaysSo)
{
    struct KeyCase
    {
        const char* name;
        std::string damaged;
        bool keyLost;
    };
    const std::string manual = fixtures::ManualPdf();
    const KeyCase cases[] = {
        // Revision 4 needs the /ID, which went with the cross-reference stream.
        {"aes128_cut_before_xref_stream",
         fixtures::WithCutBeforeTrailer(fixtures::Encrypted(manual, fixtures::Encryption::Aes128Packed)),
         true},
        // The security handler's dictionary torn by the cut, with the user password or the owner's only.
        {"aes256_user_password_last_quarter_cut", LastQuarterCut(fixtures::Encrypted(manual, fixtures::Encryption::Aes256UserPassword)), true},
        {"aes256_last_quarter_cut", LastQuarterCut(fixtures::Encrypted(manual, fixtures::Encryption::Aes256)), true},
        // Nothing declares a key any more, yet the streams hold ciphertext.
        {"aes256_encrypt_entry_blanked", WithEncryptEntryBlanked(fixtures::Encrypted(manual, fixtures::Encryption::Aes256)), true},
        {"plain_garbage", fixtures::Garbage(), false},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write("input.pdf", c.damaged);
        const RepairedCopyReport report = WriteRepairedCopy({input, m_folder / "copy.pdf"});
        EXPECT_FALSE(report.outcome.written);
        EXPECT_EQ(report.encryptedKeyLost, c.keyLost) << report.outcome.reason;
        const HelperReport helper = HelperReportOf(report);
        EXPECT_EQ(helper.failedStatus, c.keyLost ? 3 : 1);
        EXPECT_EQ(helper.warnings,
                  c.keyLost ? std::vector<std::string>{"encrypted-key-lost"} : std::vector<std::string>{});
        EXPECT_EQ(Entries(), std::set<std::string>{"input.pdf"});
    }
}

} // namespace
