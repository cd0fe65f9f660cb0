/*
 * Checks what GatherSourceEvidence reports about a PDF's bytes. Each entry of kCases builds one
 * file (whole, cut at a chosen byte, naming absent objects, with zeroed blocks, or not a PDF at
 * all), gathers evidence from it in memory and checks the fields that damage should set. A
 * value-parametrized suite runs every case and first requires the bytes to have been read. Two
 * plain tests cover a long flood of unterminated objects and a path that cannot be opened.
 */
#include "SourceEvidence.h"

#include "../PdfAssembly.h"
#include "../QpdfTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>


namespace
{

// Three pages that each show a line of text in Helvetica: 1 catalog, 2 page tree, 3 font, then each
// page followed by its content stream (4 and 5, 6 and 7, 8 and 9).
std::string ThreeTextPages(const std::string& page3Resources = "<< /Font << /F1 3 0 R >> >>",
                           const std::string& page3Contents = "9 0 R", const std::string& header = "%PDF-1.4\n")
{
    // Numbering is fixed by push order: catalog 1, page tree 2, font 3, then page p is object 2+2p
    // (4, 6, 8) and its content stream 3+2p (5, 7, 9); the cases below rely on these numbers.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int page = 1; page <= 3; ++page)
    {
        const std::string text = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(page) + " says hello) Tj ET";
        // Only page 3's /Contents and /Resources can be swapped, so a case can point page 8 at an
        // object that does not exist while pages 4 and 6 stay sound.
        const std::string contents = page == 3 ? page3Contents : std::to_string(3 + 2 * page) + " 0 R";
        const std::string resources = page == 3 ? page3Resources : "<< /Font << /F1 3 0 R >> >>";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " + resources +
                          " /Contents " + contents + " >>");
        // /Length is the exact text size, so in an uncut file every stream ends where its
        // dictionary says.
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    return AssemblePdf(objects, header);
}

// substr stops at the end of the string, so a length past the end returns the file unchanged.
std::string CutAt(const std::string& pdf, std::size_t length)
{
    return pdf.substr(0, length);
}

SourceEvidence Gather(const std::string& pdf)
{
    // The span views the string's own bytes as unsigned char; the string must outlive the call.
    return GatherSourceEvidence(std::span(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size()));
}

// make builds the bytes and check asserts on their evidence; name becomes the test's suffix.
struct EvidenceCase
{
    const char* name;
    std::function<std::string()> make;
    std::function<void(const SourceEvidence&)> check;
};

const EvidenceCase kCases[] = {
    {"WholeFile", [] { return ThreeTextPages(); },
     [](const SourceEvidence& e)
     {
         EXPECT_FALSE(e.cutShort);
         EXPECT_TRUE(e.endMarker && e.crossReference && e.lastObjectWhole);
         EXPECT_EQ(e.claimedPages, 3);
         EXPECT_EQ(e.pageObjects, 3);
         EXPECT_EQ(e.KnownPages(), 3);
         EXPECT_EQ(e.missingObjects, 0);
         EXPECT_FALSE(e.xrefOffsetsWrong);
         EXPECT_TRUE(e.headerFound);
         EXPECT_EQ(e.headerOffset, 0u);
         ASSERT_NE(e.Page(8), nullptr);
         EXPECT_TRUE(e.Page(8)->contentNamed);
         EXPECT_GT(e.Page(8)->contentBytes, 0u);
     }},
    {"CutInsideTheLastContentStream",
     [] {
         const std::string pdf = ThreeTextPages();
         // "stream\nBT" occurs once per page and rfind takes page 3's stream, object 9; twelve
         // more bytes keep "stream\n" plus "BT /F", so the file ends inside that stream's text.
         return CutAt(pdf, pdf.rfind("stream\nBT") + 12);
     },
     [](const SourceEvidence& e)
     {
         EXPECT_TRUE(e.cutShort);
         EXPECT_FALSE(e.lastObjectWhole);
         EXPECT_EQ(e.KnownPages(), 3);
         ASSERT_NE(e.Page(8), nullptr);
         EXPECT_TRUE(e.Page(8)->contentMissing);
         EXPECT_FALSE(e.Page(6)->contentMissing);
         EXPECT_EQ(e.PagesContentMissing(), 1);
     }},
    {"CutInsideTheCrossReferenceTable",
     [] {
         const std::string pdf = ThreeTextPages();
         // The table starts with "xref\n0 10\n" (10 bytes) and 20-byte entries, so 30 bytes keep
         // only object 0's entry; every object body stands before the cut, which is why the last
         // object is whole.
         return CutAt(pdf, pdf.find("xref") + 30);
     },
     [](const SourceEvidence& e)
     {
         EXPECT_TRUE(e.cutShort);
         EXPECT_TRUE(e.lastObjectWhole);
         EXPECT_EQ(e.claimedPages, 3);
         EXPECT_EQ(e.PagesContentMissing(), 0);
     }},
    {"CutBeforeThePageTreeKeepsEveryPageFoundAndTheLostKids",
     [] {
         // The page tree last, cut inside it: its kids are named but the root's count is lost.
         const std::string pdf = AssemblePdf({"<< /Type /Catalog /Pages 5 0 R >>",
                                              "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 9 9] >>",
                                              "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 9 9] >>",
                                              "<< /Type /Pages /Parent 5 0 R /Kids [2 0 R 3 0 R 7 0 R] /Count 3 >>",
                                              "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 5 >>"});
         // Only the first 20 bytes of object 5 survive, so the root's /Count is gone and
         // claimedPages stays 0. Node 4 is whole and names 2, 3 and 7; 7 exists nowhere, so
         // KnownPages is the two page objects plus that lost kid.
         return CutAt(pdf, pdf.find("5 0 obj") + 20);
     },
     [](const SourceEvidence& e)
     {
         EXPECT_TRUE(e.cutShort);
         EXPECT_EQ(e.claimedPages, 0);
         EXPECT_EQ(e.pageObjects, 2);
         EXPECT_EQ(e.missingKids, 1);
         EXPECT_EQ(e.KnownPages(), 3);
         EXPECT_TRUE(e.PageObjectLost(7));
         EXPECT_FALSE(e.PageObjectLost(2));
     }},
    {"LinearizedLengthGivesTheShareCut",
     [] {
         // The linearization dictionary declares /L 2000 and /N 4, and the file is padded to 500
         // bytes, a quarter of the declared length, which CutPercent reports as 25.
         std::string pdf = "%PDF-1.5\n1 0 obj\n<< /Linearized 1 /L 2000 /N 4 >>\nendobj\n"
                           "2 0 obj\n<< /Type /Page /MediaBox [0 0 9 9] >>\nendobj\n";
         pdf.resize(500, ' ');
         return pdf;
     },
     [](const SourceEvidence& e)
     {
         EXPECT_TRUE(e.cutShort);
         EXPECT_EQ(e.expectedBytes, 2000u);
         EXPECT_EQ(e.CutPercent(), 25);
         EXPECT_EQ(e.claimedPages, 4);
     }},
    {"ContentStreamThatIsGone", [] { return ThreeTextPages("<< /Font << /F1 3 0 R >> >>", "20 0 R"); },
     [](const SourceEvidence& e)
     {
         // The file still ends properly, so cutShort stays false; the damage is only object 20,
         // which page 8 names but nothing holds.
         EXPECT_FALSE(e.cutShort);
         ASSERT_NE(e.Page(8), nullptr);
         EXPECT_TRUE(e.Page(8)->contentMissing);
         EXPECT_EQ(e.missingObjects, 1);
         EXPECT_EQ(e.orphanContentStreams, 1); // page 3's own stream, 9, is named by nothing now
     }},
    {"FontAndShadingThatAreGone",
     [] { return ThreeTextPages("<< /Font << /F1 3 0 R /F2 21 0 R >> /Shading << /Sh1 22 0 R >> >>"); },
     [](const SourceEvidence& e)
     {
         ASSERT_NE(e.Page(8), nullptr);
         // Font 21 and shading 22 are both absent: two missing resources on page 8, of which one
         // is a font; the page count for missing resources is 1 because only page 8 has any.
         EXPECT_EQ(e.Page(8)->resourcesMissing, 2);
         EXPECT_EQ(e.Page(8)->fontsMissing, 1);
         EXPECT_EQ(e.Page(6)->resourcesMissing, 0);
         EXPECT_EQ(e.PagesResourcesMissing(), 1);
         EXPECT_EQ(e.missingObjects, 2);
     }},
    {"ResourcesInheritedFromALostNode",
     [] {
         // The page tree root, which holds the resources its pages inherit, was in the lost part.
         const std::string pdf = AssemblePdf({"<< /Type /Catalog /Pages 4 0 R >>",
                                              "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 9 9] /Contents 3 0 R >>",
                                              "<< /Length 5 >>\nstream\n0 0 m\nendstream",
                                              "<< /Type /Pages /Kids [2 0 R] /Count 1 /Resources << >> >>"});
         // Cutting where object 4 begins drops the whole root, so page 2's parent and the
         // resources it inherits are gone; the check expects that loss to count as one missing
         // font on page 2.
         return CutAt(pdf, pdf.find("4 0 obj"));
     },
     [](const SourceEvidence& e)
     {
         ASSERT_NE(e.Page(2), nullptr);
         EXPECT_EQ(e.Page(2)->fontsMissing, 1);
         EXPECT_EQ(e.PagesResourcesMissing(), 1);
         EXPECT_TRUE(e.cutShort);
     }},
    {"SubsetFontWhoseProgramIsGone",
     [] {
         return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Resources << /Font << /F1 4 0 R >> >> >>",
                             "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Serif /FontDescriptor 5 0 R >>",
                             "<< /Type /FontDescriptor /FontName /ABCDEF+Serif /FontFile2 9 0 R >>"});
     },
     [](const SourceEvidence& e)
     {
         ASSERT_NE(e.Page(3), nullptr);
         // The font object exists but its descriptor names program 9, which does not, so it counts
         // as a missing font yet not as a missing resource.
         EXPECT_EQ(e.Page(3)->fontsMissing, 1);
         EXPECT_EQ(e.Page(3)->resourcesMissing, 0);
     }},
    {"AnnotationAppearanceThatIsGone",
     [] {
         return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots [4 0 R 8 0 R] >>",
                             "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /AP << /N 9 0 R >> >>"});
     },
     [](const SourceEvidence& e)
     {
         ASSERT_NE(e.Page(3), nullptr);
         // Both kinds of loss count toward annotationsMissing: an annotation that is absent, and
         // one present whose normal appearance is absent.
         EXPECT_EQ(e.Page(3)->annotationsMissing, 2); // annotation 8, and annotation 4's appearance 9
         EXPECT_EQ(e.PagesResourcesMissing(), 1);
     }},
    {"HeaderLineLostLeavesAnObjectAtByteZero", [] { return ThreeTextPages({}, "9 0 R", ""); },
     [](const SourceEvidence& e)
     {
         EXPECT_FALSE(e.headerFound);
         // Nine objects: without a header the catalog starts at byte 0 and must still be found as
         // an object.
         EXPECT_EQ(e.objects, 9); // the catalog at byte 0 among them
         EXPECT_EQ(e.claimedPages, 3);
     }},
    {"JunkBeforeTheHeader", [] { return "junk\n" + ThreeTextPages(); },
     [](const SourceEvidence& e)
     {
         EXPECT_TRUE(e.headerFound);
         // "junk\n" is five bytes, so the header is at offset 5; the table's offsets, counted from
         // the header, still match.
         EXPECT_EQ(e.headerOffset, 5u);
         EXPECT_FALSE(e.xrefOffsetsWrong); // offsets count from the header, as readers take them
     }},
    {"WrongCrossReferenceOffset",
     [] {
         std::string pdf = ThreeTextPages();
         // 10 bytes skip the table's first two lines and 20 bytes per entry skip objects 0 to 6,
         // landing on object 7's entry.
         const std::size_t entry = pdf.find("xref\n0 10\n") + 10 + 20 * 7; // object 7's entry
         // Byte 9 is the last digit of the 10-digit offset; toggling it between '0' and '1'
         // (anything else becomes '0') moves the offset off "7 0 obj" without changing the file's
         // length.
         pdf[entry + 9] = pdf[entry + 9] == '0' ? '1' : '0';
         return pdf;
     },
     [](const SourceEvidence& e)
     {
         EXPECT_TRUE(e.xrefOffsetsWrong);
         EXPECT_FALSE(e.cutShort);
     }},
    {"PagesInsideAnObjectStream", [] { return WithObjectStreams(ThreeTextPages()); },
     [](const SourceEvidence& e)
     {
         EXPECT_FALSE(e.cutShort);
         EXPECT_EQ(e.claimedPages, 3);
         EXPECT_EQ(e.pageObjects, 3);
         EXPECT_EQ(e.missingObjects, 0);
         EXPECT_FALSE(e.objectStreamsUnread);
     }},
    {"CutInsideTheObjectStream",
     [] {
         const std::string pdf = WithObjectStreams(ThreeTextPages());
         // 120 bytes past "/ObjStm" ends the file inside the stream, so some page objects cannot
         // be recovered from it.
         return CutAt(pdf, pdf.find("/ObjStm") + 120);
     },
     [](const SourceEvidence& e)
     {
         EXPECT_TRUE(e.cutShort);
         EXPECT_LT(e.pageObjects, 3);
     }},
    {"BlockOverwrittenWithZeros",
     [] {
         std::string pdf = ThreeTextPages();
         const std::size_t at = pdf.find("6 0 obj");
         // 700 NUL bytes overwrite object 6 onward in place; the check asks only that at least 600
         // of them be counted as zeroed.
         pdf.replace(at, 700, std::string(700, '\0'));
         return pdf;
     },
     [](const SourceEvidence& e) { EXPECT_GE(e.zeroedBytes, 600u); }},
    {"ZerosInPixelsAreNoDamage",
     [] {
         // 40 by 40 at 8 bits gray is exactly 1600 bytes; zeros inside a stream of declared length
         // are image data, not a wiped block.
         return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>",
                             "<< /Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 /Length 1600 >>\nstream\n" +
                                 std::string(1600, '\0') + "\nendstream"});
     },
     [](const SourceEvidence& e) { EXPECT_EQ(e.zeroedBytes, 0u); }},
    {"ZerosInFaxDataAreNoDamage",
     [] {
         return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>",
                             "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ImageMask true "
                             "/Filter /CCITTFaxDecode /Length 1024 >>\nstream\n" +
                                 std::string(1024, '\0') + "\nendstream"});
     },
     [](const SourceEvidence& e) { EXPECT_EQ(e.zeroedBytes, 0u); }},
    {"NotAPdfAtAll", [] { return std::string(3000, 'x'); },
     [](const SourceEvidence& e)
     {
         EXPECT_FALSE(e.headerFound);
         EXPECT_EQ(e.objects, 0);
         EXPECT_EQ(e.KnownPages(), 0);
     }},
};

