/*
 * Runs the inspector program over a batch of candidate files in one launch and turns each line it
 * prints into measures for the file at the same position. ParseInspectorLine checks each JSON
 * field by type and range. A bad required field rejects the whole line, while optional fields fall
 * back to defaults. InspectCandidates matches lines to requests in order and blames the file in
 * progress when the run ends early. It then launches again on the files after that one, unless the
 * program failed to start or finished without answering.
 */
#include "CandidateInspection.h"


#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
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
    // The floor test rejects fractions and the range test rejects negatives and anything past
    // maximum, so the later casts cannot overflow; for example 3.5 or -1 fail, while 12 passes.
    return value >= 0 && value <= maximum && std::floor(value) == value;
}

bool TakeFlag(const QJsonObject& object, const char* name, bool& value)
{
    const QJsonValue field = object.value(QLatin1String(name));
    // A missing or non-boolean field fails and leaves value untouched.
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
    // A count mismatch or any bad entry gives an empty vector, never a partial one.
    if (static_cast<std::size_t>(array.size()) != states)
        return numbers;
    for (const QJsonValue item : array)
    {
        // Non-numbers become -1, so the single range test rejects them too.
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
    // Malformed JSON or a line that is not an object gives nullopt, which the caller reports as no
    // valid answer.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    double pages = 0, clean = 0, chars = 0, warnings = 0;
    CandidateMeasures m;
    // All of these fields are required, and more clean pages than pages makes the line invalid.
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
    // If readable_pages is present, lost_pages and examined_pages must be present too, each at
    // most pages. Readable must be at least clean, and readable plus lost must fit within
    // examined. Without these fields readable equals clean, lost is 0 and examined equals pages.
    if (object.contains(QLatin1String("readable_pages")) &&
        (!TakeCount(object, "readable_pages", pages, readable) || !TakeCount(object, "lost_pages", pages, lost) ||
         !TakeCount(object, "examined_pages", pages, examined) || readable < clean || readable + lost > examined))
        return std::nullopt;
    m.readablePages = static_cast<int>(readable);
    m.lostPages = static_cast<int>(lost);
    m.examinedPages = static_cast<int>(examined);
    // Optional, but when present it must not exceed examined; when absent it stays 0. The same
    // holds for marked_pages below.
    double damaged = 0;
    if (object.contains(QLatin1String("damaged_pages")) && !TakeCount(object, "damaged_pages", examined, damaged))
        return std::nullopt;
    m.damagedPages = static_cast<int>(damaged);
    double marked = 0;
    if (object.contains(QLatin1String("marked_pages")) && !TakeCount(object, "marked_pages", examined, marked))
        return std::nullopt;
    m.markedPages = static_cast<int>(marked);
    (void)TakeFlag(object, "reader_repaired", m.readerRepaired);
    (void)TakeFlag(object, "has_form_fields", m.hasFormFields);
    // A state string longer than examined is ignored entirely; otherwise characters outside the
    // accepted set are dropped, so pageStates can be shorter than the string.
    const QString states = object.value(QLatin1String("page_states")).toString();
    if (states.size() <= examined)
        for (const QChar c : states)
            if (QStringLiteral("crbdglu").contains(c))
                m.pageStates += static_cast<char>(c.unicode());
    // Page objects are kept only when there is exactly one per kept state.
    m.pageObjects = TakePageObjects(object, m.pageStates.size());
    const QString limit = object.value(QLatin1String("limit")).toString();
    // Any other value leaves m.limit as it was.
    if (limit == QLatin1String("page-cap") || limit == QLatin1String("time-budget"))
        m.limit = limit.toStdString();
    return m;
}

std::vector<InspectionResult> InspectCandidates(IProcessLauncher& launcher, const fs::path& inspector,
                                                std::span<const InspectionRequest> requests,
                                                std::chrono::milliseconds timeLimit, std::stop_token stop)
{
    // Results start default-constructed, and that is what a stopped run returns.
    std::vector<InspectionResult> results(requests.size());
    if (requests.empty())
        return results;
    ProcessOutput output;
    std::vector<std::string> lines;
    output.onOutputLine = [&lines, &requests](const std::string& line)
    {
        // At most one line past the number of requests is kept, which is enough to detect too many
        // lines.
        if (lines.size() <= requests.size()) // one more already makes the answer invalid
            lines.push_back(line);
    };
    ProgramArguments arguments;
    for (const InspectionRequest& request : requests)
    {
        // Each file is preceded by its own --thumbnail option when it has one.
        if (!request.thumbnail.empty())
        {
            arguments.emplace_back("--thumbnail");
            arguments.push_back(request.thumbnail);
        }
        arguments.push_back(request.file);
    }
    const auto count = static_cast<int>(requests.size());
    // The time limit scales with the batch; for example 4 files at 30 s each give the run 120 s.
    const LaunchOutcome outcome = launcher.RunAndWait(inspector, arguments, timeLimit * count, stop, &output);
    if (outcome == LaunchOutcome::Stopped)
        return results;

    // The lines that came before an abnormal end are the answers for the files before it.
    const bool finished = outcome == LaunchOutcome::Finished;
    // When there are more lines than files, no line is parsed and every answered file is marked
    // unreadable.
    const bool tooMany = lines.size() > requests.size();
    std::size_t answered = 0;
    for (; answered < requests.size() && answered < lines.size(); ++answered)
    {
        InspectionResult& result = results[answered];
        result.state = InspectionState::Unreadable;
        const std::optional<CandidateMeasures> measures =
            tooMany ? std::nullopt : ParseInspectorLine(lines[answered]);
        if (!measures)
        {
            // A line that begins with an error object is the inspector's own report on that file.
            result.problem = lines[answered].starts_with("{\"error\"") ? "the inspector could not read the file"
                                                                         : "the inspector gave no valid answer";
            continue;
        }
        result.state = InspectionState::Measured;
        result.measures = *measures;
    }
    // Every file got a line, so the outcome no longer matters.
    if (answered == requests.size())
        return results;

    // The file being measured when the run ended takes the blame.
    InspectionResult& blamed = results[answered];
    // Here answered is below requests.size(), so results[answered] is the first file without a
    // line.
    blamed.state = InspectionState::Unreadable;
    switch (outcome)
    {
    case LaunchOutcome::Crashed:
        blamed.problem = "the inspector crashed";
        break;
    case LaunchOutcome::TimedOut:
        blamed.problem = "the inspector ran out of time";
        break;
    case LaunchOutcome::FailedToStart:
        blamed.problem = "the inspector could not be started";
        break;
    case LaunchOutcome::FailedStatus:
        blamed.problem = "the inspector failed";
        if (!output.errorTail.empty())
            blamed.problem += ": " + output.errorTail.back();
        break;
    case LaunchOutcome::Finished:
    // Finished reaches here only when there were fewer lines than files.
    case LaunchOutcome::Stopped:
        blamed.problem = "the inspector gave no valid answer";
        break;
    }
    // A program that cannot start, or that ended normally without answering, would fail the rest alike.
    if (outcome == LaunchOutcome::FailedToStart || finished)
    {
        // For example, 5 requests with 2 answers give files 4 and 5 a copy of file 3's result.
        for (std::size_t i = answered + 1; i < requests.size(); ++i)
            results[i] = blamed;
        return results;
    }
    // The run crashed, timed out or ended with a failure status partway through, so a fresh run
    // takes the files after the blamed one. Each call covers at least one file fewer, so the
    // recursion ends.
    const std::vector<InspectionResult> rest =
        InspectCandidates(launcher, inspector, requests.subspan(answered + 1), timeLimit, stop);
    // The sub-results go right after the blamed file, which keeps positions aligned with requests.
    std::copy(rest.begin(), rest.end(), results.begin() + static_cast<std::ptrdiff_t>(answered) + 1);
    return results;
}
