// One file of pages taken from other files: what each page carries over, checked by libqpdf reading
// the result without recovery.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "../PdfAssembly.h"
#include "HelperTestSupport.h"
#include "PageAssembly.h"
#include "PdfFixtures.h"

namespace fs = std::filesystem;

namespace
{

// What a page shows and what it draws with, as a reader sees it.
struct PageLook
{
    // Text of the page's content streams, joined and decoded by pipeContents, so pages compare by
    // what they draw and not by how their streams are split or compressed.
    std::string content;  // decoded
    // unparseResolved writes referenced arrays out by value, so a box held in its own object
    // matches one written inline.
    std::string mediaBox; // unparsed
    // getKeys returns a sorted set, so "first" means the lowest font name; a page with no font
    // dictionary keeps this empty.
    std::string fontName; // /BaseFont of the first font of its resources, inherited ones included
    bool operator==(const PageLook&) const = default;
};

// Reads every page of a file in page order and records its look, failing the test if qpdf warned
// while reading.
std::vector<PageLook> PagesOf(const fs::path& path)
{
    QPDF pdf;
    // With recovery off, a damaged cross-reference table makes processFile throw instead of being
    // rebuilt quietly.
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str());
    std::vector<PageLook> looks;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    {
        Pl_Buffer content("content");
        page.pipeContents(&content);
        const auto buffer = content.getBufferSharedPointer();
        PageLook look;
        look.content.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        // getAttribute also searches the /Parent chain for inheritable keys, so a size or
        // resources set only on the page tree are still found.
        look.mediaBox = page.getAttribute("/MediaBox", false).unparseResolved();
        QPDFObjectHandle fonts = page.getAttribute("/Resources", false).getKey("/Font");
        if (fonts.isDictionary() && !fonts.getKeys().empty())
            look.fontName = fonts.getKey(*fonts.getKeys().begin()).getKey("/BaseFont").unparse();
        looks.push_back(look);
    }
    // EXPECT rather than ASSERT, so the looks are still returned and compared after a warning.
    EXPECT_TRUE(pdf.getWarnings().empty()) << path;
    return looks;
}

// A page that takes its size and its font from the page tree above it, as some writers do.
std::string InheritingPdf()
{
    // The stream /Length is taken from this string, so the text can change without recounting
    // bytes.
    const std::string content = "BT /F1 30 Tf 20 150 Td (Inherited) Tj ET";
    return AssemblePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> "
        ">> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    });
}

class PageAssemblyTest : public ScratchFolderTest
{
};

TEST_F(PageAssemblyTest, TakesEachPageWithWhatItUsesInTheOrderGiven)
{
    const fs::path small = Write("small.pdf", fixtures::ThreePagePdf());
    const fs::path manual = Write("manual.pdf", fixtures::ManualPdf());
    const fs::path inheriting = Write("inheriting.pdf", InheritingPdf());
    const std::vector<PageLook> smallPages = PagesOf(small);
    const std::vector<PageLook> manualPages = PagesOf(manual);
    const std::vector<PageLook> inheritingPages = PagesOf(inheriting);
    // Proves the inherited lookup works before comparing; otherwise an empty font on both sides
    // would let a page that lost its resources pass.
    ASSERT_EQ(inheritingPages.front().fontName, "/Courier");

    // Page numbers start at 1, so {manual, 2} is manualPages[1]; page 1 of small is taken twice to
    // cover repeats.
    const AssemblyJob job{m_folder / "best.pdf",
                          {{manual, 2}, {small, 1}, {inheriting, 1}, {manual, 6}, {small, 1}}};
    const HelperOutcome outcome = AssemblePages(job);
    ASSERT_TRUE(outcome.written) << outcome.reason;
    EXPECT_EQ(PagesOf(job.output), (std::vector<PageLook>{manualPages[1], smallPages[0], inheritingPages[0],
                                                          manualPages[5], smallPages[0]}));
    EXPECT_EQ(fixtures::StrictPageCount(job.output), 5);

    // The same pairs give the same bytes.
    const AssemblyJob again{m_folder / "again.pdf", job.pages};
    ASSERT_TRUE(AssemblePages(again).written);
    // The bytes can only match if nothing written into the output differs from one run to the
    // next.
    EXPECT_EQ(fixtures::ReadFile(again.output), fixtures::ReadFile(job.output));
}

