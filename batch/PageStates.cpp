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
    const bool drawn = state == 'c' || state == 'r' || state == 'd';
    if (!image || !drawn)
        return state;
    if (page.contentMissing)
        return 'l';
    if (page.fontsMissing > 0)
        return 'g';
    return page.resourcesMissing > 0 ? 'd' : state;
}

char DrawnAmong(const std::vector<char>& states)
{
    const auto any = [&states](std::string_view wanted)
    { return std::any_of(states.begin(), states.end(), [wanted](char s) { return wanted.find(s) != wanted.npos; }); };
    return any("crdg") ? 'r' : any("l") ? 'l' : 'b';
}
