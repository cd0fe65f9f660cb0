// The pieces under the two helper programs: command line, time limit, page images, repair routes.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <mupdf/pdf.h>

#include "HelperCommandLine.h"
#include "HelperTestSupport.h"
#include "MupdfContext.h"
#include "PageImageExtractor.h"
#include "PdfFixtures.h"
#include "RepairedCopyWriter.h"
#include "StagedFile.h"

namespace fs = std::filesystem;

namespace
{

using HelperLibraryTest = ScratchFolderTest;

// The list starts with the magic word and must hold exactly two paths after it; the word is
// matched case-sensitively, and an empty input path is refused.
TEST(HelperCommandLine, AcceptsOnlyTheMagicWordAndTwoPaths)
{
    struct Case
    {
        std::vector<std::string_view> args;
        bool accepted;
    };
    const Case cases[] = {
        {{"quorinposter", "in.pdf", "out"}, true},
        {{"quorinposter", "C:\\a b\\in.pdf", "out dir/x"}, true},
        {{}, false},
        {{"quorinposter", "in.pdf"}, false},
        {{"quorinposter", "in.pdf", "out", "more"}, false},
        {{"Quorinposter", "in.pdf", "out"}, false},
        {{"quorinposter", "", "out"}, false},
    };
    for (const Case& c : cases)
    {
        HelperPaths paths;
        EXPECT_EQ(ParseHelperCommandLine(c.args, paths), c.accepted) << testing::PrintToString(c.args);
        if (c.accepted)
        {
            // Accepted paths must come back unchanged, spaces and backslashes included.
            EXPECT_EQ(paths.input, fs::path(c.args[1]));
            EXPECT_EQ(paths.output, fs::path(c.args[2]));
        }
    }
}

// CheckHelperPaths returns an empty string when it accepts and a reason otherwise; reasons are
// matched by their start, so they may carry more detail.
TEST_F(HelperLibraryTest, ChecksPathsBeforeAnyWork)
{
    const fs::path input = Write("in.pdf", fixtures::ThreePagePdf());
    fs::create_directory(m_folder / "sub");
    struct Case
    {
        fs::path input;
        fs::path output;
        std::string_view reasonStart; // empty: accepted
    };
    const Case cases[] = {
        {input, m_folder / "out.pdf", ""},
        {input, m_folder / "sub" / "..", "output has no name"},
        {input, m_folder / "sub/", "output has no name"},
        {input, m_folder / "none" / "out.pdf", "output folder does not exist"},
        {input, input, "output is the input"},
        {m_folder / "missing.pdf", m_folder / "out.pdf", "input is not a readable file"},
        {m_folder / "sub", m_folder / "out.pdf", "input is not a readable file"},
        {"/dev/zero", m_folder / "out.pdf", "input is not a readable file"},
    };
    for (const Case& c : cases)
    {
        const std::string reason = CheckHelperPaths({c.input, c.output});
        // With an empty expected start this check always holds; the next line is what makes the
        // accepted cases strict.
        EXPECT_EQ(reason.substr(0, c.reasonStart.size()), c.reasonStart) << c.output;
        EXPECT_EQ(reason.empty(), c.reasonStart.empty()) << reason;
    }
}

// TryMupdf must catch the error MuPDF throws inside the callable, return false and leave the text
// as the context's last message.
TEST(TryMupdf, AThrownErrorComesBackAsFalseAndTheContextGoesOn)
{
    MupdfContext mupdf;
    ASSERT_NE(mupdf.Get(), nullptr);
    int reached = 0;
    EXPECT_FALSE(TryMupdf(mupdf.Get(),
                          [&](fz_context* ctx)
                          {
                              ++reached;
                              // fz_throw jumps out of the lambda, so nothing after it would run.
                              fz_throw(ctx, FZ_ERROR_GENERIC, "broken on purpose");
                          }));
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(mupdf.LastMessage(), "broken on purpose");
    // The try block was left as MuPDF expects: the next calls run, and may throw again.
    EXPECT_TRUE(TryMupdf(mupdf.Get(), [&](fz_context*) { ++reached; }));
    EXPECT_FALSE(TryMupdf(mupdf.Get(), [](fz_context* ctx) { fz_throw(ctx, FZ_ERROR_GENERIC, "again"); }));
    EXPECT_EQ(reached, 2);
}

// Every helper opens documents through one function, so one rule decides which locked files they read:
// those a viewer shows without asking for a password.
TEST_F(HelperLibraryTest, OnePasswordRuleOpensWhatAViewerOpensWithoutAsking)
{
    using fixtures::Encryption;
    struct Case
    {
        const char* name;
        std::string pdf;
        bool opens;
    };
    const Case cases[] = {
        {"plain", fixtures::ThreePagePdf(), true},
        {"owner_password_only", fixtures::Encrypted(fixtures::ThreePagePdf(), Encryption::Aes256), true},
        {"only_attachments_encrypted", fixtures::WithUnknownPassword(fixtures::ThreePagePdf(), false), true},
        {"user_password", fixtures::Encrypted(fixtures::ThreePagePdf(), Encryption::Aes256UserPassword),
         false},
        {"everything_encrypted_unknown_password",
         fixtures::WithUnknownPassword(fixtures::ThreePagePdf(), true), false},
    };
    MupdfContext mupdf;
    ASSERT_NE(mupdf.Get(), nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write(std::string(c.name) + ".pdf", c.pdf);
        // Both ways of opening must agree, file path and bytes in memory alike.
        pdf_document* fromFile = OpenPdfDocument(mupdf.Get(), input);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.pdf.data());
        pdf_document* fromMemory = OpenPdfDocument(mupdf.Get(), bytes, c.pdf.size());
        EXPECT_EQ(fromFile != nullptr, c.opens);
        EXPECT_EQ(fromMemory != nullptr, c.opens);
        if (fromFile != nullptr)
        {
            EXPECT_EQ(pdf_count_pages(mupdf.Get(), fromFile), 3);
        }
        pdf_drop_document(mupdf.Get(), fromFile);
        pdf_drop_document(mupdf.Get(), fromMemory);

        // The page-image helper draws the pages of exactly those files.
        const HelperOutcome images = ExtractPageImages({input, m_folder / (std::string(c.name) + "-pages")});
        EXPECT_EQ(images.written, c.opens) << images.reason;
    }
}

