#include "CandidateInspection.h"


#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace fs = std::filesystem;

namespace
{

// A count: a JSON number that is a whole, non-negative value within range.
bool TakeCount(const QJsonObject& object, const char* name, double maximum, double& value)
{
    const QJsonValue field = object.value(QLatin1String(name));
    if (!field.isDouble())
        return false;
    value = field.toDouble();
    return value >= 0 && value <= maximum && std::floor(value) == value;
}

bool TakeFlag(const QJsonObject& object, const char* name, bool& value)
{
    const QJsonValue field = object.value(QLatin1String(name));
    if (!field.isBool())
        return false;
    value = field.toBool();
    return true;
}

constexpr double kMaxInt = 2147483647.0;
constexpr double kMaxChars = 9007199254740992.0; // what a JSON number holds exactly

// One page object number per page state; nothing unless every entry is a count within int.
std::vector<std::uint32_t> TakePageObjects(const QJsonObject& object, std::size_t states)
{
    const QJsonArray array = object.value(QLatin1String("page_objects")).toArray();
    std::vector<std::uint32_t> numbers;
    if (static_cast<std::size_t>(array.size()) != states)
        return numbers;
    for (const QJsonValue item : array)
    {
        const double value = item.isDouble() ? item.toDouble() : -1;
        if (value < 0 || value > kMaxInt || std::floor(value) != value)
            return {};
        numbers.push_back(static_cast<std::uint32_t>(value));
    }
    return numbers;
}

} // namespace

fs::path InspectorPath(const fs::path& programFolder)
{
    return programFolder / "sorvane-inspect";
}

std::optional<CandidateMeasures> ParseInspectorLine(const std::string& line)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    double pages = 0, clean = 0, chars = 0, warnings = 0;
    CandidateMeasures m;
    if (!TakeCount(object, "pages", kMaxInt, pages) || !TakeCount(object, "clean_pages", kMaxInt, clean) ||
        !TakeCount(object, "text_chars", kMaxChars, chars) ||
        !TakeCount(object, "warnings", kMaxInt, warnings) || !TakeFlag(object, "image_only", m.imageOnly) ||
        !TakeFlag(object, "opens_without_recovery", m.opensWithoutRecovery) ||
        !object.value(QLatin1String("messages")).isArray() || clean > pages)
        return std::nullopt;
    m.pages = static_cast<int>(pages);
    m.cleanPages = static_cast<int>(clean);
    m.textChars = static_cast<std::int64_t>(chars);
    m.warnings = static_cast<int>(warnings);

    // The reader's view of each page; an inspector that only knows clean pages counts those as readable.
    double readable = clean, lost = 0, examined = pages;
    if (object.contains(QLatin1String("readable_pages")) &&
        (!TakeCount(object, "readable_pages", pages, readable) || !TakeCount(object, "lost_pages", pages, lost) ||
         !TakeCount(object, "examined_pages", pages, examined) || readable < clean || readable + lost > examined))
        return std::nullopt;
    m.readablePages = static_cast<int>(readable);
    m.lostPages = static_cast<int>(lost);
    m.examinedPages = static_cast<int>(examined);
    (void)TakeFlag(object, "has_form_fields", m.hasFormFields);
    const QString states = object.value(QLatin1String("page_states")).toString();
    if (states.size() <= examined)
        for (const QChar c : states)
            if (QStringLiteral("crblu").contains(c))
                m.pageStates += static_cast<char>(c.unicode());
    m.pageObjects = TakePageObjects(object, m.pageStates.size());
    const QString limit = object.value(QLatin1String("limit")).toString();
    if (limit == QLatin1String("page-cap") || limit == QLatin1String("time-budget"))
        m.limit = limit.toStdString();
    return m;
}

InspectionResult InspectCandidate(IProcessLauncher& launcher, const fs::path& inspector,
                                  const fs::path& candidate, std::chrono::milliseconds timeLimit,
                                  std::stop_token stop, const fs::path& thumbnail)
{
    InspectionResult result;
    ProcessOutput output;
    std::vector<std::string> lines;
    output.onOutputLine = [&lines](const std::string& line)
    {
        if (lines.size() < 2) // one is expected; a second one already makes the answer invalid
            lines.push_back(line);
    };
    ProgramArguments arguments;
    if (!thumbnail.empty())
        arguments = {"--thumbnail", thumbnail};
    arguments.push_back(candidate);
    const LaunchOutcome outcome = launcher.RunAndWait(inspector, arguments, timeLimit, stop, &output);
    if (outcome == LaunchOutcome::Stopped)
        return result;

    result.state = InspectionState::Unreadable;
    switch (outcome)
    {
    case LaunchOutcome::Finished:
        break;
    case LaunchOutcome::Crashed:
        result.problem = "the inspector crashed";
        return result;
    case LaunchOutcome::TimedOut:
        result.problem = "the inspector ran out of time";
        return result;
    case LaunchOutcome::FailedToStart:
        result.problem = "the inspector could not be started";
        return result;
    default:
        result.problem = "the inspector failed";
        if (!output.errorTail.empty())
            result.problem += ": " + output.errorTail.back();
        return result;
    }
    const std::optional<CandidateMeasures> measures =
        lines.size() == 1 ? ParseInspectorLine(lines.front()) : std::nullopt;
    if (!measures)
    {
        result.problem = "the inspector gave no valid answer";
        return result;
    }
    result.state = InspectionState::Measured;
    result.measures = *measures;
    return result;
}
