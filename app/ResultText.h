#pragma once
#include <QString>

#include "RepairResult.h"

// How a file's result reads in the window, in the current language: what its link leads to, and one
// line per candidate with its measures, numbers in their singular or plural.

// The key in the text table of what a candidate is: "Repaired copy", "Rebuilt from page images",
// "Engine output".
const wchar_t* RouteLabelKey(CandidateRoute route);
// The candidates, one per line, the recommended one marked; then the engine's message and the
// warnings. Plain text.
QString CandidateLines(const FileResult& result);