// Runs `body` in a child process, its standard error silenced, and returns its exit status.
int InChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::_Exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With a time limit of 0 ms the helper starts staging a folder and then waits forever;
// RunHelperMain must end the run with status 1 and leave neither the staged folder nor an output
// behind.
TEST_F(HelperLibraryTest, RunPastItsTimeEndsWithNothingWritten)
{
    const fs::path input = Write("in.pdf", fixtures::ThreePagePdf());
    const std::string output = (m_folder / "pages").string();
    const int status = InChild(
        [&]
        {
            // argv[0] is the program name, then the magic word and the two paths, hence an argc of
            // 4.
            const char* argv[] = {"sorvane-page-images", "quorinposter", input.c_str(), output.c_str()};
            const auto endless = [](const HelperPaths& paths)
            {
                StagedFile staged(paths.output, Durability::LostOnCrash, StagedFile::Kind::Folder);
                fixtures::WriteFile(staged.Path() / "page-0001.png", "png");
                for (;;)
                    ::pause();
                // Never reached; it gives the lambda HelperOutcome as its return type.
                return HelperOutcome{};
            };
            return RunHelperMain(4, const_cast<char**>(argv), "sorvane-page-images", endless,
                                 std::chrono::milliseconds(0));
        });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Entries(), std::set<std::string>{"in.pdf"});
}

