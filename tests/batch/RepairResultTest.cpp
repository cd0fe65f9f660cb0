/*
 * Tests how a repair run judges its output files, with hand-built FileResult values passed through
 * DecideVerdict. The checks cover which candidate is recommended, the file's verdict, its message
 * key and its warnings. It also tests the parser for the inspector's one-line JSON answer, the
 * JSON repair report and the user-facing texts in three languages. The helpers Measured, Unclean,
 * WithForms and Unreadable build candidates, and each test must call DecideVerdict before reading
 * recommended, verdict, messageKey or warnings. Text checks switch the process text table through
 * a CLanguage that must stay alive for the call being checked. The final test covers the SHA-256
 * digest and the fingerprint of files.
 */
#include "RepairResult.h"
#include "BatchFixtures.h"
#include "CandidateInspection.h"
#include "TextTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fs = std::filesystem;

namespace
{

// A measured candidate whose readable pages are all clean; `readable` of `pages` examined.
Candidate Measured(CandidateRoute route, int pages, int readable, std::int64_t chars, bool opens = true,
                   int warnings = 0)
{
    Candidate c;
    c.route = route;
    // The file name is the route's name under a fixed folder, so texts built from it read as
    // "engine.pdf …" or "repaired.pdf …", as the tooltip and note tests expect.
    c.file = std::string("/out/F.pdf/") + RouteName(route) + ".pdf";
    c.inspection = InspectionState::Measured;
    c.measures.pages = pages;
    c.measures.readablePages = readable;
    // Every readable page starts out clean; Unclean lowers the count afterwards to test the
    // clean-page criterion on its own.
    c.measures.cleanPages = readable;
    // Examined equals pages, so no page counts as left unexamined; the inspection-limit case
    // overrides this after the call.
    c.measures.examinedPages = pages;
    c.measures.textChars = chars;
    // The image-only flag follows the route, so an image route is ranked as an image rebuild
    // without the caller setting it.
    c.measures.imageOnly = IsImageRoute(route);
    c.measures.opensWithoutRecovery = opens;
    c.measures.warnings = warnings;
    return c;
}

// Marks the candidate as having kept form fields; among candidates with equal pages this wins even
// over more text, as the ranking table shows.
Candidate WithForms(Candidate c)
{
    c.measures.hasFormFields = true;
    return c;
}

// Readable pages of which only `clean` had nothing at all to report.
Candidate Unclean(Candidate c, int clean)
{
    // Takes the candidate by value so it wraps Measured directly, e.g.
    // Unclean(Measured(R::Repaired, 4, 4, 100), 0) gives 4 readable pages of which none is clean.
    c.measures.cleanPages = clean;
    return c;
}

// The process's texts in one of the three languages for the length of a test.
class CLanguage
{
public:
    // The English list is set before the requested language is loaded, so each CLanguage starts
    // from the same English table whichever language an earlier case left.
    explicit CLanguage(const wchar_t* language)
    {
        ProcessTextTable().m_englishTexts = EnglishTextList();
        ProcessTextTable().LoadLanguageTexts(language);
    }
    // Restoring English on destruction keeps a language from leaking into later cases or tests run
    // in the same process.
    ~CLanguage() { ProcessTextTable().LoadLanguageTexts(L"English"); }
};

// Inspection failed, so no measures are filled in: such a candidate has no readable pages and the
// ranking never recommends it.
Candidate Unreadable(CandidateRoute route)
{
    Candidate c;
    c.route = route;
    c.file = std::string("/out/F.pdf/") + RouteName(route) + ".pdf";
    c.inspection = InspectionState::Unreadable;
    return c;
}

using R = CandidateRoute;

// One ranking row: a name for the trace, the candidates in order and the route expected, or
// nullopt when nothing should be recommended.
struct RankingCase
{
    const char* name;
    std::vector<Candidate> candidates;
    std::optional<CandidateRoute> recommended;
};

TEST(CandidateRanking, RecommendsByReadablePagesTextRecoveryWarningsThenRoute)
{
    // The rows fix the order of criteria: readable pages, then clean pages, kept form fields,
    // text, opening without recovery, fewer warnings, then the route (engine first, text before
    // image). An image rebuild or best-pages file must have strictly more readable pages than
    // every other candidate to win.
    const RankingCase cases[] = {
        {"more readable pages win over more text",
         {Measured(R::Engine, 4, 2, 9000), Measured(R::Repaired, 4, 3, 10)},
         R::Repaired},
        {"readable pages before clean ones",
         {Measured(R::Engine, 4, 3, 100), Unclean(Measured(R::Repaired, 4, 4, 100), 0)},
         R::Repaired},
        {"equal readable pages: more clean pages",
         {Unclean(Measured(R::Engine, 4, 4, 100), 2), Unclean(Measured(R::Repaired, 4, 4, 10), 3)},
         R::Repaired},
        {"equal pages: the candidate that kept the form fields, even with less text",
         {Measured(R::Engine, 2, 2, 900), WithForms(Measured(R::Repaired, 2, 2, 300))},
         R::Repaired},
        {"an image rebuild with as many readable pages loses to the text candidate (flattened form)",
         {WithForms(Unclean(Measured(R::Repaired, 11, 11, 40), 0)), Measured(R::Image, 11, 11, 0)},
         R::Repaired},
        {"a best-pages file only with more readable pages than every other candidate",
         {Measured(R::Repaired, 10, 9, 900), Measured(R::Image, 10, 10, 0), Measured(R::Best, 10, 10, 950)},
         std::nullopt},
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
        {"nothing readable anywhere",
         {Measured(R::Engine, 3, 0, 50), Measured(R::Repaired, 0, 0, 0)},
         std::nullopt},
        {"no candidates", {}, std::nullopt},
    };
    // The best-pages row has no single expected route: it is checked on its own below.
    for (const RankingCase& c : cases)
    {
        // SCOPED_TRACE tags any failure with the row's name, since every row runs through the same
        // assertions.
        SCOPED_TRACE(c.name);
        FileResult result;
        result.measured = true;
        result.engineSucceeded = true;
        result.candidates = c.candidates;
        // The second argument is the stop flag; false here, so only the candidates decide the
        // verdict.
        DecideVerdict(result, false);
        // The best-pages row is checked twice. First, best ties image at 10 readable pages, so
        // image wins over repaired's 9. Then best has 10 against image's 8 and repaired's 9, so
        // best is recommended.
        if (std::string_view(c.name).starts_with("a best-pages file"))
        {
            EXPECT_STREQ(RouteName(result.Recommended()->route), "image"); // 10 is not more than 10
            // Index 2 is the best-pages candidate and index 1 the image rebuild, following the
            // order of the row's list.
            result.candidates[2].measures.readablePages = 10;
            result.candidates[1].measures.readablePages = 8;
            DecideVerdict(result, false);
            EXPECT_STREQ(RouteName(result.Recommended()->route), "best");
            continue;
        }
        // ASSERT rather than EXPECT, so Recommended() is never dereferenced when the result has no
        // recommendation.
        ASSERT_EQ(result.recommended.has_value(), c.recommended.has_value());
        if (c.recommended)
        {
            EXPECT_STREQ(RouteName(result.Recommended()->route), RouteName(*c.recommended));
        }
        // Failed without a recommendation, Repaired when the recommended candidate has every page
        // readable, else Partial. For example, the Image2 row has 1 of 2 pages readable, so it
        // ends Partial.
        EXPECT_EQ(result.verdict, !c.recommended                                         ? FileVerdict::Failed
                                  : result.Recommended()->measures.EveryPageReadable() ? FileVerdict::Repaired
                                                                                       : FileVerdict::Partial);
    }
}

// The repaired candidate has more readable pages (2 against 1), but its sameAs mark makes it a
// duplicate, so the engine's candidate at index 0 is recommended.
TEST(CandidateRanking, DuplicatesAreNeverRecommended)
{
    FileResult result;
    result.measured = true;
    result.candidates = {Measured(R::Engine, 2, 1, 0), Measured(R::Repaired, 2, 2, 10)};
    result.candidates[1].sameAs = L"F.pdf";
    DecideVerdict(result, false);
    EXPECT_EQ(result.recommended, 0u);
}

// One verdict row: inputs for FileResult and DecideVerdict, then the verdict and the English
// message key expected.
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

// Message keys follow a rule. When nothing was made, the engine's own message is used, or "Fail"
// if it had none. When candidates exist but none is readable, the key is "No readable pages could
// be recovered". Without the inspector (measured false), the engine's success alone decides.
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
        {"some pages readable",
         true,
         true,
         L"",
         {Measured(R::Engine, 4, 3, 10)},
         false,
         FileVerdict::Partial,
         L"Partly repaired"},
        {"every page readable, but another candidate has more pages",
         true,
         true,
         L"",
         {Measured(R::Engine, 3, 3, 10), Measured(R::Image, 5, 2, 0)},
         false,
         FileVerdict::Partial,
         L"Partly repaired"},
        {"stopped with a candidate made: it stays linked",
         true,
         true,
         L"",
         {Measured(R::Engine, 3, 3, 10)},
         true,
         FileVerdict::Stopped,
         L"Stopped"},
        {"engine failed, nothing readable",
         true,
         false,
         L"Unable to open source file",
         {},
         false,
         FileVerdict::Failed,
         L"Unable to open source file"},
        {"engine failed without a word, nothing made", true, false, L"", {}, false, FileVerdict::Failed, L"Fail"},
        {"engine failed without a word",
         true,
         false,
         L"",
         {Unreadable(R::Engine)},
         false,
         FileVerdict::Failed,
         L"No readable pages could be recovered"},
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
    // Each row starts from a fresh FileResult, so nothing carries over between cases.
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
        // A stop with a candidate already made keeps its recommendation, so the row can still link
        // to it.
        if (std::string_view(c.name).starts_with("stopped with"))
        {
            EXPECT_TRUE(result.Recommended() != nullptr);
        }
    }
}

