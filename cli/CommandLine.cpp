#include "CommandLine.h"

#include "CliText.h"
#include "FinishedReports.h"
#include "FolderTools.h"
#include "ParallelRun.h"
#include "PrintedName.h"
#include "RepairRun.h"
#include "ResultOutput.h"
#include "SettingsStore.h"
#include "StagedFile.h"
#include "TargetFolder.h"
#include "TerminalView.h"
#include "TextTable.h"
#include "WidePath.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <csignal>
#include <exception>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// The signal that stopped the run: main ends the tool with it once the run has cleaned up, so that a
// shell loop or make stops too (a shell stops a loop only when its command died of the signal).
volatile std::sig_atomic_t g_terminationSignal = 0;

void OnInterrupt(int signalNumber)
{
    g_terminationSignal = signalNumber;
    CTerminalView::RequestStop();
}

// Ctrl+C, SIGTERM and SIGHUP ask the run to stop: the helper running is ended and no other starts.
// A second one of the same ends the tool at once (its helpers end with it, see ProcessLauncher.h).
class CInterruptGuard
{
public:
    CInterruptGuard()
    {
        CTerminalView::ClearStopRequest();
        g_terminationSignal = 0;
        struct sigaction action
        {
        };
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~CInterruptGuard()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    CInterruptGuard(const CInterruptGuard&) = delete;
    CInterruptGuard& operator=(const CInterruptGuard&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[std::size(kSignals)]{};
};

// Passes a stop that a signal asked for on to the run: the handler may only set a flag, so a watcher
// looks at it every few milliseconds and requests the stop in its place, then calls onStop once.
class CSignalStop
{
public:
    explicit CSignalStop(std::function<bool()> flagSet = &CTerminalView::StopRequested,
                         std::function<void()> onStop = {})
        : m_watcher(
              [this, flagSet = std::move(flagSet), onStop = std::move(onStop)](std::stop_token end)
              {
                  while (!end.stop_requested())
                  {
                      if (flagSet() && !m_stop.stop_requested())
                      {
                          m_stop.request_stop();
                          if (onStop)
                              onStop();
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  }
              })
    {
    }
    std::stop_token Token() const { return m_stop.get_token(); }

private:
    std::stop_source m_stop;
    std::jthread m_watcher; // last: it uses m_stop
};

// The engine-only form shows its steps as lines and its percentages in place (or as lines).
class CStreamStatusCell : public IStatusCell
{
public:
    CStreamStatusCell(std::ostream& err, bool terminal) : m_err(err), m_terminal(terminal) {}
    void SetTextColour(CRgb) override {}
    void SetText(const std::wstring& text) override
    {
        m_err << (m_terminal ? "\r\x1b[K" : "") << PrintableUtf8(TranslateText(text)) << "\n" << std::flush;
    }

private:
    std::ostream& m_err;
    bool m_terminal;
};

class CStreamProgressCell : public IProgressCell
{
public:
    CStreamProgressCell(std::ostream& err, bool terminal) : m_err(err), m_terminal(terminal) {}
    void SetValue(int value) override
    {
        if (m_terminal)
            m_err << "\r\x1b[K" << value << "%" << std::flush;
        else
            m_err << value << "%\n";
    }

private:
    std::ostream& m_err;
    bool m_terminal;
};

int RunEngineOnFile(const CCommandLine& commandLine, std::ostream& err, bool terminal)
{
    // A folder, FIFO or device of that name is not ours to replace; a regular file (or a link to
    // one) is replaced only once the repair is complete.
    struct stat sourceInfo
    {
    };
    if (::stat(commandLine.files[0].c_str(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
    {
        err << CliText(L"Source is missing or not a regular file: %1", {DisplayPath(commandLine.files[0])})
            << "\n";
        return kExitNotRepaired;
    }
    RemoveAbandonedWorkspaces();
    if (!TargetReplaceable(commandLine.files[1]))
    {
        err << CliText(L"Target exists and is not a regular file: %1", {DisplayPath(commandLine.files[1])})
            << "\n";
        return kExitNotRepaired;
    }
    const CSignalStop stop;
    CStreamStatusCell status(err, terminal);
    CStreamProgressCell progress(err, terminal);
    // Holds the record of the staged target alone: a kill leaves nothing the next run cannot prove ours.
    CPrivateFolder stagingRecord(kRunFolderPrefix);
    stagingRecord.RecordStaging();
    std::wstring message;
    bool repaired = false;
    try
    {
        repaired = RunEngineStaged(RunRebuilder, commandLine.files[0], commandLine.files[1], &status,
                                   &progress, message, stop.Token(), OutputPermissions(commandLine.files[0]));
    }
    catch (const std::exception& error)
    {
        message = QString::fromUtf8(error.what()).toStdWString();
    }
    if (terminal)
        err << "\r\x1b[K";
    if (repaired)
    {
        err << CliText(L"Done") << "\n";
        return kExitRepaired;
    }
    err << PrintableUtf8(TranslateText(message.empty() ? std::wstring(L"Fail") : message)) << "\n";
    return kExitNotRepaired;
}

// The counts behind the summary line and the exit status.
struct BatchCounts
{
    int total = 0;
    int repaired = 0; // every page readable
    int partial = 0;  // something to open, pages missing
    int stopped = 0;
    int skipped = 0; // already done in an earlier run (repaired ones count as repaired too)
};

// The run's sources, absolute, and their positions in the list as given (the JSON lines' "index").
struct BatchSources
{
    std::vector<fs::path> files;
    std::vector<std::size_t> indices;
    std::string error;
    bool stopped = false; // a signal came while the list was read
};

// Why a source was left out, for standard error, and as the status of its --json line.
struct ProblemText
{
    InputOutcome outcome;
    const wchar_t* status; // a text table key
    std::string line;      // for standard error
};

ProblemText DescribeProblem(const InputProblem& problem)
{
    const std::string path = DisplayPath(problem.path);
    const std::string entry = std::to_string(problem.line);
    switch (problem.kind)
    {
    case InputProblemKind::Missing:
        return {InputOutcome::Missing, L"No such file", CliText(L"not repaired, no such file: %1", {path})};
    case InputProblemKind::NotRegularFile:
        return {InputOutcome::NotRegularFile, L"Not a regular file",
                CliText(L"not repaired, not a regular file: %1", {path})};
    case InputProblemKind::Unreadable:
        return {InputOutcome::Unreadable, L"Cannot be examined",
                CliText(L"not repaired, cannot be examined: %1", {path})};
    case InputProblemKind::UnreadableFolder:
        return {InputOutcome::UnreadableFolder, L"The folder cannot be read",
                CliText(L"files left out, the folder cannot be read: %1", {path})};
    case InputProblemKind::PathTooLong:
        return {InputOutcome::PathTooLong, L"The path is longer than the system takes",
                CliText(L"not repaired, the path is longer than the system takes: %1", {path})};
    case InputProblemKind::EntryTooLong:
        return {
            InputOutcome::EntryTooLong, L"The entry is longer than the system's path limit",
            CliText(L"not repaired, entry %1 of the list is longer than the system's path limit", {entry})};
    case InputProblemKind::EntryWithNul:
        return {InputOutcome::EntryWithNul, L"The entry holds a NUL byte",
                CliText(L"not repaired, entry %1 of the list holds a NUL byte (lists of such names need -0)",
                        {entry})};
    }
    return {InputOutcome::Unreadable, L"Cannot be examined",
            CliText(L"not repaired, cannot be examined: %1", {path})};
}

// A file whose result the run makes up itself: it never reached a run of its own, or its run was lost.
FileResult MadeUpResult(const fs::path& source, FileVerdict verdict, const wchar_t* messageKey)
{
    FileResult result;
    result.source = source;
    result.verdict = verdict;
    result.messageKey = messageKey;
    if (verdict == FileVerdict::Stopped)
        result.failure = NoteCode::Stopped;
    return result;
}

// Tells of the inputs that are not run: on standard error as they are found, and with --json as lines
// of their own in list order.
void ReportLeftOutInputs(const CCommandLine& commandLine, const InputList& list, CResultOutput& output,
                         std::ostream& err)
{
    for (const fs::path& folder : list.ownFolders)
        err << "sorvane-repair: "
            << CliText(L"left out, a folder of repaired files: %1", {DisplayPath(folder)}) << "\n";
    for (const InputDuplicate& duplicate : list.duplicates)
    {
        err << "sorvane-repair: "
            << CliText(L"listed again, repaired once: %1", {DisplayPath(duplicate.path)}) << "\n";
        if (commandLine.json)
            output.Add(duplicate.position,
                       ResultJsonLine(MadeUpResult(duplicate.path, FileVerdict::NotStarted, L"Not started"),
                                      duplicate.position, InputOutcome::Duplicate,
                                      "\"first_index\":" + std::to_string(duplicate.firstPosition)) +
                           "\n");
    }
    for (const InputProblem& problem : list.problems)
    {
        const ProblemText text = DescribeProblem(problem);
        err << "sorvane-repair: " << text.line << "\n";
        if (!commandLine.json)
            continue;
        FileResult result = MadeUpResult(problem.path, FileVerdict::Failed, text.status);
        result.failure = NoteCode::SourceUnreadable;
        const bool entry =
            problem.kind == InputProblemKind::EntryTooLong || problem.kind == InputProblemKind::EntryWithNul;
        output.Add(problem.position,
                   ResultJsonLine(result, problem.position, text.outcome,
                                  entry ? "\"entry\":" + std::to_string(problem.line) : std::string()) +
                       "\n");
    }
}

BatchSources GatherSources(const CCommandLine& commandLine, const fs::path& target, BatchCounts& counts,
                           CResultOutput& output, std::ostream& err)
{
    InputListOptions options = commandLine.inputs;
    options.arguments = commandLine.files;
    options.targetFolder = target;
    const CSignalStop stop;
    options.stop = stop.Token();
    InputList list = MakeInputList(options, STDIN_FILENO);
    BatchSources sources;
    sources.error = std::move(list.error);
    if (!sources.error.empty())
        return sources;
    if (list.stopped)
    {
        sources.stopped = true;
        return sources;
    }
    CheckSources(list);
    // Every input with a place in the list gets its line in that place.
    for (const std::size_t position : list.positions)
        output.Expect(position);
    if (commandLine.json)
    {
        for (const InputProblem& problem : list.problems)
            if (problem.position)
                output.Expect(*problem.position);
        for (const InputDuplicate& duplicate : list.duplicates)
            output.Expect(duplicate.position);
    }
    ReportLeftOutInputs(commandLine, list, output, err);

    std::optional<CFinishedReports> finished;
    if (commandLine.skipDone)
    {
        finished.emplace(target);
        for (const fs::path& report : finished->Skipped())
            err << "sorvane-repair: "
                << CliText(L"not read, not a regular file of at most 1 MiB (its file is repaired again): %1",
                           {DisplayPath(report)})
                << "\n";
    }
    std::error_code ec;
    for (std::size_t i = 0; i < list.files.size(); ++i)
    {
        const fs::path source = fs::absolute(list.files[i], ec);
        // After a stop no more digests are taken: the run marks the rest as not started.
        if (finished && !stop.Token().stop_requested())
        {
            // A stop while a large source is read ends its digest too; the run then lists it as not started.
            const std::string digest = DigestFile(source, stop.Token()).sha256;
            if (!stop.Token().stop_requested() && finished->Contains(source, digest))
            {
                const FileVerdict earlier =
                    finished->EarlierVerdict(source, digest).value_or(FileVerdict::Failed);
                ++counts.skipped;
                counts.repaired += finished->WasRepaired(source, digest) ? 1 : 0;
                // Its line carries the earlier verdict: a script sees what the folder holds.
                FileResult result = MadeUpResult(source, earlier, L"Already done");
                result.sourceSha256 = digest;
                output.Add(list.positions[i],
                           commandLine.json
                               ? ResultJsonLine(result, list.positions[i], InputOutcome::AlreadyDone) + "\n"
                               : ResultLines(result));
                continue;
            }
        }
        sources.files.push_back(source);
        sources.indices.push_back(list.positions[i]);
    }
    counts.total = static_cast<int>(list.files.size() + list.problems.size());
    return sources;
}

// A file with something to open is not a failure for scripts: repaired and partial ones both count.
void CountResult(std::string_view verdict, BatchCounts& counts)
{
    counts.repaired += verdict == "repaired" ? 1 : 0;
    counts.partial += verdict == "partial" ? 1 : 0;
    counts.stopped += verdict == "stopped" || verdict == "not-started" ? 1 : 0;
}

void RunFilesInProcess(const CCommandLine& commandLine, const fs::path& target, const BatchSources& sources,
                       BatchCounts& counts, CResultOutput& output, std::ostream& out, std::ostream& err,
                       bool terminal)
{
    CMemorySettingsStore settings;
    if (commandLine.images)
        settings.SetString(kHelpersSection, kImageRebuildsValue, *commandLine.images);
    CQtProcessLauncher launcher;
    CRepairSetup setup = CRepairSetup::ForInstalledProgram(settings, launcher);
    setup.useHelpers = !commandLine.engineOnly;
    setup.targetFolder = target;

    // A worker's file has no place known here: the run that handed it over puts the index in.
    const bool worker = !commandLine.into.empty();
    const auto IndexOf = [&](std::size_t row)
    { return worker ? std::optional<std::size_t>() : std::optional<std::size_t>(sources.indices[row]); };
    std::set<std::size_t> shown;
    const auto Show = [&](std::size_t row, const FileResult& result)
    {
        if (!shown.insert(row).second)
            return;
        if (commandLine.json)
            output.Add(IndexOf(row), ResultJsonLine(result, IndexOf(row), InputOutcome::Run) + "\n");
        else
            output.Add(IndexOf(row), ResultLines(result));
        if (worker)
        {
            // The lines a person reads, made here from the result so that any -j prints the same.
            std::string lines = ResultLines(result);
            for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
                out << kWorkerTextLine << lines.substr(at, end - at) << "\n";
            out.flush();
        }
    };
    CTerminalView view(sources.files, err, terminal);
    if (commandLine.json)
    {
        // One line per file as soon as it is done, so a script can follow a long run.
        view.m_onFileFinished = [&](std::size_t row, const FileResult& result)
        {
            if (result.verdict != FileVerdict::NotStarted) // those are listed at the end
                Show(row, result);
        };
    }
    const CSignalStop stop(&CTerminalView::StopRequested, [&view] { view.NoticeStop(); });
    std::vector<FileResult> results;
    if (!worker)
        results = RunRepair(sources.files, setup, 1, view, stop.Token());
    else
    {
        // A worker's file: its folder was made by the run that handed it over.
        CPrivateFolder runFolder(kRunFolderPrefix);
        runFolder.RecordStaging();
        setup.workspace = runFolder.Path().empty() ? fs::path() : runFolder.Path() / "work";
        std::error_code ec;
        if (setup.workspace.empty() || !fs::create_directory(setup.workspace, ec))
            setup.useHelpers = false;
        RepairJob job;
        job.source = sources.files.front();
        job.outputFolder = commandLine.into;
        results.push_back(RepairOneFile(job, setup, view, stop.Token()));
        view.FileFinished(0, results.back());
        view.RunFinished(results);
    }
    // Without --json the lines follow the run's progress lines, which share the terminal.
    for (std::size_t row = 0; row < results.size(); ++row)
    {
        CountResult(VerdictName(results[row].verdict), counts);
        Show(row, results[row]);
    }
}

volatile std::sig_atomic_t g_interruptedOnce = 0;

// Many files at once: the first Ctrl+C starts no more files, a second one (or SIGTERM, SIGHUP) stops
// the running ones.
volatile std::sig_atomic_t g_stopNow = 0;

void OnParallelSignal(int signalNumber)
{
    g_terminationSignal = signalNumber;
    if (signalNumber == SIGINT && !g_interruptedOnce)
    {
        g_interruptedOnce = 1;
        return;
    }
    g_stopNow = 1;
}

// The progress of a run of many files at once on a terminal: one line, redrawn in place, with the
// files done and the names of those running. Results printed to the same terminal clear it first.
class CParallelProgress
{
public:
    CParallelProgress(const std::vector<fs::path>& files, std::ostream& err, bool terminal)
        : m_files(files), m_err(err), m_terminal(terminal)
    {
    }
    void Started(std::size_t file)
    {
        m_running.insert(file);
        Draw();
    }
    void Finished(std::size_t file)
    {
        m_running.erase(file);
        ++m_done;
        Draw();
    }
    void Clear()
    {
        if (m_terminal && m_drawn)
            m_err << "\r\x1b[K" << std::flush;
        m_drawn = false;
    }
    void Draw()
    {
        if (!m_terminal)
            return;
        std::string line = "[" + std::to_string(m_done) + "/" + std::to_string(m_files.size()) + "]";
        for (const std::size_t file : m_running)
            line += " " + PrintableUtf8(m_files[file].filename());
        // Kept within a narrow terminal's width, so that it never wraps and is cleared whole.
        constexpr std::size_t kWidth = 78;
        if (line.size() > kWidth)
        {
            line.resize(kWidth - 3);
            while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
                line.pop_back(); // never half a character
            if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0)
                line.pop_back();
            line += "...";
        }
        m_err << "\r\x1b[K" << line << std::flush;
        m_drawn = true;
    }

private:
    const std::vector<fs::path>& m_files;
    std::ostream& m_err;
    bool m_terminal;
    bool m_drawn = false;
    std::size_t m_done = 0;
    std::set<std::size_t> m_running;
};

void RunFilesInParallel(const CCommandLine& commandLine, const fs::path& target, unsigned jobs,
                        const BatchSources& sources, BatchCounts& counts, CResultOutput& output,
                        std::ostream& err, bool terminal)
{
    CParallelProgress progress(sources.files, err, terminal);
    output.m_beforeWrite = [&progress] { progress.Clear(); };
    ParallelSettings settings;
    settings.tool = OwnExecutable();
    settings.targetFolder = target;
    settings.jobs = jobs;
    settings.onStarted = [&progress](std::size_t file) { progress.Started(file); };
    if (commandLine.engineOnly)
        settings.passOn.push_back("--engine-only");
    if (commandLine.images)
        settings.passOn.push_back("--images=" +
                                  std::string(commandLine.images->begin(), commandLine.images->end()));

    g_interruptedOnce = 0;
    g_stopNow = 0;
    // The first Ctrl+C starts no more files; a second one, SIGTERM or SIGHUP ends the running ones.
    const CSignalStop startNoMore([] { return g_interruptedOnce != 0; });
    const CSignalStop endRunning([] { return g_stopNow != 0; });
    struct sigaction action
    {
    };
    action.sa_handler = OnParallelSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[3]{};
    const int stopSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ::sigaction(stopSignals[i], &action, &previous[i]);

    // Each file's lines as its run made them; a file whose run gave none gets lines made here the same way.
    const auto Show =
        [&](std::size_t file, const FileResult& made, const std::string& json, const std::string& text)
    {
        const std::size_t index = sources.indices[file];
        if (commandLine.json)
            output.Add(index, (json.empty() ? ResultJsonLine(made, index, InputOutcome::Run)
                                            : WithIndex(json, index)) +
                                  "\n");
        else
            output.Add(index, text.empty() ? ResultLines(made) : text);
    };
    std::vector<bool> finished(sources.files.size(), false);
    RunParallel(
        settings, sources.files,
        [&](const ParallelOutcome& outcome)
        {
            finished[outcome.index] = true;
            progress.Finished(outcome.index);
            const QString verdict =
                QJsonDocument::fromJson(QByteArray::fromStdString(outcome.json))
                    .object()
                    .value(QStringLiteral("verdict"))
                    .toString(outcome.stopped ? QStringLiteral("stopped") : QStringLiteral("failed"));
            CountResult(outcome.stopped ? "stopped" : verdict.toStdString(), counts);
            if (outcome.stopped)
                Show(outcome.index, MadeUpResult(outcome.source, FileVerdict::Stopped, L"Stopped"), {}, {});
            else
            {
                FileResult lost = MadeUpResult(outcome.source, FileVerdict::Failed, L"Fail");
                lost.outputFolder = outcome.outputFolder;
                Show(outcome.index, lost, outcome.json, outcome.json.empty() ? std::string() : outcome.text);
            }
            progress.Draw();
        },
        startNoMore.Token(), endRunning.Token());
    progress.Clear();
    output.m_beforeWrite = nullptr;
    for (std::size_t file = 0; file < sources.files.size(); ++file)
    {
        if (finished[file])
            continue;
        ++counts.stopped; // never started
        Show(file, MadeUpResult(sources.files[file], FileVerdict::NotStarted, L"Not started"), {}, {});
    }
    for (int i = 0; i < 3; ++i)
        ::sigaction(stopSignals[i], &previous[i], nullptr);
}

int RunBatch(const CCommandLine& commandLine, std::ostream& out, std::ostream& err, bool terminal)
{
    // A workspace that cannot be written would fail every file as if it were beyond repair.
    if (commandLine.into.empty())
    {
        if (const std::string problem = CheckTemporaryFolder(); !problem.empty())
        {
            err << "sorvane-repair: "
                << CliText(
                       L"the temporary folder cannot be written (%1); set TMPDIR to a folder with room: %2",
                       {problem, DisplayPath(TemporaryFolder())})
                << "\n";
            return kExitUsage;
        }
    }
    std::error_code ec;
    fs::path target = fs::absolute(commandLine.targetFolder, ec);
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec))
    {
        err << "sorvane-repair: " << CliText(L"the target folder %1 cannot be made", {DisplayPath(target)})
            << "\n";
        return kExitUsage;
    }
    if (!IsSuitableTargetFolder(target))
    {
        err << "sorvane-repair: " << PrintableUtf8(TranslateText(kUnsuitableTargetText)) << ": "
            << DisplayPath(target) << "\n";
        return kExitUsage;
    }

    // What killed runs left: their workspaces, and their staged files wherever they were writing.
    if (commandLine.into.empty())
        RemoveAbandonedWorkspaces();

    BatchCounts counts;
    CResultOutput output(out, commandLine.order);
    const BatchSources sources = GatherSources(commandLine, target, counts, output, err);
    if (!sources.error.empty())
    {
        err << "sorvane-repair: " << sources.error << "\n";
        return kExitUsage;
    }
    if (sources.stopped)
    {
        err << "sorvane-repair: " << CliText(L"stopped while reading the list; nothing was repaired") << "\n";
        return kExitNotRepaired;
    }
    const unsigned jobs =
        commandLine.jobs != 0 ? commandLine.jobs : std::max(1u, std::thread::hardware_concurrency());
    if (jobs > 1 && sources.files.size() > 1 && !OwnExecutable().empty())
        RunFilesInParallel(commandLine, target, jobs, sources, counts, output, err, terminal);
    else
        RunFilesInProcess(commandLine, target, sources, counts, output, out, err, terminal);
    output.Finish();

    if (!commandLine.into.empty())
        return counts.repaired + counts.partial == counts.total ? kExitRepaired : kExitNotRepaired;
    std::string summary = CliText(L"%1 of %2 file(s) repaired",
                                  {std::to_string(counts.repaired), std::to_string(counts.total)});
    if (counts.partial > 0)
        summary += CliText(L", %1 partly", {std::to_string(counts.partial)});
    if (counts.skipped > 0)
        summary += CliText(L" (%1 already done)", {std::to_string(counts.skipped)});
    if (counts.stopped > 0)
        summary += CliText(L", %1 left when the run was stopped", {std::to_string(counts.stopped)});
    summary += CliText(L". Output folder: %1", {DisplayPath(target)});
    (commandLine.json ? err : out) << summary << "\n";
    // Results that never reached standard output (a full disk, a closed pipe) are a failure too.
    out.flush();
    if (!out)
    {
        err << "sorvane-repair: " << CliText(L"the results could not be written to standard output") << "\n";
        return kExitNotRepaired;
    }
    return counts.repaired + counts.partial == counts.total ? kExitRepaired : kExitNotRepaired;
}

// A worker of a parallel run (see ParallelRun.h): file after file from `in`, each repaired into
// the folder handed over with it, until the input ends or a signal stops the run.
int RunWorker(CCommandLine commandLine, std::istream& in, std::ostream& out, std::ostream& err)
{
    std::string folder;
    std::string source;
    while (g_terminationSignal == 0 && std::getline(in, folder, '\0') && std::getline(in, source, '\0'))
    {
        commandLine.into = folder;
        commandLine.targetFolder = commandLine.into.parent_path();
        commandLine.files = {fs::path(source)};
        commandLine.jobs = 1;
        const int status = RunBatch(commandLine, out, err, false);
        out << kWorkerDoneLine << status << std::endl;
    }
    return kExitRepaired;
}

} // namespace

int TerminationSignal()
{
    return g_terminationSignal;
}

int RunCommandLine(const CCommandLine& commandLine, std::ostream& out, std::ostream& err, bool terminal)
{
    switch (commandLine.mode)
    {
    case CCommandLine::Mode::Help:
        out << UsageText() << "\n" << HelpText();
        return kExitRepaired;
    case CCommandLine::Mode::Version:
        out << "sorvane-repair (Sorvane PDF Repair) " << SORVANE_VERSION << "\n";
        return kExitRepaired;
    case CCommandLine::Mode::UsageError:
        err << "sorvane-repair: " << commandLine.error << "\n"
            << UsageText() << CliText(L"Try 'sorvane-repair --help'.") << "\n";
        return kExitUsage;
    case CCommandLine::Mode::EngineFile:
    {
        CInterruptGuard guard;
        return RunEngineOnFile(commandLine, err, terminal);
    }
    case CCommandLine::Mode::Batch:
    {
        CInterruptGuard guard;
        return RunBatch(commandLine, out, err, terminal);
    }
    case CCommandLine::Mode::Worker:
    {
        CInterruptGuard guard;
        return RunWorker(commandLine, std::cin, out, err);
    }
    }
    return kExitUsage;
}
