#pragma once
#include <cstddef>
#include <vector>

#include "RepairResult.h"
#include "SourceEvidence.h"

// The rules that judge a candidate's pages against what the source shows (its own reading, page by
// page) and against what the source's bytes say each page held. States are the inspector's letters
// (CandidateMeasures::pageStates). Pure functions; nothing here throws.

// Whether a candidate's page in `state` has lost what the source's page in `sourceState` holds: blank
// where the source's draws or lost its content (however blank it looks), or, in a picture, drawn from
// content the source itself lost (it shows only what one reader made of it).
bool LostAgainstSource(char state, char sourceState, bool image);

// Readable pages: clean, readable, blank by design, and damaged ones whose text draws.
bool ReadableState(char state);

// Gives a candidate's page a new state and keeps the counts in step with the states.
void SetPageState(CandidateMeasures& m, std::size_t page, char state);

// What a candidate's page in `state` holds of what the source's bytes say its page held: lost ('l')
// when it draws nothing where the source's page named content that is gone (or, when no reader could
// say what the source's page draws, content that is there), or when the source's content streams are
// gone or cut (it draws a part at most); a page whose fonts the source lost shows no text ('g') unless
// it is a text candidate's page that reads clean (a repair found its fonts again); a page whose other resources or annotations the source lost is damaged ('d'): no candidate
// made from the source holds them. Else the state stands.
char StateAgainstEvidence(char state, const PageEvidence& page, bool image, bool sourceCanSay);

// What the candidates holding one page show of it, when the source cannot say: 'r' when one draws it,
// 'l' when one draws part of it, else 'b'. A blank page then stands for nothing another one draws.
char DrawnAmong(const std::vector<char>& states);