// The source is the baseline: a candidate with fewer pages than it shows is never a whole repair, and
// a source that needs no repair says so and gets the candidate closest to it.
TEST(FileVerdict, TakesTheSourceAsBaseline)
{
    // The source shows 6 pages and the only candidate has 4, all readable. The candidate is whole
    // in itself, but the verdict is Partial and a FewerPages note gives both counts.
    FileResult result;
    result.measured = true;
    result.engineSucceeded = true;
    result.sourceInspection = InspectionState::Measured;
    // Only the measures are borrowed from Measured; the route plays no part in the source
    // baseline.
    result.sourceMeasures = Measured(R::Repaired, 6, 6, 500).measures;
    result.candidates = {Measured(R::Engine, 4, 4, 400)};
    DecideVerdict(result, false);
    EXPECT_EQ(result.verdict, FileVerdict::Partial);
    ASSERT_TRUE(result.HasWarning(NoteCode::FewerPages));
    EXPECT_EQ(NoteText(result.warnings[0]), L"engine.pdf holds 4 pages of 6");

    result.warnings.clear();
    // Intact source with form fields: repaired is picked though engine has five more clean pages
    // and more text, because only repaired kept the forms the source has. No warnings are raised,
    // and the message is "No damage found".
    result.sourceIntact = true;
    result.sourceMeasures.hasFormFields = true;
    result.candidates = {Measured(R::Engine, 6, 6, 520), WithForms(Unclean(Measured(R::Repaired, 6, 6, 500), 1)),
                         Measured(R::Image, 6, 6, 0)};
    DecideVerdict(result, false);
    EXPECT_EQ(result.verdict, FileVerdict::Repaired);
    EXPECT_STREQ(RouteName(result.Recommended()->route), "repaired");
    EXPECT_EQ(result.messageKey, L"No damage found");
    EXPECT_TRUE(result.warnings.empty());

    // Pages a budget left unexamined count neither way, and the limit is said.
    result = {};
    result.measured = true;
    result.candidates = {Measured(R::Repaired, 3000, 2000, 10)};
    // 3000 pages of which 2000 were examined and all of them readable. The 1000 unexamined pages
    // count as neither readable nor lost, so the verdict is Repaired, with a note giving 3000 −
    // 2000 = 1000.
    result.candidates[0].measures.examinedPages = 2000;
    DecideVerdict(result, false);
    EXPECT_EQ(result.verdict, FileVerdict::Repaired);
    ASSERT_TRUE(result.HasWarning(NoteCode::InspectionLimit));
    EXPECT_EQ(NoteText(result.warnings[0]), L"repaired.pdf: 1000 pages were not examined (time or page limit)");
}