// Names are zero-padded to four digits, or to the digits of the page count when that is longer:
// 10000 pages give five digits, so page 7 becomes page-00007.png.
TEST(PageImageName, SortsInPageOrder)
{
    struct Case
    {
        int page;
        int count;
        std::string_view name;
    };
    const Case cases[] = {
        {1, 3, "page-0001.png"},
        {12, 9999, "page-0012.png"},
        {7, 10000, "page-00007.png"},
        {10000, 10000, "page-10000.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageImageName(c.page, c.count), c.name);
}

// A PNG starts with an 8-byte signature, then IHDR's 4-byte length and 4-byte type, so width and
// height are big-endian words at offsets 16 and 20; files under 24 bytes give 0 × 0.
std::array<std::uint32_t, 2> PngSize(const fs::path& png)
{
    const std::string bytes = fixtures::ReadFile(png);
    if (bytes.size() < 24)
        return {0, 0};
    const auto at = [&](std::size_t offset)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
        return value;
    };
    return {at(16), at(20)}; // width and height of the IHDR chunk
}

TEST_F(HelperLibraryTest, PageImagesStayWithinTheirSizeLimits)
{
    struct Case
    {
        std::string_view mediaBox;
        PageImageOptions options;
        std::array<std::uint32_t, 2> size;
    };
    // 200 pt at 150 dpi is 416.7 px, rounded to 417; 100000 × 50000 pt is capped at 300 px on the
    // long side (45,000 pixels); 400 × 100 pt at 72 dpi is 40,000 pixels, halved on each side to
    // reach 10,000.
    const Case cases[] = {
        {"[0 0 200 200]", {}, {417, 417}}, // 150 dpi
        {"[0 0 100000 50000]", {.maxPixelSide = 300, .maxPixels = 60000}, {300, 150}},
        {"[0 0 400 100]", {.dpi = 72, .maxPixels = 10000}, {200, 50}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mediaBox);
        const fs::path input = Write("in.pdf", fixtures::OnePagePdf(c.mediaBox));
        const HelperOutcome outcome = ExtractPageImages({input, m_folder / "pages"}, c.options);
        ASSERT_TRUE(outcome.written) << outcome.reason;
        EXPECT_EQ(PngSize(m_folder / "pages" / "page-0001.png"), c.size);
        fs::remove_all(m_folder / "pages");
    }
}

TEST_F(HelperLibraryTest, PageImagesStopAtTheirLimits)
{
    struct Case
    {
        const char* name;
        PageImageOptions options;
        std::vector<std::string> images;
    };
    const Case cases[] = {
        {"no limit reached", {}, {"page-0001.png", "page-0002.png", "page-0003.png"}},
        {"page count", {.maxPages = 2}, {"page-0001.png", "page-0002.png"}},
        {"document time used up", {.documentTimeLimit = std::chrono::milliseconds(0)}, {}},
    };
    const fs::path input = Write("in.pdf", fixtures::ThreePagePdf());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A document time of zero writes nothing at all, not even an empty folder.
        EXPECT_EQ(ExtractPageImages({input, m_folder / "pages"}, c.options).written, !c.images.empty());
        EXPECT_EQ(PageImages(m_folder / "pages"), c.images);
        fs::remove_all(m_folder / "pages");
    }
}

