// The engine's output, byte for byte: header, copied objects, rebuilt page tree, catalog,
// cross-reference table and trailer, on small fixtures named after the damage they carry.
#include "EngineHarness.h"
#include "PageTreeCheck.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// The object an in-use cross-reference entry points at, up to its "endobj"; nullopt when the number
// is free or beyond the table.
std::optional<std::string> ObjectAt(const std::string& pdf, std::uint32_t number)
{
    // Uses the last table in the file, which in the engine's output is its only one, and reads the
    // entry count N from its "xref\n0 N" line.
    const std::size_t xref = pdf.rfind("xref\n0 ");
    if (xref == std::string::npos)
        return std::nullopt;
    const std::size_t entries = pdf.find('\n', xref + 5) + 1;
    const std::size_t count = std::stoul(pdf.substr(xref + 7));
    // Every entry is 20 bytes (ten-digit offset, space, five-digit generation, space, flag, two
    // end bytes), so entry k starts 20 times k bytes after the subsection line; a table of 7
    // entries has a 140-byte body.
    if (number >= count || entries + 20 * (number + 1) > pdf.size())
        return std::nullopt;
    const std::string entry = pdf.substr(entries + 20 * number, 20);
    // Byte 17 of an entry is its flag: 'n' marks an object in use, 'f' a free number such as 0 or
    // a gap.
    if (entry[17] != 'n')
        return std::nullopt;
    const std::size_t offset = std::stoul(entry.substr(0, 10));
    const std::size_t end = pdf.find("endobj", offset);
    // Takes the text from the entry's offset through the first "endobj" after it, or to the end of
    // the file when there is none.
    return pdf.substr(offset, end == std::string::npos ? std::string::npos : end + 6 - offset);
}

// The engine's form of a rewritten node: CRLF line ends, a space after each value, /Count before
// /Parent. kids is pasted as given, so every reference must end with a space, as in "3 0 R 4 0 R
// ".
std::string Node(std::uint32_t number, const std::string& kids, int count, std::uint32_t parent)
{
    return std::to_string(number) + " 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ " + kids + "]\r\n/Count " +
           std::to_string(count) + " \r\n/Parent " + std::to_string(parent) + " 0 R \r\n>>\r\nendobj";
}

// A new root has the same form as Node, without /Parent.
std::string Root(std::uint32_t number, const std::string& kids, int count)
{
    return std::to_string(number) + " 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ " + kids + "]\r\n/Count " +
           std::to_string(count) + " \r\n>>\r\nendobj";
}

// A page as a source holds it, with plain line feeds; the engine copies such objects byte for
// byte.
std::string Page(std::uint32_t number, std::uint32_t parent)
{
    return std::to_string(number) + " 0 obj\n<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R >>\nendobj";
}