// One inspector line and whether ParseInspectorLine must accept it.
struct LineCase
{
    const char* line;
    bool valid;
};

// Required keys are pages, clean_pages, text_chars, image_only, opens_without_recovery, warnings
// and messages. Types must match exactly: no string, fraction or negative count, and no 0 in place
// of a bool. Clean pages may not exceed pages. The reader keys, when present, need readable ≥
// clean and readable + lost ≤ examined. A JSON array, an empty line and plain text are refused.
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
        {R"({"pages":3,"clean_pages":1,"text_chars":1,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":0,"messages":[],"readable_pages":3,"lost_pages":0,"examined_pages":3,)"
         R"("page_states":"crb","limit":"","has_form_fields":true})",
         true},
        {R"({"pages":3,"clean_pages":2,"text_chars":1,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":0,"messages":[],"readable_pages":1,"lost_pages":0,"examined_pages":3})",
         false}, // fewer readable than clean pages
        {R"({"pages":3,"clean_pages":1,"text_chars":1,"image_only":false,"opens_without_recovery":true,)"
         R"("warnings":0,"messages":[],"readable_pages":2,"lost_pages":2,"examined_pages":3})",
         false}, // more readable and lost pages than were examined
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
    // cases[0] is the first, valid row; without the reader keys the parser fills them in itself.
    const CandidateMeasures m = *ParseInspectorLine(cases[0].line);
    EXPECT_EQ(m.pages, 3);
    EXPECT_EQ(m.cleanPages, 2);
    EXPECT_EQ(m.textChars, 120);
    EXPECT_FALSE(m.imageOnly);
    EXPECT_TRUE(m.opensWithoutRecovery);
    EXPECT_EQ(m.warnings, 1);
    // Without readable_pages the parser takes clean pages as readable (2 here), and without
    // examined_pages it takes all pages (3).
    EXPECT_EQ(m.readablePages, 2); // an inspector that knows only clean pages
    EXPECT_EQ(m.examinedPages, 3);
    // cases[7] is the row that carries the reader keys, page states and form fields.
    const CandidateMeasures reader = *ParseInspectorLine(cases[7].line);
    EXPECT_EQ(reader.readablePages, 3);
    EXPECT_EQ(reader.pageStates, "crb");
    EXPECT_TRUE(reader.hasFormFields);
    EXPECT_TRUE(reader.pageObjects.empty()); // an inspector that does not name them

    // Page objects are kept only as one whole number a page state; else they are unknown.
    struct ObjectsCase
    {
        const char* objects;
        std::vector<std::uint32_t> kept;
    };
    // With page_states "crb" the array must hold exactly 3 non-negative whole numbers within the
    // signed 32-bit range. Two or four entries, a negative, a fraction, a quoted number, a
    // too-large value or a string all leave the list empty.
    const ObjectsCase objectCases[] = {
        {"[7,5,0]", {7, 5, 0}}, {"[7,5]", {}},       {"[7,5,9,11]", {}},       {"[7,-5,9]", {}},
        {"[7,5.5,9]", {}},      {"[7,\"5\",9]", {}}, {"[7,5,2147483648]", {}}, {"\"7,5,9\"", {}},
    };
    for (const ObjectsCase& c : objectCases)
    {
        SCOPED_TRACE(c.objects);
        const std::string line =
            std::string(R"({"pages":3,"clean_pages":1,"text_chars":1,"image_only":false,)") +
            R"("opens_without_recovery":true,"warnings":0,"messages":[],"readable_pages":3,)" +
            R"("lost_pages":0,"examined_pages":3,"page_states":"crb","page_objects":)" + c.objects + "}";
        const std::optional<CandidateMeasures> measures = ParseInspectorLine(line);
        // An unusable page_objects never refuses the whole line; only that field is dropped.
        ASSERT_TRUE(measures.has_value());
        EXPECT_EQ(measures->pageObjects, c.kept);
    }
}

