#include "RepairResult.h"
#include "BatchFixtures.h"
#include "Inspector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fs = std::filesystem;

namespace
{

Candidate Measured(CandidateRoute route, int pages, int clean, std::int64_t chars, bool opens = true,
                   int warnings = 0)
{
    Candidate c;
    c.route = route;
    c.file = std::string("/out/F.pdf/") + RouteName(route) + ".pdf";
    c.inspection = InspectionState::Measured;
    c.measures = {pages, clean, chars, IsImageRoute(route), opens, warnings};
    return c;
}

Candidate Unreadable(CandidateRoute route)
{
    Candidate c;
    c.route = route;
    c.file = std::string("/out/F.pdf/") + RouteName(route) + ".pdf";
    c.inspection = InspectionState::Unreadable;
    return c;
}

using R = CandidateRoute;

struct RankingCase
{
    const char* name;
    std::vector<Candidate> candidates;
    std::optional<CandidateRoute> recommended;
};

TEST(CandidateRanking, RecommendsByCleanPagesTextRecoveryWarningsThenRoute)
{
    const RankingCase cases[] = {
        {"more clean pages win over more text",
         {Measured(R::Engine, 4, 2, 9000), Measured(R::Repaired, 4, 3, 10)},
         R::Repaired},
        {"equal clean pages: more text",
         {Measured(R::Engine, 4, 4, 100), Measured(R::Repaired, 4, 4, 101)},
         R::Repaired},
        {"then opening without recovery",
         {Measured(R::Engine, 4, 4, 100, false), Measured(R::Repaired2, 4, 4, 100, true)},
         R::Repaired2},
        {"then fewer warnings",
         {Measured(R::Engine, 4, 4, 100, true, 3), Measured(R::Repaired, 4, 4, 100, true, 1)},
         R::Repaired},
        {"all equal: the engine's output",
         {Measured(R::Repaired, 4, 4, 100), Measured(R::Engine, 4, 4, 100)},
         R::Engine},
        {"all equal without the engine: text before image",
         {Measured(R::Image, 4, 4, 0, true), Measured(R::Repaired, 4, 4, 0, true)},
         R::Repaired},
        {"an image rebuild with more clean pages than every text candidate",
         {Measured(R::Engine, 5, 2, 500), Measured(R::Image, 5, 5, 0), Measured(R::Repaired, 5, 3, 400)},
         R::Image},
        {"an image rebuild only as good as a text candidate is not recommended, even with fewer warnings",
         {Measured(R::Engine, 5, 3, 0, false, 9), Measured(R::Image, 5, 3, 0, true, 0)},
         R::Engine},
        {"an image rebuild when no text candidate was readable",
         {Unreadable(R::Engine), Measured(R::Image2, 2, 1, 0)},
         R::Image2},
        {"unreadable candidates never", {Unreadable(R::Engine), Unreadable(R::Repaired)}, std::nullopt},
        {"nothing clean anywhere",
         {Measured(R::Engine, 3, 0, 50), Measured(R::Repaired, 0, 0, 0)},
         std::nullopt},
        {"no candidates", {}, std::nullopt},
    };
    for (const RankingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FileResult result;
        result.measured = true;
        result.engineSucceeded = true;
        result.candidates = c.candidates;
        DecideVerdict(result, false);
        ASSERT_EQ(result.recommended.has_value(), c.recommended.has_value());
        if (c.recommended)
        {
            EXPECT_STREQ(RouteName(result.Recommended()->route), RouteName(*c.recommended));
        }
        EXPECT_EQ(result.verdict, c.recommended ? FileVerdict::Repaired : FileVerdict::Failed);
    }
}

TEST(CandidateRanking, DuplicatesAreNeverRecommended)
{
    FileResult result;
    result.measured = true;
    result.candidates = {Measured(R::Engine, 2, 1, 0), Measured(R::Repaired, 2, 2, 10)};
    result.candidates[1].sameAs = L"F.pdf";
    DecideVerdict(result, false);
    EXPECT_EQ(result.recommended, 0u);
}

struct VerdictCase
{
    const char* name;
    bool measured;
    bool engineSucceeded;
    std::wstring engineMessage;
    std::vector<Candidate> candidates;
    bool stopped;
    FileVerdict verdict;
    std::wstring messageKey;
};

TEST(FileVerdict, FollowsTheRecommendedCandidate)
{
    const VerdictCase cases[] = {
        {"engine failed, repairer good",
         true,
         false,
         L"No data found",
         {Measured(R::Repaired, 2, 2, 10)},
         false,
         FileVerdict::Repaired,
         L"Done"},
        {"engine claimed success, nothing readable",
         true,
         true,
         L"",
         {Measured(R::Engine, 2, 0, 0)},
         false,
         FileVerdict::Failed,
         L"No readable pages could be recovered"},
        {"engine failed, nothing readable",
         true,
         false,
         L"Unable to open source file",
         {},
         false,
         FileVerdict::Failed,
         L"Unable to open source file"},
        {"engine failed without a word",
         true,
         false,
         L"",
         {Unreadable(R::Engine)},
         false,
         FileVerdict::Failed,
         L"Fail"},
        {"stopped before anything was judged", true, false, L"", {}, true, FileVerdict::Stopped, L"Stopped"},
        {"no inspector: the engine's word",
         false,
         true,
         L"",
         {Unreadable(R::Engine)},
         false,
         FileVerdict::Repaired,
         L"Done"},
        {"no inspector, engine failed",
         false,
         false,
         L"No data found",
         {},
         false,
         FileVerdict::Failed,
         L"No data found"},
    };
    for (const VerdictCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FileResult result;
        result.measured = c.measured;
        result.engineSucceeded = c.engineSucceeded;
        result.engineMessage = c.engineMessage;
        result.candidates = c.candidates;
        DecideVerdict(result, c.stopped);
        EXPECT_EQ(result.verdict, c.verdict);
        EXPECT_EQ(result.messageKey, c.messageKey);
    }
}

struct LineCase
{
    const char* line;
    bool valid;
};

TEST(Inspector, TakesOnlyACompleteWellTypedAnswer)
{
    const LineCase cases[] = {
        {R"({"pages":3,"clean_pages":2,"text_chars":120,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":1,"messages":["x"]})",
         true},
        {R"({"pages":3,"clean_pages":2,"text_chars":120,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":1})",
         false}, // messages missing
        {R"({"pages":"3","clean_pages":2,"text_chars":1,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":0,"messages":[]})",
         false},
        {R"({"pages":3,"clean_pages":4,"text_chars":1,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":0,"messages":[]})",
         false}, // more clean pages than pages
        {R"({"pages":-1,"clean_pages":0,"text_chars":1,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":0,"messages":[]})",
         false},
        {R"({"pages":2.5,"clean_pages":0,"text_chars":1,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":0,"messages":[]})",
         false},
        {R"({"pages":2,"clean_pages":0,"text_chars":1,"image_only":0,"opens_without_recovery":true,)"
         R"("warnings":0,"messages":[]})",
         false},
        {"[1,2,3]", false},
        {"", false},
        {"pages 3", false},
    };
    for (const LineCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::optional<CandidateMeasures> measures = ParseInspectorLine(c.line);
        EXPECT_EQ(measures.has_value(), c.valid);
    }
    const CandidateMeasures m = *ParseInspectorLine(cases[0].line);
    EXPECT_EQ(m.pages, 3);
    EXPECT_EQ(m.cleanPages, 2);
    EXPECT_EQ(m.textChars, 120);
    EXPECT_FALSE(m.imageOnly);
    EXPECT_TRUE(m.opensWithoutRecovery);
    EXPECT_EQ(m.warnings, 1);
}

