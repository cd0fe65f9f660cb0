/*
 * Checks that json-reference.md names everything the JSON output can contain. One test sweeps the
 * name functions across raw enum values and the page-state letters. The other fills every field of
 * a result, renders it as a report and as three kinds of --json line, parses each, and gathers
 * every key along with the values of the keys that hold names. Each gathered name must appear in
 * the document between backticks.
 */
#include "ResultOutput.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

std::string Reference()
{
    // If the file is missing, the stream reads nothing and an empty string comes back, which the
    // first test turns into a failure.
    std::ifstream in(fs::path(SORVANE_SOURCE_DIR) / "docs" / "json-reference.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every name a reader may meet is written in the reference as `name`.
void ExpectDocumented(const std::string& reference, const std::string& name, const char* what)
{
    // The backticks make a name count only where it is written as a code term, not wherever it
    // happens to occur inside another word.
    EXPECT_NE(reference.find("`" + name + "`"), std::string::npos)
        << what << " not in json-reference.md: " << name;
}

// Every key of the object and of the objects inside it, and every text value of the keys that hold names.
void Collect(const QJsonValue& value, std::set<std::string>& keys, std::set<std::string>& names)
{
    // These are the keys whose values are names a script may compare against; page_sources holds
    // an array of them.
    static const std::set<QString> kNameKeys = {"verdict", "failure", "route",  "inspection",
                                                "input",   "code",    "reason", "page_sources"};
    // An array is searched element by element, and since it is not an object the function then
    // returns.
    if (value.isArray())
        for (const QJsonValue& element : value.toArray())
            Collect(element, keys, names);
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
    {
        keys.insert(it.key().toStdString());
        if (kNameKeys.count(it.key()) != 0 && it.value().isString())
            names.insert(it.value().toString().toStdString());
        if (kNameKeys.count(it.key()) != 0 && it.value().isArray())
            for (const QJsonValue& element : it.value().toArray())
                names.insert(element.toString().toStdString());
        // The recursion reaches objects nested in any value, including those inside arrays.
        Collect(it.value(), keys, names);
    }
}

// A result that fills every field the report can hold.
FileResult EveryFieldResult()
{
    FileResult result;
    // 0xEF alone is invalid UTF-8, which makes the writer add the _b64 fields.
    result.source = fs::path("/in/na\xefve.pdf"); // not UTF-8: the _b64 fields too
    result.outputFolder = fs::path("/out/na\xefve.pdf");
    result.sourceBytes = 1234;
    result.sourceSha256 = std::string(64, 'a');
    result.sourceInspection = InspectionState::Measured;
    result.sourceMeasures.pages = 2;
    result.verdict = FileVerdict::Partial;
    result.failure = NoteCode::NoPagesFound;
    result.messageKey = L"Done";
    const InspectionState states[] = {InspectionState::Measured, InspectionState::NotInspected,
                                      InspectionState::Unreadable};
    // One candidate per inspection state, so that the fields of each state get written.
    for (const InspectionState state : states)
    {
        Candidate candidate;
        candidate.file = result.outputFolder / "na\xefve.pdf";
        candidate.inspection = state;
        candidate.measures.pages = 2;
        candidate.measures.readablePages = 1;
        result.candidates.push_back(candidate);
    }
    Candidate duplicate;
    duplicate.route = CandidateRoute::Repaired;
    duplicate.file = result.outputFolder / "naive.pdf_Rep1.pdf";
    // sameAs makes this candidate a duplicate, so that its field shows up too.
    duplicate.sameAs = L"naive.pdf";
    result.candidates.push_back(duplicate);
    Candidate best;
    best.route = CandidateRoute::Best;
    best.file = result.outputFolder / "naive.pdf_Best.pdf";
    // Two page sources fill page_sources with route names.
    best.pageSources = {CandidateRoute::Engine, CandidateRoute::Image};
    result.candidates.push_back(best);
    result.recommended = 0;
    result.sourceEvidence.read = true;
    result.sourceEvidence.expectedBytes = 5000;
    // A warning with detail text, so the warning object appears with all of its members.
    result.warnings.push_back({NoteCode::HelperTimeout, L"The repairer", 0, 0, "its own words"});
    return result;
}

} // namespace

// A script reads the JSON from the reference alone: every code, route, verdict, input and page state
// the program can write is there.
TEST(JsonReference, NamesEveryCodeRouteVerdictInputAndPageState)
{
    const std::string reference = Reference();
    ASSERT_FALSE(reference.empty()) << "docs/json-reference.md is missing";
    // The name functions fall back to a known name for a value they do not know, so a wide sweep
    // meets every value, also those added later.
    for (int value = 0; value < 256; ++value)
    {
        ExpectDocumented(reference, NoteCodeName(static_cast<NoteCode>(value)), "code");
        ExpectDocumented(reference, RouteName(static_cast<CandidateRoute>(value)), "route");
        ExpectDocumented(reference, VerdictName(static_cast<FileVerdict>(value)), "verdict");
    }
    // Input outcomes are swept only up to kLastInputOutcome, so that constant must stay at the
    // last one.
    for (int value = 0; value <= static_cast<int>(kLastInputOutcome); ++value)
        ExpectDocumented(reference, InputOutcomeName(static_cast<InputOutcome>(value)), "input");
    // Each of the seven page-state letters must appear in the document as a one-letter code.
    for (const char state : std::string("crbdglu"))
        ExpectDocumented(reference, std::string(1, state), "page state");
}

TEST(JsonReference, NamesEveryFieldALineOrAReportCanHold)
{
    const std::string reference = Reference();
    const FileResult result = EveryFieldResult();
    // The trailing argument is raw JSON members added to the line, such as the duplicate's
    // first_index or the refused entry's line number.
    const std::string lines[] = {
        ResultJson(result, false),
        ResultJsonLine(result, 3, InputOutcome::Run),
        ResultJsonLine(result, 4, InputOutcome::Duplicate, "\"first_index\":3"),
        ResultJsonLine(result, std::nullopt, InputOutcome::EntryTooLong, "\"entry\":7"),
    };
    std::set<std::string> keys;
    std::set<std::string> names;
    for (const std::string& line : lines)
    {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        // Every output carries format equal to kReportFormat.
        EXPECT_EQ(document.object()["format"].toInt(), kReportFormat) << line;
        Collect(document.object(), keys, names);
    }
    // Makes sure the sample really produced these optional fields; without them, the sweep below
    // would pass while missing them.
    EXPECT_TRUE(keys.count("source_b64") && keys.count("page_sources") && keys.count("source_measures") &&
                keys.count("source_evidence"));
    for (const std::string& key : keys)
        ExpectDocumented(reference, key, "field");
    for (const std::string& name : names)
        ExpectDocumented(reference, name, "value");
}