TEST(RepairReport, IsWrittenWholeWithEveryCandidate)
{
    CTestFolder folder;
    FileResult result;
    // Quotes in the source name check that the report escapes them and keeps the name readable,
    // without a _b64 copy.
    result.source = "/docs/Invoice \"2024\".pdf";
    result.sourceBytes = 1234;
    result.sourceSha256 = std::string(64, 'a');
    result.outputFolder = folder.Make("out");
    result.measured = true;
    result.finished = true;
    result.engineMessage = L"No data found";
    result.candidates = {Unreadable(R::Engine), Measured(R::Repaired, 2, 2, 40), Measured(R::Image, 2, 2, 0)};
    // A duplicate keeps its entry in the report but is marked as not written, with the file it
    // matches.
    result.candidates[2].sameAs = L"x.pdf";
    // Only this candidate's file lies in the output folder; the recommended field gives its name
    // without the folder.
    result.candidates[1].file = result.outputFolder / "Invoice.pdf_Rep1.pdf";
    result.candidates[1].bytes = 99;
    // A note holds a code, a subject, two numbers used by some texts, and the helper's own words
    // as detail.
    result.warnings = {{NoteCode::HelperTimeout, L"The page-image helper", 0, 0, "gave up at page 7"}};
    // The engine is unreadable and the image rebuild is a duplicate, so repaired (2 of 2 pages
    // readable) is recommended and the verdict is "repaired".
    DecideVerdict(result, false);
    ASSERT_TRUE(WriteRepairReport(result));
    // Written again over the first: still one file, no temporary left.
    ASSERT_TRUE(WriteRepairReport(result));
    // The candidate files are never created here, so the report is the only file and no temporary
    // name is left behind.
    EXPECT_EQ(ListFolderFiles(result.outputFolder), std::vector<std::filesystem::path>{"repair-report.json"});

    const QJsonObject report =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(ReadFile(result.outputFolder / "repair-report.json")))
            .object();
    EXPECT_EQ(report["source"].toString(), QString("/docs/Invoice \"2024\".pdf"));
    EXPECT_FALSE(report.contains("source_b64"));
    EXPECT_EQ(report["source_bytes"].toInt(), 1234);
    EXPECT_EQ(report["source_sha256"].toString().size(), 64);
    EXPECT_EQ(report["verdict"].toString(), QString("repaired"));
    EXPECT_TRUE(report["finished"].toBool());
    EXPECT_TRUE(report["failure"].isNull());
    EXPECT_EQ(report["recommended"].toString(), QString("Invoice.pdf_Rep1.pdf"));
    EXPECT_EQ(report["engine_message"].toString(), QString("No data found"));
    const QJsonArray candidates = report["candidates"].toArray();
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates[0].toObject()["route"].toString(), QString("engine"));
    // An unreadable candidate reports null measures rather than zeros.
    EXPECT_TRUE(candidates[0].toObject()["readable_pages"].isNull());
    const QJsonObject repaired = candidates[1].toObject();
    EXPECT_EQ(repaired["route"].toString(), QString("repaired"));
    EXPECT_TRUE(repaired["written"].toBool());
    EXPECT_EQ(repaired["bytes"].toInt(), 99);
    EXPECT_EQ(repaired["pages"].toInt(), 2);
    EXPECT_EQ(repaired["readable_pages"].toInt(), 2);
    EXPECT_EQ(repaired["clean_pages"].toInt(), 2);
    // not_examined is pages minus examined pages, 2 − 2 = 0 here.
    EXPECT_EQ(repaired["not_examined"].toInt(), 0);
    EXPECT_EQ(repaired["text_chars"].toInt(), 40);
    EXPECT_FALSE(repaired["image_only"].toBool());
    EXPECT_TRUE(repaired["opens_without_recovery"].toBool());
    EXPECT_EQ(repaired["warnings"].toInt(), 0);
    // A duplicate is listed as not written, never as a file of the folder.
    const QJsonObject duplicate = candidates[2].toObject();
    EXPECT_FALSE(duplicate["written"].toBool());
    EXPECT_EQ(duplicate["reason"].toString(), QString("same-as"));
    EXPECT_EQ(duplicate["same_as"].toString(), QString("x.pdf"));
    // Warnings carry a code for scripts, a text for people and the helper's words apart.
    const QJsonObject warning = report["warnings"].toArray()[0].toObject();
    EXPECT_EQ(warning["code"].toString(), QString("helper-timeout"));
    // The text joins the subject with the code's own wording; the helper's raw words go only into
    // detail.
    EXPECT_EQ(warning["text"].toString(), QString("The page-image helper ran out of time"));
    EXPECT_EQ(warning["detail"].toString(), QString("gave up at page 7"));

    // A folder that is gone takes no report and says so.
    result.outputFolder = folder.Root() / "missing";
    // The write fails and returns false instead of creating the missing folder.
    EXPECT_FALSE(WriteRepairReport(result));
}

