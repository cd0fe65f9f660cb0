#include "ResultText.h"

#include "Translate.h"
#include "WidePath.h"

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
    case CandidateRoute::Engine:
        break;
    }
    return L"Engine output";
}

QString CandidateLines(const FileResult& result)
{
    QStringList lines;
    for (std::size_t i = 0; i < result.candidates.size(); ++i)
    {
        const Candidate& candidate = result.candidates[i];
        const QString name = QString::fromStdWString(WideFromPath(candidate.file.filename()));
        QString line = name;
        if (candidate.inspection == InspectionState::Measured)
            line = TrFormat(L"%1: %2 clean of %3 {%3|page|pages}, %4 {%4|character|characters} of text",
                            {name, QString::number(candidate.measures.cleanPages),
                             QString::number(candidate.measures.pages),
                             QString::number(candidate.measures.textChars)});
        if (!candidate.sameAs.empty())
            line += QLatin1Char(' ') + TrFormat(L"same as %1", {QString::fromStdWString(candidate.sameAs)});
        if (result.recommended == i)
            line += QLatin1Char(' ') + Tr(L"(recommended)");
        lines.append(line);
    }
    if (!result.engineMessage.empty())
        lines.append(Tr(QString::fromStdWString(result.engineMessage)));
    for (const std::string& warning : result.warnings)
        lines.append(QString::fromStdString(warning));
    return lines.join(QLatin1Char('\n'));
}
