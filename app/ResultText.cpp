#include "ResultText.h"

QString CandidateLines(const FileResult& result)
{
    // The run's own words, made again in the language shown now.
    return QString::fromStdWString(ResultToolTip(result));
}