TEST(RepairReport, IsWrittenWholeWithEveryCandidate)
{
    CTestFolder folder;
    FileResult result;
    result.source = "/docs/Invoice \"2024\".pdf";
    result.sourceBytes = 1234;
    result.sourceSha256 = std::string(64, 'a');
    result.outputFolder = folder.Make("out");
    result.measured = true;
    result.engineMessage = L"No data found";
    result.candidates = {Unreadable(R::Engine), Measured(R::Repaired, 2, 2, 40), Measured(R::Image, 2, 2, 0)};
    result.candidates[2].sameAs = L"x.pdf";
    result.candidates[1].file = result.outputFolder / "Invoice.pdf_Rep1.pdf";
    result.candidates[1].bytes = 99;
    DecideVerdict(result, false);
    ASSERT_TRUE(WriteRepairReport(result));
    // Written again over the first: still one file, no temporary left.
    ASSERT_TRUE(WriteRepairReport(result));
    EXPECT_EQ(ListFolderFiles(result.outputFolder), std::vector<std::wstring>{L"repair-report.json"});

    const QJsonObject report =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(ReadFile(result.outputFolder / "repair-report.json")))
            .object();
    EXPECT_EQ(report["source"].toString(), QString("/docs/Invoice \"2024\".pdf"));
    EXPECT_EQ(report["source_bytes"].toInt(), 1234);
    EXPECT_EQ(report["source_sha256"].toString().size(), 64);
    EXPECT_EQ(report["verdict"].toString(), QString("repaired"));
    EXPECT_EQ(report["recommended"].toString(), QString("Invoice.pdf_Rep1.pdf"));
    EXPECT_EQ(report["engine_message"].toString(), QString("No data found"));
    const QJsonArray candidates = report["candidates"].toArray();
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates[0].toObject()["route"].toString(), QString("engine"));
    EXPECT_TRUE(candidates[0].toObject()["clean_pages"].isNull());
    const QJsonObject repaired = candidates[1].toObject();
    EXPECT_EQ(repaired["route"].toString(), QString("repaired"));
    EXPECT_EQ(repaired["bytes"].toInt(), 99);
    EXPECT_EQ(repaired["pages"].toInt(), 2);
    EXPECT_EQ(repaired["clean_pages"].toInt(), 2);
    EXPECT_EQ(repaired["text_chars"].toInt(), 40);
    EXPECT_FALSE(repaired["image_only"].toBool());
    EXPECT_TRUE(repaired["opens_without_recovery"].toBool());
    EXPECT_EQ(repaired["warnings"].toInt(), 0);
    EXPECT_EQ(candidates[2].toObject()["same_as"].toString(), QString("x.pdf"));

    // A folder that is gone takes no report and says so.
    result.outputFolder = folder.Root() / "missing";
    EXPECT_FALSE(WriteRepairReport(result));
}

