#include "PageStates.h"

#include <algorithm>
#include <string_view>

bool LostAgainstSource(char state, char sourceState, bool image)
{
    const bool sourceDraws = sourceState == 'c' || sourceState == 'r' || sourceState == 'd' || sourceState == 'g';
    const bool flattenedLoss = image && sourceState == 'l' && (state == 'c' || state == 'r' || state == 'd');
    return (state == 'b' && (sourceDraws || sourceState == 'l')) || flattenedLoss;
}

bool ReadableState(char state)
{
    return state == 'c' || state == 'r' || state == 'b' || state == 'd';
}

void SetPageState(CandidateMeasures& m, std::size_t page, char state)
{
    char& old = m.pageStates[page];
    const auto count = [&m](char letter, int by)
    {
        m.cleanPages += letter == 'c' ? by : 0;
        m.readablePages += ReadableState(letter) ? by : 0;
        m.lostPages += letter == 'l' ? by : 0;
        m.damagedPages += letter == 'd' || letter == 'g' ? by : 0;
    };
    count(old, -1);
    count(state, 1);
    old = state;
}

char StateAgainstEvidence(char state, const PageEvidence& page, bool image, bool sourceCanSay)
{
    if (state == 'b' && (page.contentMissing || (!sourceCanSay && page.contentNamed && page.contentBytes > 0)))
        return 'l';
    const bool drawn = state == 'c' || state == 'r' || state == 'd' || state == 'g';
    if (!drawn)
        return state;
    // Content cut short or gone: whatever the page still draws is only part of it.
    if (page.contentMissing)
        return 'l';
    // A picture keeps what one reader drew without the fonts. A text candidate whose page reads clean
    // found its fonts again (every font its text chooses is there); any other did not.
    if (page.fontsMissing > 0 && (image || state != 'c'))
        return 'g';
    // Images, forms, shadings, annotations ... that the source lost: no candidate holds them.
    const bool othersLost = page.resourcesMissing > page.fontsMissing || page.annotationsMissing > 0;
    return othersLost && (state == 'c' || state == 'r') ? 'd' : state;
}

char DrawnAmong(const std::vector<char>& states)
{
    const auto any = [&states](std::string_view wanted)
    { return std::any_of(states.begin(), states.end(), [wanted](char s) { return wanted.find(s) != wanted.npos; }); };
    return any("crdg") ? 'r' : any("l") ? 'l' : 'b';
}