// Names are bytes: one that is not UTF-8 is kept exactly beside its readable form.
TEST(RepairReport, KeepsNamesThatAreNotUtf8)
{
    FileResult result;
    // A lone 0xE9 byte is not valid UTF-8, and the newline checks that control characters survive
    // too.
    result.source = std::string("/in/caf\xe9\n.pdf");
    result.outputFolder = std::string("/out/(1)caf\xe9");
    result.measured = true;
    result.candidates = {Measured(R::Engine, 1, 1, 5)};
    result.candidates[0].file = std::string("/out/(1)caf\xe9/caf\xe9.pdf");
    DecideVerdict(result, false);
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(ResultJson(result, true))).object();
    ASSERT_FALSE(json.isEmpty());
    // Each _b64 field holds the exact bytes of the name, so decoding gives back the path's native
    // form unchanged.
    EXPECT_EQ(QByteArray::fromBase64(json["source_b64"].toString().toLatin1()).toStdString(),
              result.source.native());
    EXPECT_EQ(QByteArray::fromBase64(json["output_folder_b64"].toString().toLatin1()).toStdString(),
              result.outputFolder.native());
    EXPECT_EQ(QByteArray::fromBase64(json["recommended_b64"].toString().toLatin1()).toStdString(),
              std::string("caf\xe9.pdf"));
    // The candidate's file_b64 equals recommended_b64, so both carry the bare file name, not the
    // whole path.
    EXPECT_EQ(json["candidates"].toArray()[0].toObject()["file_b64"].toString(),
              json["recommended_b64"].toString());
}