// Offsets traced: the header takes 9 bytes and Page(3, 2) with its line feed 47, so page 3 sits at
// 9, page 4 at 56 and rewritten node 2 at 103. Node 2 with its CRLF takes 91 bytes, putting root 5
// at 194; the root takes 69, putting catalog 6 at 263, and the catalog's 50 bytes put the table at
// 313. Old catalog 1 is not copied, so 1 is free; the root takes 5, one past the highest number 4,
// the catalog 6, giving /Size 7.
TEST(EngineOutput, FlatFileIsRebuiltByteForByte)
{
    const std::string source =
        MakePdf({"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj",
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj", Page(3, 2), Page(4, 2)});
    // Free entries end in " \n" and entries in use in "\r\n"; both keep the 20-byte width that
    // ObjectAt relies on.
    const std::string expected =
        "%PDF-1.4\n" + Page(3, 2) + "\n" + Page(4, 2) + "\n" + Node(2, "3 0 R 4 0 R ", 2, 5) + "\r\n" +
        Root(5, "2 0 R ", 2) + "\r\n" +
        "6 0 obj\n<< /Type /Catalog /Pages 5 0 R >>\nendobj\r\n"
        "xref\n0 7\n"
        "0000000000 65535 f \n"
        "0000000000 65535 f \n"
        "0000000103 00000 n\r\n"
        "0000000009 00000 n\r\n"
        "0000000056 00000 n\r\n"
        "0000000194 00000 n\r\n"
        "0000000263 00000 n\r\n"
        "trailer\r\n<<\r\n/Size 7\r\n/Root 6 0 R \r\n>>\r\nstartxref\r\n313\r\n%%EOF\n";
    CEngineHarness harness;
    const CRunResult run = harness.Run(source);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.output, expected);
    // libqpdf reads both pages with recovery off, so the written table and tree stand on their
    // own.
    EXPECT_EQ(QpdfPageCount(run.output), 2);
}

// Node 4 gains the /Count 2 its source lacked and keeps /Parent 51; its eight lines are the
// header, <<, /Type, /Kids, /Count, /Parent, >> and endobj.
TEST(EngineOutput, IntermediateNodeHasItsEightLines)
{
    const std::string source = MakePdf(
        {Page(3, 4), Page(7, 4), "4 0 obj\n<< /Type /Pages /Parent 51 0 R /Kids [3 0 R 7 0 R] >>\nendobj",
         "51 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 2 >>\nendobj"});
    CEngineHarness harness;
    const CRunResult run = harness.Run(source);
    ASSERT_TRUE(run.ok);
    EXPECT_NE(run.output.find("\n4 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ 3 0 R 7 0 R ]\r\n/Count 2 \r\n"
                              "/Parent 51 0 R \r\n>>\r\nendobj\r\n"),
              std::string::npos);
    EXPECT_EQ(QpdfPageCount(run.output), 2);
}

// Pages that take their fonts and size from the nodes above them keep them: a rewritten node carries
// its own inherited entries and the new root the old root's.
TEST(EngineOutput, PagesKeepWhatTheyInherit)
{
    // Node 10 is written without spaces, yet its /CropBox and /Rotate 180 still reach page 4 and
    // override the root's /Rotate 90, while /MediaBox and font F1 come down from node 2 to both
    // pages.
    const std::string source = MakePdf(
        {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj",
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 /MediaBox [0 0 595 842] /Rotate 90\n"
         "/Resources << /Font << /F1 9 0 R >> >> >>\nendobj",
         "10 0 obj\n<</Type/Pages/Parent 2 0 R/Kids[4 0 R]/Count 1/CropBox[0 0 10 10]/Rotate 180>>\nendobj",
         "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj",
         "4 0 obj\n<< /Type /Page /Parent 10 0 R >>\nendobj",
         "9 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj"});
    CEngineHarness harness;
    const CRunResult run = harness.Run(source);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(QpdfPageAttributes(run.output),
              (std::vector<std::string>{"/Helvetica [ 0 0 595 842 ] 90 -",
                                        "/Helvetica [ 0 0 595 842 ] 180 [ 0 0 10 10 ]"}));
    EXPECT_EQ(QpdfPageCount(run.output), 2);
}

// sourceStart opens the fixture; header is all the engine has written when the stop at "Opening
// File done.." ends the run.
struct HeaderCase
{
    std::string sourceStart;
    std::string header;
};
// By the rows, a start of "%PDF-1." with a digit from 1 to 9 keeps its version, and whatever
// follows those eight bytes, such as "junk" or "\r", becomes one line feed; 1.0, 2.0, lower case,
// bytes before the marker, a cut header and an empty file all give 1.4.
const HeaderCase kHeaderCases[] = {
    {"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", "%PDF-1.7\n"},
    {"%PDF-1.1junk", "%PDF-1.1\n"},
    {"%PDF-1.9\r", "%PDF-1.9\n"},
    {"%PDF-2.0\n", "%PDF-1.4\n"},
    {"%PDF-1.0\n", "%PDF-1.4\n"},
    {"%pdf-1.7\n", "%PDF-1.4\n"},
    {"junk%PDF-1.5\n", "%PDF-1.4\n"},
    {"%PDF-1.", "%PDF-1.4\n"},
    {"%PDF\0-1.7\n", "%PDF-1.4\n"},
    {"", "%PDF-1.4\n"},
};

TEST(EngineOutput, HeaderKeepsAKnownVersionElseWrites14)
{
    for (const auto& row : kHeaderCases)
    {
        SCOPED_TRACE(row.sourceStart);
        CEngineHarness harness;
        // The stop right after "Opening File done.." leaves the target holding the header line
        // alone, as the driver tests show for that stop.
        const CRunResult run = harness.Run(row.sourceStart + "\n1 0 obj\n<< >>\nendobj\n",
                                           CStopAt::AtEvent("text Opening File done.."));
        EXPECT_EQ(run.output, row.header);
    }
}

TEST(EngineOutput, XrefCoversEveryNumberWithFreeEntriesForGaps)
{
    // Pages 1 and 2 under node 5: the table holds 1, 2, 5, the root 6 and the catalog 7.
    const std::string source = MakePdf({Page(1, 5), Page(2, 5)});
    CEngineHarness harness;
    const CRunResult run = harness.Run(source);
    ASSERT_TRUE(run.ok);
    // Page 2 follows the 9-byte header and page 1's 47 bytes: 9 + 47 = 56.
    const std::string page2Offset = "0000000056";
    // Numbers 3 and 4 are unused, so their entries are free; node 5 follows the two pages at 56 +
    // 47 = 103, and root 6 and catalog 7 make the count 8.
    const std::string expectedStart = "xref\n0 8\n"
                                      "0000000000 65535 f \n"
                                      "0000000009 00000 n\r\n" +
                                      page2Offset +
                                      " 00000 n\r\n"
                                      "0000000000 65535 f \n"
                                      "0000000000 65535 f \n"
                                      "0000000103 00000 n\r\n";
    const std::size_t xref = run.output.find("xref\n");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_EQ(run.output.substr(xref, expectedStart.size()), expectedStart);
    EXPECT_EQ(QpdfPageCount(run.output), 2);
}

TEST(EngineOutput, TrailerNamesTheNewCatalogAndTheTablePosition)
{
    // Page 50 under node 51 makes the new catalog 53; a filler object moves the table to 104857.
    auto source = [](std::size_t filler) {
        return MakePdf({"7 0 obj\n(" + std::string(filler, 'x') + ")\nendobj", Page(50, 51)});
    };
    CEngineHarness harness;
    const CRunResult probe = harness.Run(source(0));
    const std::size_t unpadded = probe.output.find("xref\n");
    ASSERT_LT(unpadded, 104857u);
    // The unpadded table position plus 104857 - unpadded filler bytes puts "xref" at exactly
    // 104857; the assertion above keeps that difference positive.
    const CRunResult run = harness.Run(source(104857 - unpadded));
    ASSERT_TRUE(run.ok);
    // Node 51 is written because page 50 names it, the new root takes 52 and the catalog 53, so
    // /Size is 54.
    const std::string expectedEnd =
        "trailer\r\n<<\r\n/Size 54\r\n/Root 53 0 R \r\n>>\r\nstartxref\r\n104857\r\n%%EOF\n";
    ASSERT_GE(run.output.size(), expectedEnd.size());
    EXPECT_EQ(run.output.substr(run.output.size() - expectedEnd.size()), expectedEnd);
    EXPECT_EQ(run.output.substr(104857, 5), "xref\n");
    EXPECT_EQ(QpdfPageCount(run.output), 1);
}

struct TrailerCase
{
    const char* name;
    std::string trailers;
    std::string entries; // what stands between "<<\r\n" and "/Size"
};
// Object 5 is no page, so it is copied and a trailer /Info may name it.
const std::string kInfo = "5 0 obj\n<< /Title (Kept) >>\nendobj\n";
// By the rows, /ID is kept only beside an /Encrypt, which is written first; each value runs to its
// line end or the next key, keeping a space that stood before that key, and /ID needs its closing
// bracket. With several trailers the last /Encrypt and the last /ID are taken separately. /Info
// follows them, rewritten as "/Info n g R", and survives only when it names a copied object that
// is no page, with a number above 0 and a generation below 65536.
const TrailerCase kTrailerCases[] = {
    {"encrypted: /Encrypt line, then /ID", "trailer\n<< /Encrypt 7 0 R\n/ID [<A1><B2>] >>\n",
     "/Encrypt 7 0 R\r\n/ID [<A1><B2>]\r\n"},
    {"only /ID: dropped", "trailer\n<< /ID [<A1><B2>] >>\n", ""},
    {"/Encrypt before another key keeps its space", "trailer\n<< /Encrypt 7 0 R /ID[<C3>] >>\n",
     "/Encrypt 7 0 R \r\n/ID[<C3>]\r\n"},
    {"/Encrypt without /ID", "trailer\n<< /Encrypt 12 0 R>>\n", "/Encrypt 12 0 R\r\n"},
    {"several trailers: the last of each",
     "trailer\n<< /Encrypt 7 0 R\n/ID [<01>] >>\ntrailer\n<< /ID [<02>] >>\n"
     "trailer\n<< /Encrypt 9 0 R\n/Size 3 >>\n",
     "/Encrypt 9 0 R\r\n/ID [<02>]\r\n"},
    {"bytes above 127 pass unchanged", "trailer\n<< /Encrypt 7 0 R\n/ID [(\xe9\xff)] >>\n",
     "/Encrypt 7 0 R\r\n/ID [(\xe9\xff)]\r\n"},
    {"/ID without a closing bracket", "trailer\n<< /Encrypt 7 0 R\n/ID [<01> >>\n", "/Encrypt 7 0 R\r\n"},
    {"/Info naming a copied object is kept", kInfo + "trailer\n<< /Info 5 0 R >>\n", "/Info 5 0 R\r\n"},
    {"/Info goes after /Encrypt and /ID", kInfo + "trailer\n<< /Info 5 0 R /Encrypt 7 0 R\n/ID [<01>] >>\n",
     "/Encrypt 7 0 R\r\n/ID [<01>]\r\n/Info 5 0 R\r\n"},
    {"/Info across line breaks, written plainly", kInfo + "trailer\n<< /Info\r\n5\n2\rR>>\n",
     "/Info 5 2 R\r\n"},
    {"/Info naming a page is dropped", kInfo + "trailer\n<< /Info 3 0 R >>\n", ""},
    {"/Info naming nothing copied is dropped", kInfo + "trailer\n<< /Info 44 0 R >>\n", ""},
    {"/InfoX is no /Info", kInfo + "trailer\n<< /InfoX 5 0 R >>\n", ""},
    {"/Info with a generation out of range is dropped", kInfo + "trailer\n<< /Info 5 65536 R >>\n", ""},
    {"/Info 0 is dropped", kInfo + "trailer\n<< /Info 0 0 R >>\n", ""},
    {"the last /Info decides, with no fall-back",
     kInfo + "trailer\n<< /Info 5 0 R >>\ntrailer\n<< /Info 3 0 R >>\n", ""},
};

TEST(EngineOutput, TrailerCarriesEncryptAndIdOnlyTogether)
{
    for (const auto& row : kTrailerCases)
    {
        SCOPED_TRACE(row.name);
        CEngineHarness harness;
        const CRunResult run =
            harness.Run("%PDF-1.4\n" + Page(3, 2) + "\n" + row.trailers + "%%EOF padding\n");
        ASSERT_TRUE(run.ok);
        // "trailer\r\n<<\r\n" is 13 bytes, so the compared slice is exactly what the engine wrote
        // between it and "/Size ".
        const std::size_t trailer = run.output.rfind("trailer\r\n<<\r\n");
        ASSERT_NE(trailer, std::string::npos);
        const std::size_t size = run.output.find("/Size ", trailer);
        EXPECT_EQ(run.output.substr(trailer + 13, size - trailer - 13), row.entries);
    }
}

TEST(EngineOutput, DocumentInformationReachesAReader)
{
    CEngineHarness harness;
    // The new trailer names its own catalog; libqpdf finds the title only through the /Info entry
    // that the new trailer keeps.
    const CRunResult run = harness.Run("%PDF-1.4\n" + Page(3, 2) + "\n" + kInfo +
                                       "trailer\n<< /Info 5 0 R /Root 1 0 R >>\n%%EOF\n");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(QpdfInfoTitle(run.output), "Kept");
    EXPECT_EQ(QpdfPageCount(run.output), 1);
}

// One damage per row; what the repaired file must and must not hold, and how many pages libqpdf reads
// from it (-1: it reads them only with warnings; -2: not checked, the damage leaves the file unreadable by
// design). Unless unchecked, the written page tree must be sound.
struct RuleCase
{
    const char* name;
    std::string source;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    int pages;
};

// An old trailer for sources written by hand; like MakePdf's, it is not what the engine writes.
const std::string kEnd = "trailer\n<< /Size 9 >>\n%%EOF\n";

// Across the rows the new root takes one past the highest number the output otherwise uses,
// parents that are written included, and the catalog the next: in the first row pages 3, 4 and 9
// put the root at 10, which node 2 names as its parent, and pages whose parent 8 is nowhere put it
// at 9.
std::vector<RuleCase> RuleCases()
{
    // Number 0 never enters the table: several rows check that the table still opens with a single
    // free entry and that no "0 0 obj" is written.
    return {
        {"an endobj that ends the file closes its object",
         "%PDF-1.4\n" + Page(3, 2) + "\n" + Page(4, 2) + "\n9 0 obj <</Type/Page/Parent 2 0 R>>endobj",
         {"\n9 0 obj <</Type/Page/Parent 2 0 R>>endobj\n", Node(2, "3 0 R 4 0 R 9 0 R ", 3, 10)},
         {},
         3},
        {"a file cut right after the last page's endobj keeps that page",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>\nendobj\n" +
             Page(3, 2) + "\n" + Page(4, 2) + "\n" + Page(5, 2) + "\n" + Page(6, 2) + "\n" + Page(7, 2) +
             "\n" + Page(8, 2),
         {Node(2, "3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R ", 6, 9)},
         {},
         6},
        {"a page token in the last bytes of the file is found",
         "%PDF-1.4\n" + Page(3, 2) + "\n4 0 obj\n<< /Parent 2 0 R /Type /Page>>endobj",
         {Node(2, "3 0 R 4 0 R ", 2, 5)},
         {},
         2},
        {"object header indented by spaces starts at its digit",
         "%PDF-1.4\n  3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" + kEnd,
         {"\n3 0 obj\n<< /Type /Page"},
         {"  3 0 obj"},
         1},
        {"endobj and a header on one line read as object 0, which is skipped",
         "%PDF-1.4\n" + Page(3, 2) + " 4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" + kEnd,
         {"/Kids [ 3 0 R ]", "xref\n0 6\n0000000000 65535 f \n"},
         {"endobj 4 0 obj", "0 0 R"},
         1},
        {"a stray obj between objects never becomes object 0",
         "%PDF-1.4\n" + Page(3, 2) + "\n x obj y endobj\n" + kEnd,
         {"/Kids [ 3 0 R ]", "xref\n0 6\n0000000000 65535 f \n"},
         {"x obj"},
         1},
        {"third space back ends the walk one byte after it (number 0: skipped)",
         "%PDF-1.4\n" + Page(3, 2) + "\nab cd 7 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" + kEnd,
         {"/Kids [ 3 0 R ]"},
         {"ab cd", "7 0 obj"},
         1},
        {"header 30 bytes past any line break is skipped",
         "%PDF-1.4\n" + Page(3, 2) + "\n" + std::string(40, 'A') +
             "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" + kEnd,
         {"/Kids [ 3 0 R ]"},
         {"AAAA4 0 obj"},
         1},
        {"the word object inside a stream is no header",
         "%PDF-1.4\n" + Page(3, 2) +
             "\n5 0 obj\n<< /Length 20 >>\nstream\nthe object ends here\nendstream\nendobj\n" +
             "6 0 obj<< /Type /Page /Parent 2 0 R >>\nendobj\n" + kEnd,
         {"5 0 obj\n<< /Length 20 >>", "\n6 0 obj<< /Type /Page"},
         {"endobj\nthe object"},
         2},
        {"object numbers no PDF may carry are skipped",
         "%PDF-1.4\n" + Page(3, 2) + "\n9999999999 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" +
             "-4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n8388608 0 obj\n(big)\nendobj\n" + kEnd,
         {"/Kids [ 3 0 R ]", "xref\n0 6\n"},
         {"9999999999 0 obj", "-4 0 obj", "8388608 0 obj"},
         1},
        {"a hostile parent number reads as 0: the page goes under the new root",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page /Parent 99999999999 0 R >>\nendobj\n" + kEnd,
         {Root(4, "3 0 R ", 1)},
         {"99999999999 0 obj", "\n0 0 obj"},
         -2},
        {"hostile kids are ignored",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [ 99999999999 0 R 3 0 R -5 0 R ] >>\nendobj\n" +
             Page(3, 2) + "\n" + kEnd,
         {"/Kids [ 3 0 R ]"},
         {"99999999999", "-5"},
         1},
        {"catalog is rewritten with its other entries",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /PageMode /UseNone /Pages 2 0 R /Lang (en) >>\nendobj\n" +
             Page(3, 2) + "\n" + kEnd,
         {"5 0 obj\n<< /Type /Catalog /PageMode /UseNone /Pages 4 0 R /Lang (en) >>\nendobj\r\n"},
         {"1 0 obj"},
         1},
        {"catalog without /Pages is copied and a fresh one written",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" + Page(3, 2) + "\n" + kEnd,
         {"\n1 0 obj\n<< /Type /Catalog >>\nendobj\n",
          "5 0 obj\r\n<< \r\n/Type /Catalog \r\n/Pages 4 0 R\r\n>> \r\nendobj\r\n"},
         {},
         1},
        {"catalog whose /Pages lies past 64 KiB gets a fresh one",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Junk (" + std::string(70000, 'j') +
             ") /Pages 2 0 R >>\nendobj\n" + Page(3, 2) + "\n" + kEnd,
         {"5 0 obj\r\n<< \r\n/Type /Catalog \r\n/Pages 4 0 R\r\n>> \r\nendobj\r\n"},
         {"/Junk"},
         1},
        {"a page that also names /Pages is neither copied nor listed",
         "%PDF-1.4\n" + Page(3, 2) + "\n4 0 obj\n<< /Type /Page /Parent 2 0 R /Pages 2 0 R >>\nendobj\n" +
             kEnd,
         {"/Kids [ 3 0 R ]\r\n/Count 1 "},
         {"4 0 obj\n", "4 0 R"},
         1},
        {"duplicate object numbers: both copied, the later one counts",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 90 >>\nendobj\n" + Page(3, 2) + "\n" + kEnd,
         {"/Rotate 90", "/Kids [ 3 0 R ]\r\n/Count 1 "},
         {},
         -2},
        {"/Parent with two spaces reads the number",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page /Parent  2 0 R >>\nendobj\n" + kEnd,
         {Node(2, "3 0 R ", 1, 4), Root(4, "2 0 R ", 1)},
         {"\n0 0 obj"},
         1},
        {"/Parent then a line break reads the number",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page /Parent\n2 0 R >>\nendobj\n" + kEnd,
         {Node(2, "3 0 R ", 1, 4), Root(4, "2 0 R ", 1)},
         {"\n0 0 obj"},
         1},
        {"/ParentTree is no /Parent: the page's own /Parent counts",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page /ParentTree 5 /Parent 2 0 R >>\nendobj\n" + kEnd,
         {Node(2, "3 0 R ", 1, 4), Root(4, "2 0 R ", 1)},
         {"\n0 0 obj"},
         1},
        {"a page naming /Parent twice goes under the last, as readers take it",
         "%PDF-1.4\n" + Page(4, 2) + "\n3 0 obj\n<< /Type /Page /Parent 2 0 R /Parent 7 0 R >>\nendobj\n" +
             kEnd,
         {Node(2, "4 0 R ", 1, 8), Node(7, "3 0 R ", 1, 8), Root(8, "7 0 R 2 0 R ", 2)},
         {},
         -1}, // libqpdf warns about the key given twice, and reads the tree
        {"a zero byte in a page's dictionary hides none of its /Parent",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page" + std::string(5, '\0') + " /Parent 2 0 R >>\nendobj\n" + kEnd,
         {Node(2, "3 0 R ", 1, 4), Root(4, "2 0 R ", 1)},
         {},
         1},
        {"a page that holds /Kids is copied but stands in no tree",
         "%PDF-1.4\n" + Page(3, 2) + "\n4 0 obj\n<< /Type /Page /Parent 2 0 R /Kids [3 0 R] >>\nendobj\n" +
             kEnd,
         {Node(2, "3 0 R ", 1, 5), "\n4 0 obj\n<< /Type /Page /Parent 2 0 R /Kids [3 0 R] >>\nendobj\n"},
         {"4 0 R"},
         1},
        {"a page whose dictionary does not close is copied but stands in no tree",
         "%PDF-1.4\n" + Page(3, 2) + "\n4 0 obj\n<< /Type /Page /Parent 2 0 R endobj\n" + kEnd,
         {Node(2, "3 0 R ", 1, 5), "\n4 0 obj\n<< /Type /Page /Parent 2 0 R endobj\n"},
         {"4 0 R"},
         -1}, // libqpdf warns about object 4 when it writes the file
        {"a page whose /Parent sits in a nested dictionary has none",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page /A << /Parent 2 0 R >> >>\nendobj\n" + kEnd,
         {Root(4, "3 0 R ", 1)},
         {"\n2 0 obj"},
         1},
        {"/PageMode in a catalog update is no page",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" + Page(3, 2) +
             "\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines >>\nendobj\n" + kEnd,
         {Node(2, "3 0 R ", 1, 4), "xref\n0 6\n0000000000 65535 f \n"},
         {"\n0 0 obj", "/Kids [ 0 0 R"},
         1},
        {"/PageLabels alone makes no page",
         "%PDF-1.4\n9 0 obj\n<< /PageLabels << /Nums [0 << /S /D >>] >> >>\nendobj\n" + Page(3, 2) + "\n" +
             kEnd,
         {"\n9 0 obj\n<< /PageLabels", Node(2, "3 0 R ", 1, 10), Root(10, "2 0 R ", 1)},
         {"\n0 0 obj"},
         1},
        {"a page without /Parent stands under the new root after the loose parents",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page >>\nendobj\n" + Page(4, 2) +
             "\n2 0 obj\n<< /Type /Pages /Kids [4 0 R] >>\nendobj\n" + kEnd,
         {Node(2, "4 0 R ", 1, 5), Root(5, "2 0 R 3 0 R ", 2), "xref\n0 7\n0000000000 65535 f \n"},
         {"\n0 0 obj"},
         2},
        {"a page without /Parent that a node lists stays below that node",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page >>\nendobj\n" + Page(4, 2) +
             "\n2 0 obj\n<< /Type /Pages /Kids [4 0 R 3 0 R] >>\nendobj\n" + kEnd,
         {Node(2, "4 0 R 3 0 R ", 2, 5), Root(5, "2 0 R ", 2)},
         {"\n0 0 obj"},
         2},
        {"a kid 0 in /Kids is dropped",
         "%PDF-1.4\n3 0 obj\n<< /Type /Page >>\nendobj\n" + Page(4, 2) +
             "\n2 0 obj\n<< /Type /Pages /Kids [0 0 R 4 0 R] >>\nendobj\n" + kEnd,
         {Node(2, "4 0 R ", 1, 5), Root(5, "2 0 R 3 0 R ", 2)},
         {"\n0 0 obj", "0 0 R 4"},
         2},
        {"a node whose /Parent is 0 is taken for the old root",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Parent 0 0 R >>\nendobj\n" + Page(3, 2) + "\n" +
             kEnd,
         {Node(2, "3 0 R ", 1, 4), Root(4, "2 0 R ", 1)},
         {"\n0 0 obj", "/Parent 0 0 R"},
         1},
        {"a deleted page that still names its parent is not counted",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] >>\nendobj\n" + Page(3, 2) + "\n" +
             Page(4, 2) + "\n" + Page(5, 2) + "\n" + kEnd,
         {Node(2, "3 0 R 4 0 R ", 2, 6), Root(6, "2 0 R ", 2)},
         {},
         2},
        {"a kid node counts what it holds, as its parent does",
         std::string("%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [10 0 R] >>\nendobj\n") +
             "10 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] >>\nendobj\n" + Page(3, 10) + "\n" +
             Page(4, 10) + "\n" + Page(5, 10) + "\n" + kEnd,
         {Node(10, "3 0 R 4 0 R ", 2, 2), Node(2, "10 0 R ", 2, 11), Root(11, "2 0 R ", 2)},
         {},
         2},
        {"a top node listed by two parentless nodes stands once under the root",
         std::string("%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [10 0 R] >>\nendobj\n") +
             "7 0 obj\n<< /Type /Pages /Kids [2 0 R] >>\nendobj\n8 0 obj\n<< /Type /Pages /Kids [2 0 R] "
             ">>\nendobj\n" +
             "10 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] >>\nendobj\n" + Page(3, 10) + "\n" +
             Page(4, 10) + "\n" + kEnd,
         {Root(11, "2 0 R ", 2)},
         {"2 0 R 2 0 R"},
         2},
        {"kids with another generation count as three numbers",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [ 3 0 R 4 1 R ] >>\nendobj\n" + Page(1, 2) + "\n" +
             Page(3, 2) + "\n" + Page(4, 2) + "\n" + kEnd,
         {"/Kids [ 3 0 R 4 0 R 1 0 R ]"},
         {},
         3},
        {"kids without an opening bracket",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids 5 0 R] >>\nendobj\n" + Page(5, 2) + "\n" + kEnd,
         {"/Kids [ 5 0 R ]"},
         {},
         1},
        {"kids spread over lines",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [\n4 0 R\r\n3 0 R\n] >>\nendobj\n" + Page(3, 2) + "\n" +
             Page(4, 2) + "\n" + kEnd,
         {"/Kids [ 4 0 R 3 0 R ]"},
         {},
         2},
        {"a node over 64 KiB has a parent only when its last piece names one too",
         "%PDF-1.4\n" + Page(3, 10) + "\n10 0 obj\n<< /Type /Pages /Parent 12 0 R /Kids [3 0 R] /Junk (" +
             std::string(70000, 'j') + ") >>\nendobj\n" + kEnd,
         {Node(10, "3 0 R ", 1, 11), Root(11, "10 0 R ", 1)},
         {"/Parent 12 0 R"},
         1},
        {"two-level tree keeps its shape",
         "%PDF-1.4\n" + Page(3, 10) + "\n" + Page(4, 10) + "\n" + Page(5, 11) + "\n" +
             "10 0 obj\n<< /Type /Pages /Parent 12 0 R /Kids [3 0 R 4 0 R] >>\nendobj\n" +
             "11 0 obj\n<< /Type /Pages /Parent 12 0 R /Kids [5 0 R] >>\nendobj\n" +
             "12 0 obj\n<< /Type /Pages /Kids [10 0 R 11 0 R] >>\nendobj\n" + kEnd,
         {Node(10, "3 0 R 4 0 R ", 2, 12), Node(11, "5 0 R ", 1, 12), Node(12, "10 0 R 11 0 R ", 3, 13),
          Root(13, "12 0 R ", 3), "/Root 14 0 R "},
         {},
         3},
        {"pages whose parent is nowhere get it as a node under the new root",
         "%PDF-1.4\n" + Page(3, 8) + "\n" + Page(4, 8) + "\n" + kEnd,
         {Node(8, "3 0 R 4 0 R ", 2, 9), Root(9, "8 0 R ", 2)},
         {},
         2},
        {"old root with the highest number never becomes its own kid",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 20 0 R >>\nendobj\n" + Page(3, 20) + "\n" +
             "20 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n" + kEnd,
         {Node(20, "3 0 R ", 1, 21), Root(21, "20 0 R ", 1), "22 0 obj\n<< /Type /Catalog /Pages 21 0 R >>"},
         {},
         1},
        {"a lost intermediate node stands once in the tree",
         "%PDF-1.4\n" + Page(3, 10) + "\n" + Page(4, 11) + "\n" +
             "11 0 obj\n<< /Type /Pages /Parent 12 0 R /Kids [4 0 R] >>\nendobj\n" +
             "12 0 obj\n<< /Type /Pages /Kids [10 0 R 11 0 R] >>\nendobj\n" + kEnd,
         {Node(10, "3 0 R ", 1, 12), Node(12, "10 0 R 11 0 R ", 2, 13), Root(13, "12 0 R ", 2)},
         {},
         2},
        {"a /Parent cycle ends and keeps every page",
         "%PDF-1.4\n" + Page(3, 10) + "\n" + Page(4, 11) + "\n" +
             "10 0 obj\n<< /Type /Pages /Parent 11 0 R /Kids [3 0 R] >>\nendobj\n" +
             "11 0 obj\n<< /Type /Pages /Parent 10 0 R /Kids [4 0 R 10 0 R] >>\nendobj\n" + kEnd,
         {Node(10, "3 0 R ", 1, 11), Node(11, "4 0 R 10 0 R ", 2, 12), Root(12, "11 0 R ", 2)},
         {},
         2},
    };
}

