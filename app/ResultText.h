#pragma once
#include <QString>

#include "RepairResult.h"

// How a file's result reads in the window, in the current language. What its link leads to is
// RouteLabelKey (RepairResult.h).

// The candidates, one per line, the recommended one marked; then the failure and the warnings.
// Plain text.
QString CandidateLines(const FileResult& result);
