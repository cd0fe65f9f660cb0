// The repairer's salvage passes on their own, and the limits they keep.
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ContentStreamScan.h"
#include "HelperTestSupport.h"
#include "InflateSalvage.h"
#include "ObjectStreamSalvage.h"
#include "PdfFixtures.h"
#include "RepairedCopyWriter.h"
#include "TextModeDamage.h"
#include "TrailerRebuild.h"

namespace fs = std::filesystem;

namespace
{

struct ScanCase
{
    const char* name;
    std::string_view content;
    // When true, operands left without their operator are dropped from the whole part. In
    // "cut_in_an_operator", "/F3 1 T" is lost, so F3 is never counted as a font because its Tf
    // never ran.
    bool brokenOff;
    std::string_view whole; // the content up to its last whole operator
    // Expected closing text, innermost first, one operator per line with a leading newline. The
    // cut "q BT" gives "\nET\nQ\n". It is empty when nothing is left open.
    std::string_view closing;
    std::set<std::string> fonts;
};

// Each case checks three results of ScanContent: where the last whole operator ends, what
// ClosingOperators returns, and which font names the stream set. "parentheses_in_strings" needs
// the escaped ")" and the ET inside the string to stay string bytes, so BT is still open.
// "operators_inside_image_data" treats Q, BT and q between ID and EI as image data. In
// "more_Q_than_q", the two leading Q operators do not cancel the later q, which still needs
// closing.
TEST(ContentStreamScan, FindsNamesAndWhatIsLeftOpen)
{
    const ScanCase cases[] = {
        {"balanced", "BT /F1 12 Tf (Hello) Tj ET", false, "BT /F1 12 Tf (Hello) Tj ET", "", {"F1"}},
        {"cut_in_a_string", "q BT /F2 9 Tf (torn str", true, "q BT /F2 9 Tf", "\nET\nQ\n", {"F2"}},
        {"cut_in_an_operator", "BT /F1 1 Tf ET\nBT /F3 1 T", true, "BT /F1 1 Tf ET\nBT", "\nET\n", {"F1"}},
        {"cut_in_an_array", "BT /F1 1 Tf [(a) 5 (b", true, "BT /F1 1 Tf", "\nET\n", {"F1"}},
        {"parentheses_in_strings",
         "BT /F1 1 Tf (a \\) ET (b) c) Tj (d) Tj",
         false,
         "BT /F1 1 Tf (a \\) ET (b) c) Tj (d) Tj",
         "\nET\n",
         {"F1"}},
        {"operators_inside_image_data",
         "q BI /W 1 /H 1 ID Q BT q EI Q",
         false,
         "q BI /W 1 /H 1 ID Q BT q EI Q",
         "",
         {}},
        {"comment", "q % Q BT\n", false, "q", "\nQ\n", {}},
        {"more_Q_than_q", "Q Q q", false, "Q Q q", "\nQ\n", {}},
    };
    for (const ScanCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ContentScan scan = ScanContent(c.content, c.brokenOff);
        // wholeEnd is an offset into content. In "comment", the "% Q BT" comment does not count,
        // so the whole part ends right after "q".
        EXPECT_EQ(c.content.substr(0, scan.wholeEnd), c.whole);
        EXPECT_EQ(ClosingOperators(scan), c.closing);
        EXPECT_EQ(scan.fonts, c.fonts);
    }
    // Besides fonts, the scan collects names drawn with Do as XObjects and names set with gs as
    // graphics states.
    const ContentScan scan = ScanContent("q /GS3 gs /Im7 Do /Fm1 Do Q", false);
    EXPECT_EQ(scan.xObjects, (std::set<std::string>{"Im7", "Fm1"}));
    EXPECT_EQ(scan.extGStates, std::set<std::string>{"GS3"});
}

// Only a file whose every line feed follows a CR, and which has enough of them, counts as
// converted. Two CR LF pairs are too few to decide. A single bare LF after ten CR LF lines clears
// the suspicion.
TEST(TextModeDamage, IsSeenOnlyWhereNoLineFeedStandsAlone)
{
    std::string converted;
    for (int line = 0; line < 10; ++line)
        converted += "line\r\n";
    const struct
    {
        const char* name;
        std::string bytes;
        bool converted;
    } cases[] = {
        {"empty", "", false},
        {"line_feeds", fixtures::ThreePagePdf(), false},
        {"every_line_feed_after_a_return", fixtures::WithLineFeedsAsCrLf(fixtures::ThreePagePdf()), true},
        {"one_line_feed_alone", converted + "\n", false},
        {"a_few_pairs", "a\r\nb\r\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksTextModeConverted(c.bytes), c.converted) << c.name;
}

using RepairPassesTest = ScratchFolderTest;

TEST_F(RepairPassesTest, RestoringLineFeedsUndoesTheConversionExactly)
{
    // An original CR LF became CR CR LF, and a CR alone stays as it was.
    const std::string original = fixtures::ManualPdf() + "\r\n\r\r\n\r";
    const fs::path restored = m_folder / "restored.pdf";
    // WriteWithLineFeedsRestored writes its result to a file. The check reads that file back and
    // compares it byte for byte with the text before conversion.
    ASSERT_TRUE(WriteWithLineFeedsRestored(fixtures::WithLineFeedsAsCrLf(original), restored));
    EXPECT_EQ(fixtures::ReadFile(restored), original);
}

// An unfiltered object stream holding `members` ("N body" pairs), with a correct header.
std::string ObjectStream(int number, const std::vector<std::pair<int, std::string>>& members)
{
    // Each header entry is "member offset", with the offset counted from the first body. For
    // {5,"(new five)"} followed by {6,"(six)"}, the header is "5 0 6 10 " and /First is 9.
    std::string header;
    std::string bodies;
    for (const auto& [member, body] : members)
    {
        header += std::to_string(member) + " " + std::to_string(bodies.size()) + " ";
        bodies += body;
    }
    // Bodies follow each other with no separator. The stream has no /Length and no /Filter.
    return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(members.size()) +
           " /First " + std::to_string(header.size()) + " >>\nstream\n" + header + bodies +
           "endstream\nendobj\n";
}

TEST(ObjectStreamSalvage, TheNewestDefinitionWinsWhenTheIndexIsLost)
{
    // Object 5 is defined in both streams, object 7 as a plain object and then in stream 2, and
    // object 6 in stream 2 and then as a plain object.
    const std::string file = "%PDF-1.5\n" + ObjectStream(1, {{5, "(old five)"}}) +
                             "7 0 obj\n(older seven)\nendobj\n" +
                             ObjectStream(2, {{5, "(new five)"}, {6, "(six)"}, {7, "(newer seven)"}}) +
                             "6 0 obj\n(newer six)\nendobj\n";
    // With the index taken as lost, members come out as plain "N 0 obj" text, and only where the
    // member is the newest definition in the file. Objects 5 and 7 come from stream 2. Object 6 is
    // left out because the plain "(newer six)" stands after the stream.
    const CutObjectStreams whole = FindCutObjectStreams(file, kDefaultInflateBudget, true);
    EXPECT_EQ(whole.objects, "5 0 obj\n(new five)\nendobj\n7 0 obj\n(newer seven)\nendobj\n");
    EXPECT_EQ(whole.count, 2);
    EXPECT_TRUE(whole.typePositions.empty()) << "whole streams keep their type";

    // While the index stands, whole streams are the readers' business.
    EXPECT_EQ(FindCutObjectStreams(file, kDefaultInflateBudget, false).count, 0);
}

TEST(TrailerRebuild, FindsWhatTheLostTrailerNamed)
{
    // A revision 4 handler builds its key from the file's /ID. Without a recoverable /ID,
    // EncryptionKeyCanBeMade must be false.
    constexpr std::string_view kEncrypt = "<< /Filter /Standard /V 4 /R 4 /O <00> /U <00> /P -4 >>";
    constexpr std::string_view kId = "[<0a0b><0c0d>]";
    struct Case
    {
        const char* name;
        std::string file;
        std::string objects; // taken from object streams
        // Object number of the catalog found, or -1 when there is none. encrypt uses the same
        // convention. When two catalogs exist, the later one wins, so "newest_catalog" expects 9.
        long long catalog;
        long long encrypt;
        std::string id;
        bool keyCanBeMade;
    };
    const Case cases[] = {
        {"catalog_only", "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n", "", 1, -1, "", true},
        {"newest_catalog", "1 0 obj\n<</Type/Catalog>>\nendobj\n9 0 obj\n<</Type /Catalog>>\nendobj\n", "", 9,
         -1, "", true},
        {"catalog_from_an_object_stream", "3 0 obj\n<< /Type /Page >>\nendobj\n",
         "4 0 obj\n<< /Type /Catalog >>\nendobj\n", 4, -1, "", true},
        {"revision_4_without_id",
         "1 0 obj\n<</Type/Catalog>>\nendobj\n5 0 obj\n" + std::string(kEncrypt) + "\nendobj\n", "", 1, 5, "",
         false},
        {"revision_4_id_in_an_old_trailer",
         "1 0 obj\n<</Type/Catalog>>\nendobj\n5 0 obj\n" + std::string(kEncrypt) +
             "\nendobj\ntrailer\n<< /Size 6 /ID " + std::string(kId) + " >>\n",
         "", 1, 5, std::string(kId), true},
        // A cross-reference stream cut in its data still names the catalog and the /ID.
        {"root_and_id_in_a_cut_xref_stream",
         "5 0 obj\n" + std::string(kEncrypt) + "\nendobj\n8 0 obj\n<< /Type /XRef /Root 2 0 R /ID " +
             std::string(kId) + " /Length 90 >>\nstream\nxx",
         "", 2, 5, std::string(kId), true},
        // An /ID in any other dictionary says nothing about the file.
        {"id_in_an_ordinary_object",
         "5 0 obj\n" + std::string(kEncrypt) + "\nendobj\n6 0 obj\n<< /ID " + std::string(kId) +
             " >>\nendobj\n",
         "", -1, 5, "", false},
        {"revision_6",
         "5 0 obj\n<< /Filter /Standard /V 5 /R 6 /O <00> /U <00> /OE <00> /UE <00> >>\nendobj\n", "", -1, 5,
         "", true},
    };
    // Objects taken from object streams are searched too, which is how
    // "catalog_from_an_object_stream" finds 4.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TrailerParts parts = FindTrailerParts(c.file, c.objects);
        EXPECT_EQ(parts.catalog, c.catalog);
        EXPECT_EQ(parts.encrypt, c.encrypt);
        EXPECT_EQ(parts.id, c.id);
        EXPECT_EQ(EncryptionKeyCanBeMade(parts), c.keyCanBeMade);
    }
    // Without a catalog, a new one with an empty page tree takes the next free numbers.
    const TrailerParts lost = FindTrailerParts("7 0 obj\n(x)\nendobj\n", "");
    // Object 7 is the highest number, so the new catalog takes 8, its page tree takes 9, and /Size
    // is 10.
    EXPECT_EQ(TrailerText(lost), "\n8 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\nendobj\n"
                                 "9 0 obj\n<< /Type /Pages /Kids [ ] /Count 0 >>\nendobj\n"
                                 "trailer\n<< /Size 10 /Root 8 0 R >>\n%%EOF\n");
}

TEST(InflateSalvage, KeepsWhatInflatesAndStopsAtTheBudget)
{
    // 1 MiB of zeros, which the damaged content stream inflates to before it breaks.
    const std::string zeros(1 << 20, '\0');
    std::string compressed;
    {
        const std::string pdf = fixtures::WithContentInflatingTo(fixtures::ThreePagePdf(), zeros.size());
        // Takes the raw data of object 6. The 7 skips "stream\n", and the data ends before
        // "\nendstream".
        const std::size_t start = pdf.find("stream\n", pdf.find("6 0 obj\n")) + 7;
        compressed = pdf.substr(start, pdf.find("\nendstream", start) - start);
    }
    // A 2 MiB budget holds all 1 MiB of zeros, so everything before the damage is kept.
    const InflatedData whole = InflateWhatIsLeft(compressed, std::size_t{2} << 20);
    EXPECT_FALSE(whole.complete); // it breaks after the zeros
    EXPECT_FALSE(whole.overBudget);
    EXPECT_EQ(whole.data, zeros);

    // Past a 4096-byte budget, nothing is returned at all, not even the first 4096 bytes.
    const InflatedData over = InflateWhatIsLeft(compressed, 4096);
    EXPECT_TRUE(over.overBudget);
    EXPECT_TRUE(over.data.empty());
}

TEST_F(RepairPassesTest, AStreamPastTheInflateBudgetFailsTheRunCleanly)
{
    struct Case
    {
        const char* name;
        std::string source;
        std::size_t budget;
        bool written;
    };
    // Content that inflates to 4 MiB. The default budget lets it through, while a 1 MiB budget
    // stops the run.
    const std::string zeros =
        fixtures::WithContentInflatingTo(fixtures::ThreePagePdf(), std::size_t{4} << 20);
    const Case cases[] = {
        {"content_within_budget", zeros, kDefaultInflateBudget, true},
        {"content_past_budget", zeros, std::size_t{1} << 20, false},
        {"object_stream_within_budget", fixtures::ManualPdfCutInObjectStream(), kDefaultInflateBudget, true},
        {"object_stream_past_budget", fixtures::ManualPdfCutInObjectStream(), 1024, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write("input.pdf", c.source);
        const RepairedCopyReport report =
            WriteRepairedCopy({input, m_folder / "copy.pdf"}, {.inflateBudget = c.budget});
        EXPECT_EQ(report.outcome.written, c.written);
        if (!c.written)
        {
            // rfind with position 0 matches only at the start, so this checks that the reason
            // begins with the prefix.
            EXPECT_EQ(report.outcome.reason.rfind("a stream inflates past", 0), 0u) << report.outcome.reason;
        }
        // A failed run must leave only the input: no copy and no stray files in the scratch
        // folder.
        const std::set<std::string> left =
            c.written ? std::set<std::string>{"input.pdf", "copy.pdf"} : std::set<std::string>{"input.pdf"};
        EXPECT_EQ(Entries(), left);
        // Clears the copy so the next case starts from an empty output. Removing a path that is
        // absent does not throw.
        fs::remove(m_folder / "copy.pdf");
    }
}

TEST_F(RepairPassesTest, ContentsEntriesLostWithTheDamageAreDropped)
{
    // Once ended the run with an uncaught libqpdf error: no copy at all.
    const fs::path input =
        Write("input.pdf",
              fixtures::WithTrailerCutOff(fixtures::WithDanglingContentsEntry(fixtures::ThreePagePdf())));
    const RepairedCopyReport report = WriteRepairedCopy({input, m_folder / "copy.pdf"});
    ASSERT_TRUE(report.outcome.written) << report.outcome.reason;
    // 3 means libqpdf read the copy with no warning and decoded every page's content. The
    // /Contents entry that named a missing object must therefore be gone from the copy.
    EXPECT_EQ(fixtures::StrictPageCount(m_folder / "copy.pdf"), 3);
}

TEST_F(RepairPassesTest, ProgressCountsThePagesOfEveryCopyCompared)
{
    struct Case
    {
        const char* name;
        std::string source;
        int total;
    };
    // A text-mode file is compared in two readings, each of ManualPdf's 6 pages, so progress
    // counts 12.
    const Case cases[] = {
        {"one_reading", fixtures::ManualPdf(), 6},
        {"text_mode_two_readings", fixtures::WithLineFeedsAsCrLf(fixtures::ManualPdf()), 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write("input.pdf", c.source);
        std::ostringstream progress;
        ASSERT_TRUE(WriteRepairedCopy({input, m_folder / "copy.pdf"}, {}, &progress).outcome.written);
        std::string expected;
        // One line per page, numbered straight across both readings: "page 7 of 12" is the first
        // page of the second reading.
        for (int page = 1; page <= c.total; ++page)
            expected += "page " + std::to_string(page) + " of " + std::to_string(c.total) + "\n";
        EXPECT_EQ(progress.str(), expected);
    }
}

} // namespace