TEST(EngineOutput, ScanAndTreeRules)
{
    for (const auto& row : RuleCases())
    {
        SCOPED_TRACE(row.name);
        CEngineHarness harness;
        const CRunResult run = harness.Run(row.source);
        // The message is narrowed with a plain per-character copy, which is enough for the
        // engine's English texts.
        ASSERT_TRUE(run.ok) << std::string(run.message.begin(), run.message.end());
        for (const auto& text : row.present)
            EXPECT_NE(run.output.find(text), std::string::npos) << "missing: " << text;
        for (const auto& text : row.absent)
            EXPECT_EQ(run.output.find(text), std::string::npos) << "unexpected: " << text;
        // -2 skips both the libqpdf count and the tree check, for rows whose damage leaves a file
        // that libqpdf need not read.
        if (row.pages != -2)
        {
            EXPECT_EQ(QpdfPageCount(run.output), row.pages);
            // An empty text from PageTreeProblem means the written tree was found sound.
            EXPECT_EQ(PageTreeProblem(run.output), "");
        }
    }
}

TEST(EngineOutput, LaterCopyOfANumberOwnsItsTableEntry)
{
    // Object 3 appears twice: first at byte 9 with /Rotate 90, then as a plain page 47 bytes
    // later.
    const std::string source =
        "%PDF-1.4\n3 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 90 >>\nendobj\n" + Page(3, 2) + "\n" + kEnd;
    CEngineHarness harness;
    const CRunResult run = harness.Run(source);
    ASSERT_TRUE(run.ok);
    // Both copies are in the output, but the entry for 3 points at the later one, and number 1,
    // never used, stays free.
    EXPECT_EQ(ObjectAt(run.output, 3), Page(3, 2));
    EXPECT_EQ(ObjectAt(run.output, 1), std::nullopt);
}