TEST(RepairReport, NoCandidateTakesTheReportsName)
{
    // The match ignores case and looks only at the file name; a longer or shorter name is not
    // reserved.
    for (const char* name : {"repair-report.json", "REPAIR-REPORT.JSON", "Repair-Report.json"})
        EXPECT_TRUE(IsReservedFileName(std::string("/in/") + name)) << name;
    for (const char* name : {"repair-report.json.pdf", "report.pdf", "repair-report.jso"})
        EXPECT_FALSE(IsReservedFileName(std::string("/in/") + name)) << name;
}

// One line per candidate in list order, with a duplicate shown as not written. Then come the
// engine's message and the text of each note, without its detail.
TEST(RepairResultText, ToolTipAndCompletionText)
{
    FileResult result;
    result.measured = true;
    result.engineMessage = L"No data found";
    result.candidates = {Measured(R::Engine, 3, 0, 0), Measured(R::Repaired, 3, 3, 1200),
                         Measured(R::Repaired2, 3, 3, 1200)};
    // Marking the third candidate as the same as repaired.pdf gives the "not written" line while
    // repaired keeps the recommendation.
    result.candidates[2].sameAs = L"repaired.pdf";
    result.warnings = {{NoteCode::HelperCrashed, L"The page-image helper", 0, 0,
                        "/tmp/sorvane-run-1/work/{6EE9}.pdf: unable to find trailer"}};
    DecideVerdict(result, false);
    // The helper's raw words stay in the report's detail; the tooltip speaks the user's language.
    EXPECT_EQ(ResultToolTip(result),
              L"engine.pdf: 0 of 3 pages readable, 0 characters of text\n"
              L"repaired.pdf: 3 of 3 pages readable, 1200 characters of text (recommended)\n"
              L"repaired2.pdf not written: same as repaired.pdf\n"
              L"No data found\n"
              L"The page-image helper crashed");
}

