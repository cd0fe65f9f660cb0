/*
 * Builds the best-pages plan by choosing, for each page, a candidate that reads it. PlanByPosition
 * walks pages by index across candidates with the same page count. PlanByOrigin maps each
 * candidate's pages by the source page object they came from and walks a spine of those origins.
 * Both take the first readable part in the given order, judged with ReadableState and
 * LostAgainstSource, and count such pages in covered.
 */
#include "BestPagesPlan.h"

#include "PageStates.h"

#include <map>
#include <optional>
#include <set>
#include <string>

bool OriginsComplete(const std::vector<std::uint32_t>& origins, int pages)
{
    // Zero marks a page with no named origin, and a repeat would map two pages to one origin; for
    // example {4,7,9} passes for 3 pages, while {4,4,9} fails.
    if (pages <= 0 || origins.size() != static_cast<std::size_t>(pages))
        return false;
    std::set<std::uint32_t> seen;
    return std::all_of(origins.begin(), origins.end(),
                       [&seen](std::uint32_t origin) { return origin != 0 && seen.insert(origin).second; });
}

BestPagesPlan PlanByPosition(const std::vector<const Candidate*>& parts, int pages, bool againstSource)
{
    BestPagesPlan plan;
    // With fewer than two candidates or pages the plan stays empty.
    if (parts.size() < 2 || pages < 2)
        return plan;
    for (int page = 0; page < pages; ++page)
    {
        // Defaults to the first part's own page, so an unreadable page keeps its place without
        // being counted.
        BestPage chosen{parts.front(), page};
        const auto at = static_cast<std::size_t>(page);
        std::vector<char> states;
        for (const Candidate* c : parts)
            states.push_back(c->measures.pageStates[at]);
        const char drawn = DrawnAmong(states);
        // With againstSource set, the LostAgainstSource test is skipped and readability alone
        // decides.
        for (const Candidate* c : parts)
            if (const char state = c->measures.pageStates[at];
                ReadableState(state) && (againstSource || !LostAgainstSource(state, drawn, IsImageRoute(c->route))))
            {
                chosen.from = c;
                ++plan.covered;
                break;
            }
        plan.pages.push_back(chosen);
    }
    return plan;
}

BestPagesPlan PlanByOrigin(const std::vector<const Candidate*>& parts, const CandidateMeasures* source)
{
    BestPagesPlan plan;
    std::vector<const Candidate*> matched;
    for (const Candidate* c : parts)
        if (OriginsComplete(c->pageOrigins, c->measures.pages))
            matched.push_back(c);
    const std::vector<std::uint32_t>* spine = nullptr;
    std::string sourceStates; // empty when the spine is a candidate
    // The source is the spine only when it has one state per page and complete page objects; its
    // states then become the reference at each spine position.
    if (source != nullptr && static_cast<int>(source->pageStates.size()) == source->pages &&
        OriginsComplete(source->pageObjects, source->pages))
    {
        spine = &source->pageObjects;
        sourceStates = source->pageStates;
    }
    else
    {
        // Ties keep the earliest matched candidate, because only a strictly larger page count
        // replaces it.
        const Candidate* longest = nullptr;
        for (const Candidate* c : matched)
            if (longest == nullptr || c->measures.pages > longest->measures.pages)
                longest = c;
        spine = longest != nullptr ? &longest->pageOrigins : nullptr;
    }
    // A missing spine, a one-page spine or fewer than two matched candidates leaves the plan
    // empty.
    if (spine == nullptr || spine->size() < 2 || matched.size() < 2)
        return plan;

    std::vector<std::map<std::uint32_t, int>> pageOf; // per matched candidate: origin -> its page
    for (const Candidate* c : matched)
    {
        // pageOf[i] lines up with matched[i], so index i reaches both the candidate and its origin
        // map.
        std::map<std::uint32_t, int>& pages = pageOf.emplace_back();
        for (std::size_t page = 0; page < c->pageOrigins.size(); ++page)
            pages.emplace(c->pageOrigins[page], static_cast<int>(page));
    }
    for (std::size_t at = 0; at < spine->size(); ++at)
    {
        std::vector<BestPage> holders; // in the order of matched
        std::vector<char> states;
        for (std::size_t i = 0; i < matched.size(); ++i)
            if (const auto found = pageOf[i].find((*spine)[at]); found != pageOf[i].end())
            {
                holders.push_back({matched[i], found->second});
                states.push_back(matched[i]->measures.pageStates[static_cast<std::size_t>(found->second)]);
            }
        // Judged against the source's page, else against what the candidates holding it show.
        const char reference = sourceStates.empty() ? DrawnAmong(states) : sourceStates[at];
        std::optional<BestPage> holder;
        bool readable = false;
        for (std::size_t i = 0; i < holders.size() && !readable; ++i)
        {
            const BestPage& page = holders[i];
            const char state = states[i];
            readable = ReadableState(state) && !LostAgainstSource(state, reference, IsImageRoute(page.from->route));
            // holder keeps the first part that has the page until a readable one replaces it and
            // ends the loop; for example A unreadable and B readable gives B, and covered rises by
            // one.
            if (readable || !holder)
                holder = page;
        }
        // A spine origin that no matched part holds is dropped, so the plan can be shorter than
        // the spine.
        if (!holder)
            continue;
        plan.pages.push_back(*holder);
        plan.covered += readable;
    }
    return plan;
}