// A file whose header line was lost starts with its first object at byte 0: it is copied like any other.
TEST(EngineOutput, ObjectAtTheFirstByteIsKept)
{
    const std::string stream = "5 0 obj\n<< /Length 11 >>\nstream\nBT (x) Tj ET\nendstream\nendobj";
    CEngineHarness harness;
    const CRunResult run = harness.Run(stream + "\n" + Page(3, 2) + "\n" + kEnd);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(ObjectAt(run.output, 5), stream);
    // A header is still written, so the copied stream follows it instead of staying at byte 0.
    EXPECT_TRUE(run.output.starts_with("%PDF-"));
}

TEST(EngineOutput, WordObjectInAStreamLeavesTheRealObjectsEntryAlone)
{
    // /Length 26 matches "an object here and objects", whose words "object" and "objects" stand
    // inside the stream.
    const std::string stream =
        "5 0 obj\n<< /Length 26 >>\nstream\nan object here and objects\nendstream\nendobj";
    CEngineHarness harness;
    const CRunResult run = harness.Run(MakePdf({Page(3, 2), stream}));
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(ObjectAt(run.output, 5), stream);
    // Entry 0 stays the free head, so no word inside the stream became an object of its own.
    EXPECT_EQ(ObjectAt(run.output, 0), std::nullopt);
    EXPECT_EQ(QpdfPageCount(run.output), 1);
}