TEST(RepairResultText, ToolTipAndCompletionText)
{
    FileResult result;
    result.measured = true;
    result.engineMessage = L"No data found";
    result.candidates = {Measured(R::Engine, 3, 0, 0), Measured(R::Repaired, 3, 3, 1200),
                         Measured(R::Repaired2, 3, 3, 1200)};
    result.candidates[2].sameAs = L"repaired.pdf";
    result.warnings = {"the page-image helper crashed"};
    DecideVerdict(result, false);
    EXPECT_EQ(ResultToolTip(result),
              L"engine.pdf: 0 clean of 3 pages, 0 characters of text\n"
              L"repaired.pdf: 3 clean of 3 pages, 1200 characters of text (recommended)\n"
              L"repaired2.pdf: 3 clean of 3 pages, 1200 characters of text same as repaired.pdf\n"
              L"No data found\n"
              L"the page-image helper crashed");

    EXPECT_EQ(CompletionText(2, 2),
              L"File repair process is completed. Repaired file(s) have been saved to the "
              L"following location:");
    EXPECT_EQ(CompletionText(1, 3),
              L"File repair process is completed. 1 of 3 file(s) were repaired; the others "
              L"could not be. The results have been saved to the following location:");
    EXPECT_EQ(CompletionText(0, 2),
              L"File repair process is completed. None of the file(s) could be repaired. The "
              L"results have been saved to the following location:");
}

} // namespace

// The report's SHA-256 and the faster fingerprint that tells a run's page images apart: known values,
// equal for equal bytes, different for one byte changed, empty for a file that is not there; a FIFO is
// not waited on.
TEST(FileDigests, Sha256AndFingerprint)
{
    CTestFolder folder;
    const std::filesystem::path abc = folder.Root() / "abc";
    const std::filesystem::path same = folder.Root() / "same";
    const std::filesystem::path other = folder.Root() / "other";
    const std::filesystem::path fifo = folder.Root() / "fifo";
    WriteFile(abc, "abc");
    WriteFile(same, "abc");
    WriteFile(other, "abd");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const FileDigest digest = DigestFile(abc);
    EXPECT_EQ(digest.bytes, 3u);
    EXPECT_EQ(digest.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(FingerprintFile(abc), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    EXPECT_EQ(FingerprintFile(same), FingerprintFile(abc));
    EXPECT_NE(FingerprintFile(other), FingerprintFile(abc));
    EXPECT_TRUE(FingerprintFile(folder.Root() / "missing").empty());
    EXPECT_TRUE(DigestFile(folder.Root() / "missing").sha256.empty());
    EXPECT_NE(FingerprintFile(fifo), FingerprintFile(abc)); // returns at once: nobody writes to it
}