class SourceEvidenceTest : public ::testing::TestWithParam<EvidenceCase>
{
};

TEST_P(SourceEvidenceTest, TellsWhatTheBytesHold)
{
    const EvidenceCase& c = GetParam();
    const SourceEvidence evidence = Gather(c.make());
    // Every case, including the non-PDF, must report read before its own checks run.
    EXPECT_TRUE(evidence.read);
    c.check(evidence);
}

// The case name becomes the test name, so each name must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, SourceEvidenceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EvidenceCase>& info) { return info.param.name; });

TEST(SourceEvidence, HostileBytesStayBounded)
{
    // A flood of object headers that all name one page tree, with no end: every loop is bounded.
    std::string pdf = "%PDF-1.4\n";
    // Objects 1 to 19999 each open a dictionary that is never closed and name the next as their
    // only kid; the last kid, 20000, does not exist, and /Count is far beyond the real pages.
    for (int i = 1; i < 20000; ++i)
        pdf += std::to_string(i) + " 0 obj << /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] /Count 99999999 ";
    const SourceEvidence evidence = Gather(pdf);
    EXPECT_TRUE(evidence.cutShort);
    // One object per loop step: i runs from 1 to 19999, giving 19999 headers.
    EXPECT_EQ(evidence.objects, 19999);
}

TEST(SourceEvidence, UnreadableFileIsNotRead)
{
    // The path overload reports read as false when the file cannot be opened.
    EXPECT_FALSE(GatherSourceEvidence(std::filesystem::path("/nonexistent/file.pdf")).read);
}

} // namespace