// Objects longer than the scan's 1 MiB window are copied as the scan passes them, and taken back when
// their end shows that they are not to be copied.
TEST(EngineOutput, ObjectsAcrossScanWindowsAreCopiedWholeOrNotAtAll)
{
    // 1,500,000 bytes, more than the 1,048,576-byte window, so each object holding it spans at
    // least two windows.
    const std::string big(1500000, 'b');
    // Object 5's string holds the header "6 0 obj", and its single endobj closes both, so object 6
    // is a tail of object 5.
    const std::string nested = "5 0 obj\n(" + big + "\n6 0 obj\n" + big + ")\nendobj";
    struct Case
    {
        const char* name;
        std::string source;
        std::vector<std::uint32_t> copied; // objects the table must point at, as they stand in the source
        std::vector<std::string> exact;
        std::size_t largest; // output size bound
    };
    // The first three rows must take back all of the long object, keeping the output under 200,000
    // bytes; the nested row keeps both objects, about 3 MB for 5 and 1.5 MB for 6, under its
    // 7,000,000-byte bound.
    const Case cases[] = {
        {"a node is taken back",
         MakePdf({Page(3, 2), "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Junk (" + big + ") >>\nendobj",
                  Page(4, 2)}),
         {3, 4},
         {Page(3, 2), Page(4, 2)},
         200000},
        {"a number no PDF may carry is taken back",
         MakePdf({Page(3, 2), "9999999999 0 obj\n(" + big + ")\nendobj", Page(4, 2)}),
         {3, 4},
         {Page(3, 2), Page(4, 2)},
         200000},
        {"an object without endobj at the end is taken back",
         "%PDF-1.4\n" + Page(3, 2) + "\n7 0 obj\n(" + big,
         {3},
         {Page(3, 2)},
         200000},
        {"a header inside a long object gives two copies",
         MakePdf({Page(3, 2), nested}),
         {3, 5, 6},
         {},
         7000000},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        CEngineHarness harness;
        const CRunResult run = harness.Run(row.source);
        ASSERT_TRUE(run.ok);
        // Only rows with exact texts are compared here; the nested row has none and is checked
        // after the loop.
        for (std::size_t i = 0; i < row.exact.size(); ++i)
            EXPECT_EQ(ObjectAt(run.output, row.copied[i]), row.exact[i]);
        EXPECT_LT(run.output.size(), row.largest);
        // The first 100,000 bytes of big appear in the output exactly when some copied object has
        // no exact text, which among these rows is only the nested one.
        EXPECT_EQ(run.output.find(big.substr(0, 100000)) == std::string::npos,
                  row.exact.size() == row.copied.size());
        EXPECT_EQ(PageTreeProblem(run.output), "");
    }
    CEngineHarness harness;
    const CRunResult run = harness.Run(MakePdf({Page(3, 2), nested}));
    ASSERT_TRUE(run.ok);
    const std::size_t endobj = nested.rfind("endobj");
    EXPECT_EQ(ObjectAt(run.output, 5), nested);
    // Object 6 runs from its own header to the shared endobj.
    EXPECT_EQ(ObjectAt(run.output, 6),
              nested.substr(nested.find("6 0 obj"), endobj + 6 - nested.find("6 0 obj")));
}

