#include "ResultText.h"

const wchar_t* RouteLabelKey(CandidateRoute route)
{
    switch (route)
    {
    case CandidateRoute::Repaired:
    case CandidateRoute::Repaired2:
        return L"Repaired copy";
    case CandidateRoute::Image:
    case CandidateRoute::Image2:
        return L"Rebuilt from page images";
    case CandidateRoute::Best:
        return L"Best pages";
    case CandidateRoute::Engine:
        break;
    }
    return L"Engine output";
}

QString CandidateLines(const FileResult& result)
{
    // The run's own words, made again in the language shown now.
    return QString::fromStdWString(ResultToolTip(result));
}
