#include "ResultOutput.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

struct OrderCase
{
    ResultOrder order;
    std::vector<std::pair<std::optional<std::size_t>, std::string>> added; // in the order they come
    std::string beforeFinish;
    std::string afterFinish;
};

} // namespace

// Results come in the order files finish; --order input holds each until the inputs before it are
// out, and an input that never gets a text holds nothing back once the run is over.
TEST(ResultOutput, PrintsInListOrderOrAsTheyCome)
{
    const OrderCase cases[] = {
        {ResultOrder::Input, {{2, "c"}, {0, "a"}, {1, "b"}}, "abc", "abc"},
        {ResultOrder::Input, {{1, "b"}, {std::nullopt, "x"}, {0, "a"}}, "xab", "xab"},
        {ResultOrder::Input, {{0, "a"}, {2, "c"}}, "a", "ac"}, // 1 never came
        {ResultOrder::Finish, {{2, "c"}, {0, "a"}, {1, "b"}}, "cab", "cab"},
    };
    for (const OrderCase& c : cases)
    {
        std::ostringstream out;
        CResultOutput output(out, c.order);
        for (std::size_t index = 0; index < 3; ++index)
            output.Expect(index);
        for (const auto& [index, text] : c.added)
            output.Add(index, text);
        EXPECT_EQ(out.str(), c.beforeFinish);
        output.Finish();
        EXPECT_EQ(out.str(), c.afterFinish);
    }
}

TEST(ResultOutput, WarningsAndTheRecommendedCandidateAreInTheLines)
{
    FileResult result;
    result.source = "/in/a\nb.pdf";
    result.verdict = FileVerdict::Repaired;
    result.messageKey = L"Done";
    Candidate engine;
    engine.file = "/out/a.pdf/a.pdf";
    engine.inspection = InspectionState::Measured;
    engine.measures.pages = 1000;
    engine.measures.readablePages = 1000;
    result.candidates.push_back(engine);
    result.recommended = 0;
    result.warnings.push_back({NoteCode::InspectionLimit, L"a.pdf", 200, 0, {}});
    EXPECT_EQ(ResultLines(result),
              "Done: /in/a\\x0ab.pdf -> /out/a.pdf/a.pdf (1000 of 1000 pages readable)\n"
              "  inspection-limit: a.pdf: 200 pages were not examined (time or page limit)\n");
    // A failed file has its warnings too.
    result.recommended.reset();
    result.verdict = FileVerdict::Failed;
    result.messageKey = L"Fail";
    EXPECT_EQ(ResultLines(result),
              "Fail: /in/a\\x0ab.pdf\n"
              "  inspection-limit: a.pdf: 200 pages were not examined (time or page limit)\n");
}

TEST(ResultOutput, AWorkersLineGetsItsIndex)
{
    FileResult result;
    result.source = "/in/a.pdf";
    const std::string line = ResultJsonLine(result, std::nullopt, InputOutcome::Run);
    EXPECT_EQ(line.rfind("{\"index\":null,\"input\":\"run\",\"format\":", 0), 0u) << line;
    EXPECT_EQ(WithIndex(line, 7).rfind("{\"index\":7,\"input\":\"run\",\"format\":", 0), 0u);
    EXPECT_EQ(WithIndex("{\"index\":2,\"x\":1}", 7), "{\"index\":2,\"x\":1}"); // one index only
}