TEST(EngineOutput, StopWhileALongObjectIsCopiedLeavesNoPartOfIt)
{
    // Three million bytes spread over three windows of the scan.
    const std::string source = MakePdf({Page(3, 2), "7 0 obj\n(" + std::string(3000000, 'b') + ")\nendobj"});
    CEngineHarness harness;
    // The first percentage is shown as the second window starts, after the first one's part of object 7
    // was written.
    const CRunResult run = harness.Run(source, CStopAt::AtEvent("value "));
    EXPECT_FALSE(run.ok);
    // Neither the part of object 7 already written nor anything after it remains: only the header
    // and page 3.
    EXPECT_EQ(run.output, "%PDF-1.4\n" + Page(3, 2) + "\n");
}

TEST(EngineOutput, LargeObjectIsCopiedWhole)
{
    // Longer than one piece and than the write buffer: the copy must still be exact.
    std::string data;
    // A 23-letter cycle, so a piece copied twice, dropped or shifted changes the bytes compared
    // below.
    for (int i = 0; i < 1300000; ++i)
        data += static_cast<char>('a' + i % 23);
    const std::string image = "6 0 obj\n<< /Length " + std::to_string(data.size() + 1) + " >>\nstream\n" +
                              data + "\nendstream\nendobj";
    CEngineHarness harness;
    const CRunResult run = harness.Run(MakePdf({Page(3, 2), image, Page(4, 2)}));
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(ObjectAt(run.output, 6), image);
    // Page 4, written after the large object, must still sit where its table entry says.
    EXPECT_EQ(ObjectAt(run.output, 4), Page(4, 2));
    EXPECT_EQ(QpdfPageCount(run.output), 2);
}
// A node whose /Kids array is long enough to push what follows it past 64 KiB: kids 10000 up, each page
// under node 2, with `after` written behind the array and `before` padded so that `mark` (within
// `after`) starts exactly at byte 65,536 of the node's text when mark is not empty.
std::string WideRoot(int kids, const std::string& after, const std::string& mark = {})
{
    // Kids start at 10000, so each reference such as "10000 0 R " takes 10 bytes; 7000 kids give
    // 70,000 bytes, past 64 KiB on their own.
    std::string list;
    for (int kid = 10000; kid < 10000 + kids; ++kid)
        list += std::to_string(kid) + " 0 R ";
    std::string node = "2 0 obj\n<< /Type /Pages /Count " + std::to_string(kids) + " /Kids [" + list + "]";
    if (!mark.empty())
    {
        // at is where mark would start with no padding, and " /Junk (" with ")" adds 9 bytes. With
        // 6000 kids the node is 60,044 bytes up to "]", so for mark "0 /MediaBox" at is 60,054 and
        // the padding 5,473, putting the "9" of /Rotate 90 at byte 65,535 and its "0" at 65,536.
        const std::size_t at = node.size() + after.find(mark);
        node += " /Junk (" + std::string(65536 - 9 - at, 'j') + ")";
    }
    // Object 12 is a resources dictionary naming font 9, so a "/Resources 12 0 R" on the node
    // gives each page Helvetica.
    std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" + node + after +
                      " >>\nendobj\n9 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
                      "12 0 obj\n<< /Font << /F1 9 0 R >> >>\nendobj\n";
    // Every kid is written as a page under node 2, after the node and the font objects.
    for (int kid = 10000; kid < 10000 + kids; ++kid)
        pdf += Page(static_cast<std::uint32_t>(kid), 2) + "\n";
    return pdf + kEnd;
}

