/*
 * Checks the page-state rules in PageStates and the two planners in BestPagesPlan with hand-made
 * values and no files. Table-driven cases pass single-letter page states into LostAgainstSource
 * and StateAgainstEvidence, together with the source's state or evidence about the source's page.
 * SetPageState is checked for keeping a CandidateMeasures' counters in step with its state string.
 * Part builds candidates for PlanByPosition and PlanByOrigin, and Taken turns each planned page
 * back into a part index and page, so each plan is compared as a list of pairs.
 */
#include "BestPagesPlan.h"
#include "PageStates.h"

#include <gtest/gtest.h>

#include <algorithm>

// The page rules and the best-pages planner on their own: page states in, states and plans out.

namespace
{

struct LossCase
{
    char state;
    char source;
    bool image;
    bool lost;
};

// Each row gives the candidate's state, the source's state, whether the candidate is a picture,
// and the expected verdict; only a 'c' picture against a lost source page counts as lost, while
// the same text candidate does not.
const LossCase kLossCases[] = {
    {'b', 'c', false, true},  // blank where the source's page draws
    {'b', 'l', false, true},  // blank where the source lost its content: still lost
    {'b', 'g', false, true},  // blank where the source draws, even garbled
    {'b', 'b', false, false}, // blank by design on both sides
    {'c', 'l', true, true},   // a picture of content the source itself lost
    {'c', 'l', false, false}, // text the source's reader could not draw but this candidate can
    {'r', 'c', true, false},
};

TEST(PageStates, LossAgainstTheSourcesReading)
{
    for (const LossCase& c : kLossCases)
        EXPECT_EQ(LostAgainstSource(c.state, c.source, c.image), c.lost)
            << c.state << " against " << c.source << (c.image ? " (picture)" : "");
}

struct EvidenceCase
{
    const char* name;
    char state;
    PageEvidence page;
    bool image;
    bool sourceCanSay;
    char expected;
};

// resourcesMissing also counts the missing fonts, so Evidence(false, 80, 1, 0) sets fontsMissing 1
// and resourcesMissing 1; contentNamed is true when content is missing or has bytes, and the
// object number is always 4.
PageEvidence Evidence(bool contentMissing, std::uint64_t contentBytes, int fontsMissing, int resourcesMissing)
{
    PageEvidence page;
    page.object = 4;
    page.contentNamed = contentMissing || contentBytes > 0;
    page.contentMissing = contentMissing;
    page.contentBytes = contentBytes;
    page.fontsMissing = fontsMissing;
    page.resourcesMissing = resourcesMissing + fontsMissing;
    return page;
}

// Each row gives a name, the candidate's state, the source page's evidence, whether the candidate
// is a picture, whether the source's own reading is available, and the expected state.
const EvidenceCase kEvidenceCases[] = {
    {"blank where the content is gone", 'b', Evidence(true, 0, 0, 0), false, true, 'l'},
    {"blank where content stands and no reader says otherwise", 'b', Evidence(false, 80, 0, 0), false, false, 'l'},
    {"blank where the source's reading decides", 'b', Evidence(false, 80, 0, 0), false, true, 'b'},
    {"blank without content", 'b', Evidence(false, 0, 0, 0), false, false, 'b'},
    {"picture of a page whose fonts are lost", 'c', Evidence(false, 80, 1, 0), true, true, 'g'},
    {"text candidate whose fonts were found again", 'c', Evidence(false, 80, 1, 0), false, true, 'c'},
    {"text candidate that draws without the lost fonts", 'r', Evidence(false, 80, 1, 0), false, true, 'g'},
    {"picture of a page whose shading is lost", 'r', Evidence(false, 80, 0, 1), true, true, 'd'},
    {"picture of a page whose content is cut", 'c', Evidence(true, 40, 0, 0), true, true, 'l'},
    {"text of a page whose content is cut draws a part at most", 'c', Evidence(true, 40, 0, 0), false, true, 'l'},
    {"text candidate of a page whose image is lost", 'c', Evidence(false, 80, 0, 1), false, true, 'd'},
    {"lost stays lost", 'l', Evidence(false, 80, 0, 0), true, true, 'l'},
};

TEST(PageStates, LostAnnotationsDamageEveryCandidatesPage)
{
    // Only a missing annotation marks this page: the 'c' text candidate and the 'r' picture become
    // damaged, while a blank page stays blank.
    PageEvidence page = Evidence(false, 80, 0, 0);
    page.annotationsMissing = 1;
    EXPECT_EQ(StateAgainstEvidence('c', page, false, true), 'd');
    EXPECT_EQ(StateAgainstEvidence('r', page, true, true), 'd');
    EXPECT_EQ(StateAgainstEvidence('b', page, false, true), 'b');
}

TEST(PageStates, StatesAgainstTheSourcesBytes)
{
    for (const EvidenceCase& c : kEvidenceCases)
        EXPECT_EQ(StateAgainstEvidence(c.state, c.page, c.image, c.sourceCanSay), c.expected) << c.name;
}

TEST(PageStates, NewStatesKeepTheCountsInStep)
{
    // The starting counts are set by hand to match "cbdr"; the expected counts after the three
    // changes are the ones that fit "glcr", with the untouched 'r' at page 3 kept.
    CandidateMeasures m;
    m.pages = 4;
    m.examinedPages = 4;
    m.pageStates = "cbdr";
    m.cleanPages = 1;
    m.readablePages = 4;
    m.damagedPages = 1;
    SetPageState(m, 0, 'g');
    SetPageState(m, 1, 'l');
    SetPageState(m, 2, 'c');
    EXPECT_EQ(m.pageStates, "glcr");
    EXPECT_EQ(m.cleanPages, 1);
    EXPECT_EQ(m.readablePages, 2);
    EXPECT_EQ(m.lostPages, 1);
    EXPECT_EQ(m.damagedPages, 1);
    EXPECT_EQ(m.DrawnPages(), 3);
    EXPECT_FALSE(m.Whole());
}

// Builds a measured candidate whose page count and examined count both equal the length of the
// state string; it has no origins unless they are given.
Candidate Part(CandidateRoute route, std::string states, std::vector<std::uint32_t> origins = {})
{
    Candidate c;
    c.route = route;
    c.inspection = InspectionState::Measured;
    c.measures.pages = static_cast<int>(states.size());
    c.measures.examinedPages = c.measures.pages;
    c.measures.pageStates = std::move(states);
    c.pageOrigins = std::move(origins);
    return c;
}

// Which part each planned page came from, by its place in `parts`, and the page taken there.
std::vector<std::pair<int, int>> Taken(const BestPagesPlan& plan, const std::vector<const Candidate*>& parts)
{
    std::vector<std::pair<int, int>> taken;
    // A page whose source part is not in `parts` gets the index parts.size(), because std::find
    // then returns the end.
    for (const BestPage& page : plan.pages)
        taken.emplace_back(static_cast<int>(std::find(parts.begin(), parts.end(), page.from) - parts.begin()),
                           page.page);
    return taken;
}

TEST(BestPagesPlan, ByPositionTakesEachPageFromTheFirstPartThatReadsIt)
{
    const Candidate engine = Part(CandidateRoute::Engine, "clcl");
    const Candidate copy = Part(CandidateRoute::Repaired, "lcgl");
    const std::vector<const Candidate*> parts = {&engine, &copy};
    // Traced: page 0 is 'c' in the engine; page 1 is lost there but 'c' in the copy; page 2 stays
    // with the engine's 'c' ahead of the copy's 'g'; page 3 is 'l' in both. This gives covered 3.
    const BestPagesPlan plan = PlanByPosition(parts, 4, true);
    // Page 4 is read by none: it holds its place with the first part's own.
    EXPECT_EQ(Taken(plan, parts), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(plan.covered, 3);
}

TEST(BestPagesPlan, ByPositionWithoutTheSourceTakesNoBlankForADrawnPage)
{
    const Candidate text = Part(CandidateRoute::Engine, "cb");
    const Candidate picture = Part(CandidateRoute::Image, "cc");
    const std::vector<const Candidate*> parts = {&text, &picture};
    // With false for the source, the text part's blank page 1 loses to the picture, which draws
    // 'c' there.
    const BestPagesPlan plan = PlanByPosition(parts, 2, false);
    EXPECT_EQ(Taken(plan, parts), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    EXPECT_EQ(plan.covered, 2);
}

TEST(BestPagesPlan, ByOriginFollowsTheSourcesPages)
{
    CandidateMeasures source;
    source.pages = 3;
    source.examinedPages = 3;
    source.pageStates = "ccc";
    source.pageObjects = {10, 11, 12};
    const Candidate engine = Part(CandidateRoute::Engine, "clc", {10, 11, 12});
    const Candidate copy = Part(CandidateRoute::Repaired, "cc", {11, 12});
    const std::vector<const Candidate*> parts = {&engine, &copy};
    // The copy's origins {11, 12} map its page 0 to the source's object 11, so the source's second
    // page, lost in the engine, comes from the copy's page 0.
    const BestPagesPlan plan = PlanByOrigin(parts, &source);
    EXPECT_EQ(Taken(plan, parts), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 2}}));
    EXPECT_EQ(plan.covered, 3);

    // Origins that repeat a page or name none match nothing: no plan with fewer than two parts.
    const Candidate unsure = Part(CandidateRoute::Repaired, "cc", {11, 11});
    EXPECT_TRUE(PlanByOrigin({&engine, &unsure}, &source).pages.empty());
}

} // namespace
