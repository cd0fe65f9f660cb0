#pragma once
#include <cstdint>
#include <vector>

#include "RepairResult.h"

// Which candidate each page of a best-pages file comes from: the plan the repairer assembles
// NAME_Best.pdf by. Pure logic over the candidates' page states and origins (PageStates.h judges each
// page); nothing here throws but allocation.

// A page of the best-pages file: the candidate it comes from and its place there (from 0).
struct BestPage
{
    const Candidate* from = nullptr;
    int page = 0;
};

struct BestPagesPlan
{
    std::vector<BestPage> pages;
    int covered = 0; // pages taken where they are readable
};

// Page objects that name every page, each once, none made on the way: pages can be matched by them.
bool OriginsComplete(const std::vector<std::uint32_t>& origins, int pages);

// parts: candidates examined to the end, with `pages` pages each, text candidates first, best first. A
// page no candidate reads still holds its place: the best text candidate's own. Without the source's
// pages to judge them against (`againstSource` false), a page is judged against what the others show.
BestPagesPlan PlanByPosition(const std::vector<const Candidate*>& parts, int pages, bool againstSource);

// Candidates that disagree on the page count are matched by the source page object each page came
// from. The pages follow a spine: the source's own page objects when its every page was examined and
// named one, else the candidate with the most pages whose origins are complete. Only candidates whose
// origins are complete take part, and at least two must. Each spine page comes from the first part
// (in the order given) that reads it, judged against the source's page (with a candidate's spine,
// against what the candidates holding it show); a page none reads holds its place with the first part
// that has it, and a page no part has is left out: nothing could stand in for it. parts: as for
// PlanByPosition, whatever their counts.
BestPagesPlan PlanByOrigin(const std::vector<const Candidate*>& parts, const CandidateMeasures* source);