// Node headers inside the previous node's /Resources string, all closed by one endobj: every node's text
// runs to the end, so each would carry all later ones.
std::string NestedNodeHeaders(int nodes)
{
    // Each header opens a /Resources string that is not closed until the end, where every node's
    // closing parenthesis and one " >>\nendobj" follow.
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < nodes; ++i)
    {
        // Node 100 + i lists page 1000 + i and names node 99 + i as parent, so the nodes form one
        // chain.
        const int number = 100 + i;
        pdf += std::to_string(number) + " 0 obj\n<< /Type /Pages " +
               (i > 0 ? "/Parent " + std::to_string(number - 1) + " 0 R " : std::string()) + "/Kids [" +
               std::to_string(1000 + i) + " 0 R] /Resources (fill\n";
    }
    // With 1000 nodes, every node's text runs to this endobj; copying each one whole would write
    // about half a million node headers, which the size bound in the tree test catches.
    pdf += std::string(static_cast<std::size_t>(nodes), ')') + " >>\nendobj\n";
    for (int i = 0; i < nodes; ++i)
        pdf += Page(static_cast<std::uint32_t>(1000 + i), static_cast<std::uint32_t>(100 + i)) + "\n";
    return pdf + kEnd;
}

// A damaged page tree per row. Each output must hold and lack the given bytes, give the listed page
// attributes to libqpdf (unchecked when empty), and carry a sound tree of the given number of pages.
struct TreeCase
{
    const char* name;
    std::string source;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::vector<std::string> attributes;
    int pages;
};