// The notice after a run counts each state apart and says "stopped" when files were stopped or never
// reached, in each language; a stopped file is never counted as failed.
TEST(RepairResultText, CompletionNoticeTellsTheRunAsItWas)
{
    // Builds results whose verdict is the only field set, which is all CountVerdicts reads here.
    const auto results = [](std::initializer_list<FileVerdict> verdicts)
    {
        std::vector<FileResult> made;
        for (FileVerdict verdict : verdicts)
            made.emplace_back().verdict = verdict;
        return made;
    };
    using V = FileVerdict;
    // Two stopped and two not-started files make this a stopped run, so the notice opens with the
    // stopped wording.
    const std::vector<FileResult> stoppedRun =
        results({V::Repaired, V::Partial, V::Failed, V::Stopped, V::Stopped, V::NotStarted, V::NotStarted});
    const RunCounts counts = CountVerdicts(stoppedRun);
    EXPECT_EQ(counts.repaired, 1);
    EXPECT_EQ(counts.partial, 1);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(counts.stopped, 2);
    EXPECT_EQ(counts.notStarted, 2);

    struct NoticeCase
    {
        const wchar_t* language;
        std::vector<FileResult> results;
        const wchar_t* expected;
    };
    // Counts of zero are left out. Any stopped or not-started file gives the stopped heading. When
    // every file was repaired, the notice is a single sentence without counts.
    const NoticeCase cases[] = {
        {L"English", stoppedRun,
         L"The repair run was stopped.\n1 file repaired\n1 file partly repaired\n1 file failed\n2 files stopped\n"
         L"2 files not started\nThe results have been saved to the following location:"},
        {L"French", stoppedRun,
         L"La réparation a été arrêtée.\n1 fichier réparé\n1 fichier réparé en partie\n1 fichier en échec\n"
         L"2 fichiers arrêtés\n2 fichiers non commencés\nLes résultats ont été enregistrés à l'emplacement suivant :"},
        {L"German", stoppedRun,
         L"Die Reparatur wurde gestoppt.\n1 Datei repariert\n1 Datei teilweise repariert\n1 Datei fehlgeschlagen\n"
         L"2 Dateien gestoppt\n2 Dateien nicht begonnen\nDie Ergebnisse wurden an folgendem Ort gespeichert:"},
        // Stopped with nothing left running: no file counted as failed.
        {L"German", results({V::Repaired, V::Stopped}),
         L"Die Reparatur wurde gestoppt.\n1 Datei repariert\n1 Datei gestoppt\n"
         L"Die Ergebnisse wurden an folgendem Ort gespeichert:"},
        {L"English", results({V::Repaired, V::Failed}),
         L"File repair process is completed.\n1 file repaired\n1 file failed\n"
         L"The results have been saved to the following location:"},
        {L"English", results({V::Repaired, V::Repaired}),
         L"File repair process is completed. The repaired files have been saved to the following location:"},
        {L"French", results({V::Repaired}),
         L"La réparation est terminée. Les fichiers réparés ont été enregistrés à l'emplacement suivant :"},
    };
    for (const NoticeCase& c : cases)
    {
        CLanguage language(c.language);
        // CLanguage lives for one loop pass, so English is back before the next case loads its
        // language.
        EXPECT_EQ(CompletionText(CountVerdicts(c.results)), c.expected) << c.language;
    }
}