TEST_F(HelperLibraryTest, MemoryCapFailsCleanly)
{
    // Too little memory for MuPDF to start, to read the file or to draw a page (417 x 417 RGB needs
    // 520 KB): a failure with nothing written, never a crash or a partial output.
    struct Case
    {
        std::size_t limit;
        bool imagesWritten;
        bool copyWritten;
    };
    // 400 KiB lets MuPDF read and repair the file but not draw a 417 × 417 RGB page (521,667
    // bytes), so only the copy is written.
    const Case cases[] = {
        {0, false, false},
        {std::size_t{64} << 10, false, false},
        {std::size_t{400} << 10, false, true},
        {MupdfContext::kDefaultMemoryLimit, true, true},
    };
    const fs::path input = Write("in.pdf", fixtures::WithTrailerCutOff(fixtures::ThreePagePdf()));
    // Only MuPDF finds the pages of a file whose page tree is lost; libqpdf reads the other one alone.
    const fs::path treeLost =
        Write("tree-lost.pdf", fixtures::WithCatalogAndTreeOverwritten(fixtures::ThreePagePdf()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(ExtractPageImages({input, m_folder / "pages"}, {.memoryLimit = c.limit}).written,
                  c.imagesWritten);
        EXPECT_EQ(WriteRepairedCopy({treeLost, m_folder / "copy.pdf"}, {.memory = c.limit}).outcome.written,
                  c.copyWritten);
        EXPECT_EQ(fs::exists(m_folder / "pages"), c.imagesWritten);
        EXPECT_EQ(fs::exists(m_folder / "copy.pdf"), c.copyWritten);
        // The two inputs are always there; each written output adds one entry.
        EXPECT_EQ(Entries().size(), 2u + c.imagesWritten + c.copyWritten);
        fs::remove_all(m_folder / "pages");
        fs::remove(m_folder / "copy.pdf");
    }
}

TEST_F(HelperLibraryTest, RepairedCopyComesFromTheReaderThatReachesMorePages)
{
    struct Case
    {
        const char* name;
        std::string source;
        RepairRoute route;
        int pages;
    };
    const std::string threePages = fixtures::ThreePagePdf();
    const Case cases[] = {
        {"intact", threePages, RepairRoute::Qpdf, 3},
        {"xref_overwritten", fixtures::WithXrefOverwritten(threePages), RepairRoute::Qpdf, 3},
        // libqpdf reads a file cut before its trailer once the trailer is rebuilt.
        {"trailer_cut_off", fixtures::WithTrailerCutOff(threePages), RepairRoute::Qpdf, 3},
        // The tree's entry for the lost third page becomes a blank page: the others keep their numbers.
        {"third_page_cut_off", fixtures::WithThirdPageCutOff(threePages), RepairRoute::Qpdf, 3},
        {"object_streams", fixtures::WithObjectStreams(threePages), RepairRoute::Qpdf, 3},
        // The objects come out of the object streams, and a rebuilt trailer names the catalog.
        {"object_streams_xref_stream_damaged",
         fixtures::WithXrefStreamDamaged(fixtures::WithObjectStreams(threePages)), RepairRoute::Qpdf, 3},
        {"object_streams_xref_stream_cut",
         fixtures::WithXrefStreamCut(fixtures::WithObjectStreams(threePages)), RepairRoute::Qpdf, 3},
        {"catalog_and_tree_overwritten", fixtures::WithCatalogAndTreeOverwritten(threePages),
         RepairRoute::Mupdf, 3},
        // Found by MuPDF's repair, the page object nothing names counts as a lost page.
        {"orphan_page", fixtures::ThreePagePdfWithOrphanPage(), RepairRoute::Qpdf, 3},
        {"orphan_page_xref_overwritten",
         fixtures::WithXrefOverwritten(fixtures::ThreePagePdfWithOrphanPage()), RepairRoute::Mupdf, 4},
        {"garbage", fixtures::Garbage(), RepairRoute::None, 0},
        // libqpdf refuses both passwords; MuPDF opens only the file whose pages are in clear.
        {"only_attachments_encrypted", fixtures::WithUnknownPassword(threePages, false), RepairRoute::Mupdf, 3},
        {"user_password", fixtures::Encrypted(threePages, fixtures::Encryption::Aes256UserPassword),
         RepairRoute::None, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write("in.pdf", c.source);
        const RepairedCopyReport report = WriteRepairedCopy({input, m_folder / "copy.pdf"});
        EXPECT_EQ(report.route, c.route);
        EXPECT_EQ(report.pages, c.pages);
        // A copy is written exactly when some page was reached, and then the file exists.
        EXPECT_EQ(report.outcome.written, c.pages > 0) << report.outcome.reason;
        EXPECT_EQ(fs::exists(m_folder / "copy.pdf"), c.pages > 0);
        fs::remove(m_folder / "copy.pdf");
    }
}

// Writing twice from the same input must give byte-identical files, damaged input included.
TEST_F(HelperLibraryTest, RepairedCopyIsTheSameForTheSameInput)
{
    for (const std::string& source :
         {fixtures::ThreePagePdf(), fixtures::WithXrefOverwritten(fixtures::ThreePagePdf())})
    {
        const fs::path input = Write("in.pdf", source);
        ASSERT_TRUE(WriteRepairedCopy({input, m_folder / "a.pdf"}).outcome.written);
        ASSERT_TRUE(WriteRepairedCopy({input, m_folder / "b.pdf"}).outcome.written);
        EXPECT_EQ(fixtures::ReadFile(m_folder / "a.pdf"), fixtures::ReadFile(m_folder / "b.pdf"));
    }
}

} // namespace