std::vector<TreeCase> TreeCases()
{
    // Gives a node font F1 through object 9, the Helvetica font that WideRoot writes.
    const std::string helvetica = " /Resources << /Font << /F1 9 0 R >> >>";
    // Where a value is missing or cut short by endobj, only that key is dropped and the node keeps
    // the rest. In the moved-root row the second catalog wins, so new root 21 lists both old roots
    // 2 and 20 and takes 20's /MediaBox, while page 3's later copy puts it under node 20.
    return {
        {"a value glued to the end of the node is left out",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] /Rotate\nendobj\n" +
             Page(3, 2) + "\n" + kEnd,
         {"/Parent 4 0 R \r\n/MediaBox [0 0 200 200] \r\n>>"},
         {"/Rotate"},
         {"- [ 0 0 200 200 ] - -"},
         1},
        {"a value cut short by the end of the text is left out",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 200 200] /Rotate 90endobj\n" +
             Page(3, 2) + "\n" + kEnd,
         {"/MediaBox [0 0 200 200] \r\n>>"},
         {"/Rotate"},
         {"- [ 0 0 200 200 ] - -"},
         1},
        {"entries behind 64 KiB of kids are kept",
         WideRoot(7000, helvetica + " /MediaBox [0 0 300 300]"),
         {"/Resources << /Font << /F1 9 0 R >> >> \r\n/MediaBox [0 0 300 300] \r\n"},
         {},
         std::vector<std::string>(7000, "/Helvetica [ 0 0 300 300 ] - -"),
         7000},
        {"a number across the 64 KiB mark is read whole",
         WideRoot(6000, " /Rotate 90 /MediaBox [0 0 300 300]", "0 /MediaBox"),
         {"/Rotate 90 \r\n"},
         {"/Rotate 9 "},
         std::vector<std::string>(6000, "- [ 0 0 300 300 ] 90 -"),
         6000},
        {"a reference across the 64 KiB mark is read whole",
         WideRoot(6000, " /Resources 12 0 R", "0 R"),
         {"/Resources 12 0 R \r\n"},
         {"/Resources 12 \r\n"},
         std::vector<std::string>(6000, "/Helvetica - - -"),
         6000},
        {"without a catalog the new root carries no entries",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>\nendobj\n" +
             Page(3, 2) + "\n9 0 obj\n<< /Type /Pages /Kids [] /Count 0 /Rotate 90 >>\nendobj\n" + kEnd,
         {Root(4, "2 0 R ", 1)},
         {"/Rotate"},
         {"- [ 0 0 200 200 ] - -"},
         1},
        {"an update that moved the root: the newest catalog names it",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>\nendobj\n" +
             Page(3, 2) + "\n" + kEnd +
             "20 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>\nendobj\n" +
             Page(3, 20) + "\n1 0 obj\n<< /Type /Catalog /Pages 20 0 R /Lang (de) >>\nendobj\n" + kEnd,
         {"/Pages 21 0 R /Lang (de) >>", "21 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ 2 0 R 20 0 R "
                                         "]\r\n/Count 1 \r\n/MediaBox [0 0 200 200] \r\n>>"},
         {"/Kids [ 3 0 R ]\r\n/Count 1 \r\n/Parent 21 0 R \r\n/Rotate"},
         {"- [ 0 0 200 200 ] - -"},
         1},
        {"a page whose /Parent names itself stands under the new root",
         "%PDF-1.4\n" + Page(3, 3) + "\n" + Page(4, 2) +
             "\n2 0 obj\n<< /Type /Pages /Kids [4 0 R] >>\nendobj\n" + kEnd,
         {Node(2, "4 0 R ", 1, 5), Root(5, "2 0 R 3 0 R ", 2), "\n" + Page(3, 3) + "\n"},
         {"3 0 obj\r\n"},
         {},
         2},
        {"a page whose /Parent names a font leaves the font alone",
         "%PDF-1.4\n" + Page(3, 5) + "\n" + Page(4, 2) +
             "\n5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n" + kEnd,
         {Node(2, "4 0 R ", 1, 6), Root(6, "2 0 R 3 0 R ", 2)},
         {"5 0 obj\r\n"},
         {},
         2},
        {"a page whose /Parent names another page",
         "%PDF-1.4\n" + Page(3, 2) + "\n" + Page(4, 3) + "\n" + kEnd,
         {Node(2, "3 0 R ", 1, 5), Root(5, "2 0 R 4 0 R ", 2)},
         {"3 0 obj\r\n"},
         {},
         2},
        {"a node that no phase writes is not listed",
         "%PDF-1.4\n2 0 obj\n<< /Type /Pages >>\nendobj\n" +
             std::string("10 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] >>\nendobj\n") + Page(3, 11) +
             "\n" + Page(4, 2) + "\n" + kEnd,
         {Node(2, "4 0 R ", 1, 12), Node(11, "3 0 R ", 1, 12), Root(12, "2 0 R 11 0 R ", 2)},
         {"10 0 R"},
         {},
         2},
        {"nodes naming each other as parent and kid",
         "%PDF-1.4\n10 0 obj\n<< /Type /Pages /Parent 11 0 R /Kids [3 0 R 11 0 R] >>\nendobj\n"
         "11 0 obj\n<< /Type /Pages /Parent 10 0 R /Kids [4 0 R 10 0 R] >>\nendobj\n" +
             Page(3, 10) + "\n" + Page(4, 11) + "\n" + kEnd,
         {Node(10, "3 0 R ", 1, 11), Node(11, "4 0 R 10 0 R ", 2, 12), Root(12, "11 0 R ", 2)},
         {},
         {},
         2},
        {"node headers sharing one endobj stay within the output limit",
         NestedNodeHeaders(1000),
         {"/Resources (fill\n101 0 obj"},
         {},
         {},
         1000},
    };
}

// Like ScanAndTreeRules, but every row must pass both the tree check and the page count, with no
// -2 escape, and stay within the output bound.
TEST(EngineOutput, WrittenPageTreesAreSound)
{
    for (const auto& row : TreeCases())
    {
        SCOPED_TRACE(row.name);
        CEngineHarness harness;
        const CRunResult run = harness.Run(row.source);
        ASSERT_TRUE(run.ok) << std::string(run.message.begin(), run.message.end());
        for (const auto& text : row.present)
            EXPECT_NE(run.output.find(text), std::string::npos) << "missing: " << text;
        for (const auto& text : row.absent)
            EXPECT_EQ(run.output.find(text), std::string::npos) << "unexpected: " << text;
        // Everything written, tree included, stays within twice the source plus 1 MiB and the tree's own
        // text without entries.
        EXPECT_LE(run.output.size(), 2 * row.source.size() + (1u << 20) + 200 * 1024);
        EXPECT_EQ(PageTreeProblem(run.output), "");
        EXPECT_EQ(QpdfPageCount(run.output), row.pages);
        // An empty attribute list leaves the libqpdf attribute check out for that row.
        if (!row.attributes.empty())
        {
            EXPECT_EQ(QpdfPageAttributes(run.output), row.attributes);
        }
    }
}
} // namespace