// A helper's role is a key of the text table and reads in the user's language; a note without a
// subject still names one.
TEST(RepairResultText, NoteSubjectsAreTranslatedAndNeverEmpty)
{
    const struct
    {
        const wchar_t* language;
        ResultNote note;
        const wchar_t* expected;
    } cases[] = {
        {L"German", {NoteCode::HelperFailed, L"The repairer", 0, 0, {}}, L"Der Reparierer ist fehlgeschlagen"},
        {L"French", {NoteCode::HelperTimeout, L"The page-image helper", 0, 0, {}},
         L"L'outil d'images des pages a dépassé son temps"},
        {L"German", {NoteCode::PagesFromOrphanContent, L"The repairer", 0, 0, {}},
         L"Der Reparierer hat Seiten aus Inhalt neu erstellt, den keine Seite nannte"},
        {L"English", {NoteCode::PagesFromOrphanContent, L"", 0, 0, {}},
         L"A helper program rebuilt pages from content that no page named"},
        {L"French", {NoteCode::FewerPages, L"a_Rep1.pdf", 2, 3, {}}, L"a_Rep1.pdf contient 2 pages sur 3"},
    };
    for (const auto& c : cases)
    {
        CLanguage language(c.language);
        EXPECT_EQ(NoteText(c.note), c.expected) << c.language;
    }
}

// Counts in the three languages: French takes the singular for 0 as well as 1.
TEST(RepairResultText, PluralsFollowTheLanguage)
{
    // One plural case: language, readable pages, total pages and the expected text.
    struct PluralCase
    {
        const wchar_t* language;
        int readable;
        int pages;
        const wchar_t* expected;
    };
    const PluralCase cases[] = {
        {L"English", 0, 1, L"0 of 1 page readable"},   {L"English", 1, 2, L"1 of 2 pages readable"},
        {L"English", 0, 0, L"0 of 0 pages readable"},  {L"French", 1, 1, L"1 sur 1 page lisible"},
        {L"French", 0, 0, L"0 sur 0 page lisible"},    {L"French", 2, 2, L"2 sur 2 pages lisibles"},
        {L"German", 1, 1, L"1 von 1 Seite lesbar"},    {L"German", 0, 0, L"0 von 0 Seiten lesbar"},
        {L"German", 2, 2, L"2 von 2 Seiten lesbar"},
    };
    for (const PluralCase& c : cases)
    {
        CLanguage language(c.language);
        EXPECT_EQ(ReadablePagesText(c.readable, c.pages), c.expected);
    }
}

// Every code has a stable name and a text in each language (none falls back to English).
TEST(RepairResultText, EveryCodeIsNamedAndTranslated)
{
    std::set<std::string> names;
    // Every value from 0 up to ReportNotWritten is cast to a code, so ReportNotWritten has to stay
    // the last code and the values have to stay contiguous.
    for (int i = 0; i <= static_cast<int>(NoteCode::ReportNotWritten); ++i)
    {
        const ResultNote note{static_cast<NoteCode>(i), L"X", 2, 3, {}};
        const std::string name = NoteCodeName(note.code);
        // insert returns false for a name already seen, so two codes sharing a name fail here.
        EXPECT_TRUE(names.insert(name).second) << name;
        const std::wstring english = NoteText(note);
        for (const wchar_t* other : {L"French", L"German"})
        {
            CLanguage language(other);
            // A French or German text equal to the English one means the language table lacks the
            // code and fell back.
            EXPECT_NE(NoteText(note), english) << name;
        }
    }
    // Distinct names number exactly the codes, from 0 to ReportNotWritten inclusive.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(NoteCode::ReportNotWritten) + 1);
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
    // A FIFO with no writer would block a plain open for reading; the last check shows
    // FingerprintFile returns without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const FileDigest digest = DigestFile(abc);
    EXPECT_EQ(digest.bytes, 3u);
    // The SHA-256 of the three bytes "abc", with the byte count from the same read.
    EXPECT_EQ(digest.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(FingerprintFile(abc), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    EXPECT_EQ(FingerprintFile(same), FingerprintFile(abc));
    EXPECT_NE(FingerprintFile(other), FingerprintFile(abc));
    // A missing file gives an empty fingerprint and an empty digest, not an error.
    EXPECT_TRUE(FingerprintFile(folder.Root() / "missing").empty());
    EXPECT_TRUE(DigestFile(folder.Root() / "missing").sha256.empty());
    EXPECT_NE(FingerprintFile(fifo), FingerprintFile(abc)); // returns at once: nobody writes to it
}