// Restricted as an owner's file is: no printing, no copying, no changes; opened with the empty user
// password.
std::string RestrictedPdf(const std::string& pdf)
{
    QPDF read;
    read.processMemoryFile("source", pdf.data(), pdf.size());
    QPDFWriter writer(read);
    writer.setOutputMemory();
    // R6 encryption: empty user password, owner password "owner", accessibility allowed, and
    // extraction, assembly, annotation, form filling, other changes and printing all denied, with
    // metadata encrypted.
    writer.setR6EncryptionParameters("", "owner", true, false, false, false, false, false, qpdf_r3p_none, true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Pages of an encrypted file keep its encryption and restrictions in the assembled file, even beside
// pages of a plain one; the owner's password still lifts them.
TEST_F(PageAssemblyTest, PagesOfAnEncryptedFileStayEncryptedAndRestricted)
{
    const fs::path small = Write("small.pdf", fixtures::ThreePagePdf());
    const fs::path restricted = Write("restricted.pdf", RestrictedPdf(fixtures::ThreePagePdf()));
    const AssemblyJob job{m_folder / "best.pdf", {{small, 1}, {restricted, 2}}};
    const HelperOutcome outcome = AssemblePages(job);
    ASSERT_TRUE(outcome.written) << outcome.reason;
    const std::vector<PageLook> smallPages = PagesOf(small);
    // PagesOf opens the restricted file without a password, which works because its user password
    // is empty.
    EXPECT_EQ(PagesOf(job.output), (std::vector<PageLook>{smallPages[0], PagesOf(restricted)[1]}));

    QPDF assembled;
    // Opened with no password, as an ordinary reader would, so the permissions checked below are
    // those a user gets.
    assembled.processFile(job.output.c_str());
    EXPECT_TRUE(assembled.isEncrypted());
    // qpdf_r3p_none denies printing at any resolution, so even low-resolution printing must stay
    // off.
    EXPECT_FALSE(assembled.allowPrintLowRes());
    EXPECT_FALSE(assembled.allowExtractAll());
    EXPECT_FALSE(assembled.allowModifyAll());
    QPDF asOwner;
    // Opening with the owner password shows the assembled file kept that password as well as the
    // restrictions.
    asOwner.processFile(job.output.c_str(), "owner");
    EXPECT_TRUE(asOwner.ownerPasswordMatched());
}

TEST_F(PageAssemblyTest, FailsWithoutLeavingAFile)
{
    const fs::path small = Write("small.pdf", fixtures::ThreePagePdf());
    const fs::path garbage = Write("garbage.pdf", fixtures::Garbage());
    struct FailCase
    {
        const char* name;
        std::vector<PageSource> pages;
    };
    // Page 4 of a three-page file, and a readable page before each bad one, so a failure found
    // after some pages were gathered is covered too.
    const FailCase cases[] = {
        {"page_past_the_end", {{small, 1}, {small, 4}}},
        {"unreadable_file", {{small, 1}, {garbage, 1}}},
    };
    for (const FailCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HelperOutcome outcome = AssemblePages({m_folder / "best.pdf", c.pages});
        EXPECT_FALSE(outcome.written);
        EXPECT_FALSE(outcome.reason.empty());
        // Checked after each case: only the two sources remain, so no partial best.pdf or other
        // file is left behind.
        EXPECT_EQ(Entries(), (std::set<std::string>{"small.pdf", "garbage.pdf"}));
    }
    // CheckAssemblyPaths returns an empty string when the paths are acceptable and a message
    // otherwise.
    EXPECT_FALSE(CheckAssemblyPaths({small, {{small, 1}}}).empty()) << "the output would replace a source";
    EXPECT_FALSE(CheckAssemblyPaths({m_folder / "best.pdf", {{m_folder / "missing.pdf", 1}}}).empty());
    EXPECT_TRUE(CheckAssemblyPaths({m_folder / "best.pdf", {{small, 1}}}).empty());
}

TEST(PageAssemblyCommandLine, TakesOnePairPerPage)
{
    struct ParseCase
    {
        std::vector<std::string_view> args;
        bool valid;
        std::size_t pages;
    };
    // Each page needs a non-empty file name and a whole number of at least 1; "2x" fails because
    // the whole token must be a number, and the same pair given twice still counts as two pages.
    const ParseCase cases[] = {
        {{"--assemble", "out.pdf", "a.pdf", "1"}, true, 1},
        {{"--assemble", "out.pdf", "a.pdf", "3", "b.pdf", "1", "a.pdf", "3"}, true, 3},
        {{"--assemble", "out.pdf"}, false, 0},
        {{"--assemble", "out.pdf", "a.pdf"}, false, 0},
        {{"--assemble", "out.pdf", "a.pdf", "0"}, false, 0},
        {{"--assemble", "out.pdf", "a.pdf", "-1"}, false, 0},
        {{"--assemble", "out.pdf", "a.pdf", "2x"}, false, 0},
        {{"--assemble", "out.pdf", "", "1"}, false, 0},
        {{"--assemble", "", "a.pdf", "1"}, false, 0},
        {{"quorinposter", "out.pdf", "a.pdf", "1"}, false, 0},
    };
    for (const ParseCase& c : cases)
    {
        // Prints the arguments so a failing case can be identified.
        SCOPED_TRACE(testing::PrintToString(c.args));
        AssemblyJob job;
        EXPECT_EQ(ParseAssembleCommandLine(c.args, job), c.valid);
        // Output and pages are only checked after a successful parse, since a rejected job's
        // contents are not compared.
        if (c.valid)
        {
            EXPECT_EQ(job.output, fs::path("out.pdf"));
            EXPECT_EQ(job.pages.size(), c.pages);
        }
    }
    AssemblyJob job;
    const std::vector<std::string_view> args = {"--assemble", "out.pdf", "a.pdf", "3", "b.pdf", "12"};
    ASSERT_TRUE(ParseAssembleCommandLine(args, job));
    EXPECT_EQ(job.pages[1].file, fs::path("b.pdf"));
    // Checks that pairs keep their order and that a two-digit page number is read in full.
    EXPECT_EQ(job.pages[1].page, 12);
}

} // namespace
