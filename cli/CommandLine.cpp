#include "CommandLine.h"

#include "FinishedReports.h"
#include "FolderTools.h"
#include "ParallelRun.h"
#include "PrintedName.h"
#include "RepairRun.h"
#include "SettingsStore.h"
#include "StagedFile.h"
#include "TargetFolder.h"
#include "TerminalView.h"
#include "TextTable.h"
#include "WidePath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <exception>
#include <functional>
#include <iostream>
#include <iterator>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kUsage =
    "Usage: sorvane-repair [OPTION]... -o TARGET_FOLDER FILE...\n"
    "       sorvane-repair [OPTION]... -o TARGET_FOLDER --files-from LIST [FILE]...\n"
    "       sorvane-repair --engine-only SOURCE TARGET\n";

constexpr const char* kHelp =
    "Repairs damaged PDF files.\n"
    "\n"
    "Each FILE gets a folder of its own inside TARGET_FOLDER, named after the file and numbered\n"
    "\"(1)NAME\", \"(2)NAME\" ... when the name is taken. It holds the repaired file under the source's\n"
    "name and, when the helper programs are installed beside this tool, up to four further candidates\n"
    "(NAME_image_Rep.pdf, NAME_Rep1.pdf, NAME_image2_Rep.pdf, NAME_Rep2.pdf), and repair-report.json.\n"
    "When the inspector (sorvane-inspect) is installed too, every candidate is measured and the best\n"
    "one is recommended: it is printed with its clean pages and its page count. The source files are\n"
    "only read.\n"
    "\n"
    "With --engine-only and no -o, SOURCE is repaired by the engine alone straight into the file\n"
    "TARGET; its steps and percentages are shown on standard error.\n"
    "\n"
    "Options:\n"
    "  -o, --output FOLDER  the target folder (made when missing)\n"
    "      --engine-only    the program's own engine only, no helper programs\n"
    "      --images WHEN    image rebuilds: always (default), when-needed (only when no text\n"
    "                       candidate has every page clean) or never\n"
    "      --json           one JSON object per file on standard output (the report and the\n"
    "                       output folder), the summary on standard error\n"
    "  -j, --jobs N         repair N files at once, each in a process of its own (default: one\n"
    "                       per core); folders are numbered as in a run of one file at a time\n"
    "      --files-from LIST  also repair the files named in LIST, one per line (- reads\n"
    "                       standard input); a carriage return just before a line break is\n"
    "                       dropped, an entry longer than the system's path limit is refused\n"
    "  -0, --null           entries of LIST end with a NUL byte instead of a line break, every\n"
    "                       other byte kept\n"
    "  -r, --recursive      a FOLDER argument stands for every *.pdf beneath it (links not followed;\n"
    "                       TARGET_FOLDER and folders holding a repair-report.json left out)\n"
    "      --skip-done      leave out files whose folder in TARGET_FOLDER already holds a finished\n"
    "                       report for the same path and content: a stopped run continues\n"
    "      --shard K/N      repair only the files at positions K, K+N, K+2N ... of the sorted list,\n"
    "                       to spread one job over N machines sharing TARGET_FOLDER\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "Ctrl+C, SIGTERM and SIGHUP stop the run: helper programs are ended, the file being repaired\n"
    "is finished as far as it got, the files after it are left as they are. With several files at\n"
    "once, the first Ctrl+C lets the running files finish and starts no more; a second one (or\n"
    "SIGTERM, SIGHUP) stops them and removes their unfinished folders.\n"
    "Exit status: 0 when every file has a recommended result, 1 when any has none (a file that\n"
    "is missing, is no regular file, or lies in a folder that cannot be read counts as one), 2 on a\n"
    "usage error or a temporary folder (TMPDIR) that cannot be written.\n";

volatile std::sig_atomic_t g_terminationSignal = 0;

void OnInterrupt(int signalNumber)
{
    if (signalNumber != SIGINT)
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

std::string ParseJobs(const std::string& text, unsigned& jobs)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 256)
        return "-j takes a number of files from 1 to 256";
    jobs = value;
    return {};
}

CCommandLine UsageError(std::string error)
{
    CCommandLine commandLine;
    commandLine.mode = CCommandLine::Mode::UsageError;
    commandLine.error = std::move(error);
    return commandLine;
}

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

// A path as the terminal shows it: control characters and bytes that are not UTF-8 escaped.
std::string DisplayPath(const fs::path& path)
{
    return PrintableUtf8(path);
}

// One line per file: its status, and the recommended candidate with its readable pages.
std::string ResultLine(const FileResult& result)
{
    const std::string source = DisplayPath(result.source);
    const Candidate* best = result.Recommended();
    std::string line = PrintableUtf8(StatusText(result)) + ": " + source;
    if (best == nullptr)
        return line;
    line += " -> " + DisplayPath(best->file);
    if (best->inspection == InspectionState::Measured)
        line += " (" + DisplayUtf8(ReadablePagesText(best->measures.readablePages, best->measures.pages)) + ")";
    else
        line += " (not inspected)";
    for (const ResultNote& note : result.warnings)
        line += "\n  " + std::string(NoteCodeName(note.code)) + ": " + PrintableUtf8(NoteText(note));
    return line;
}

int RunEngineOnFile(const CCommandLine& commandLine, std::ostream& err, bool terminal)
{
    // A folder, FIFO or device of that name is not ours to replace; a regular file (or a link to
    // one) is replaced only once the repair is complete.
    struct stat sourceInfo
    {
    };
    if (::stat(commandLine.files[0].c_str(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
    {
        err << "Source is missing or not a regular file: " << DisplayPath(commandLine.files[0]) << "\n";
        return kExitNotRepaired;
    }
    RemoveAbandonedWorkspaces();
    if (!TargetReplaceable(commandLine.files[1]))
    {
        err << "Target exists and is not a regular file: " << DisplayPath(commandLine.files[1]) << "\n";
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
        err << "Done\n";
        return kExitRepaired;
    }
    err << (message.empty() ? std::string("Fail") : PrintableUtf8(message)) << "\n";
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

// A result line with the file's place in the input list in front. The run of one file of a parallel
// run (a worker's) leaves it out: the run that started it knows the place.
std::string WithIndex(const std::string& json, std::optional<std::size_t> index)
{
    return json.size() < 2 || !index ? json : "{\"index\":" + std::to_string(*index) + "," + json.substr(1);
}

// Why a source was left out, for standard error.
std::string ProblemLine(const InputProblem& problem)
{
    const std::string path = DisplayPath(problem.path);
    switch (problem.kind)
    {
    case InputProblemKind::Missing:
        return "not repaired, no such file: " + path;
    case InputProblemKind::NotRegularFile:
        return "not repaired, not a regular file: " + path;
    case InputProblemKind::Unreadable:
        return "not repaired, cannot be examined: " + path;
    case InputProblemKind::UnreadableFolder:
        return "files left out, the folder cannot be read: " + path;
    case InputProblemKind::PathTooLong:
        return "not repaired, the path is longer than the system takes: " + path;
    case InputProblemKind::EntryTooLong:
        return "not repaired, entry " + std::to_string(problem.line) +
               " of the list is longer than the system's path limit";
    case InputProblemKind::EntryWithNul:
        return "not repaired, entry " + std::to_string(problem.line) +
               " of the list holds a NUL byte (lists of such names need -0)";
    }
    return "not repaired: " + path;
}

BatchSources GatherSources(const CCommandLine& commandLine, const fs::path& target, BatchCounts& counts,
                           std::ostream& out, std::ostream& err)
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
    for (const fs::path& folder : list.ownFolders)
        err << "sorvane-repair: left out, a folder of repaired files: " << DisplayPath(folder) << "\n";
    for (const fs::path& duplicate : list.duplicates)
        err << "sorvane-repair: listed again, repaired once: " << DisplayPath(duplicate) << "\n";
    for (const InputProblem& problem : list.problems)
        err << "sorvane-repair: " << ProblemLine(problem) << "\n";

    std::optional<CFinishedReports> finished;
    if (commandLine.skipDone)
    {
        finished.emplace(target);
        for (const fs::path& report : finished->Skipped())
            err << "sorvane-repair: not read, not a regular file of at most 1 MiB (its file is repaired "
                   "again): "
                << DisplayPath(report) << "\n";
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
                ++counts.skipped;
                counts.repaired += finished->WasRepaired(source, digest) ? 1 : 0;
                if (!commandLine.json)
                    out << "Already done: " << DisplayPath(source) << "\n";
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
                       BatchCounts& counts, std::ostream& out, std::ostream& err, bool terminal)
{
    CMemorySettingsStore settings;
    if (commandLine.images)
        settings.SetString(kHelpersSection, kImageRebuildsValue, *commandLine.images);
    CQtProcessLauncher launcher;
    CRepairSetup setup = CRepairSetup::ForInstalledProgram(settings, launcher);
    setup.useHelpers = !commandLine.engineOnly;
    setup.targetFolder = target;

    const auto IndexOf = [&](std::size_t row)
    { return commandLine.into.empty() ? std::optional<std::size_t>(sources.indices[row]) : std::nullopt; };
    CTerminalView view(sources.files, err, terminal);
    if (commandLine.json)
    {
        // One line per file as soon as it is done, so a script can follow a long run.
        view.m_onFileFinished = [&](std::size_t row, const FileResult& result)
        {
            if (result.verdict != FileVerdict::NotStarted) // those are listed at the end
                out << WithIndex(ResultJson(result, true), IndexOf(row)) << std::endl;
        };
    }
    const CSignalStop stop(&CTerminalView::StopRequested, [&view] { view.NoticeStop(); });
    std::vector<FileResult> results;
    if (commandLine.into.empty())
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
    for (std::size_t row = 0; row < results.size(); ++row)
    {
        const FileResult& result = results[row];
        CountResult(VerdictName(result.verdict), counts);
        if (!commandLine.json)
            out << ResultLine(result) << "\n";
        else if (result.verdict == FileVerdict::NotStarted)
            out << WithIndex(ResultJson(result, true), IndexOf(row)) << "\n";
    }
}

volatile std::sig_atomic_t g_interruptedOnce = 0;

// Many files at once: the first Ctrl+C starts no more files, a second one (or SIGTERM, SIGHUP) stops
// the running ones.
volatile std::sig_atomic_t g_stopNow = 0;

void OnParallelSignal(int signalNumber)
{
    if (signalNumber == SIGINT && !g_interruptedOnce)
    {
        g_interruptedOnce = 1;
        return;
    }
    if (signalNumber != SIGINT)
        g_terminationSignal = signalNumber;
    g_stopNow = 1;
}

// A human line from a file's result line (the run of one file prints its result as JSON).
std::string ParallelResultLine(const ParallelOutcome& outcome)
{
    const std::string source = DisplayPath(outcome.source);
    if (outcome.stopped)
        return "Stopped: " + source;
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(outcome.json)).object();
    const std::string status =
        PrintableUtf8(result.value(QStringLiteral("status")).toString(QStringLiteral("Fail")).toStdWString());
    const std::string recommended = JsonPathBytes(result, QStringLiteral("recommended")).value_or("");
    if (recommended.empty())
        return status + ": " + source;
    std::string line = status + ": " + source + " -> " + DisplayPath(outcome.outputFolder / recommended);
    for (const QJsonValue& candidate : result.value(QStringLiteral("candidates")).toArray())
    {
        const QJsonObject measures = candidate.toObject();
        if (JsonPathBytes(measures, QStringLiteral("file")) != recommended)
            continue;
        if (measures.value(QStringLiteral("pages")).isDouble())
            line += " (" +
                    DisplayUtf8(ReadablePagesText(measures.value(QStringLiteral("readable_pages")).toInt(),
                                                  measures.value(QStringLiteral("pages")).toInt())) +
                    ")";
        else
            line += " (not inspected)";
    }
    return line;
}

void RunFilesInParallel(const CCommandLine& commandLine, const fs::path& target, unsigned jobs,
                        const BatchSources& sources, BatchCounts& counts, std::ostream& out)
{
    ParallelSettings settings;
    settings.tool = OwnExecutable();
    settings.targetFolder = target;
    settings.jobs = jobs;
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

    const std::vector<ParallelOutcome> outcomes =
        RunParallel(settings, sources.files,
                    [&](const ParallelOutcome& outcome)
                    {
                        const QString verdict =
                            QJsonDocument::fromJson(QByteArray::fromStdString(outcome.json))
                                .object()
                                .value(QStringLiteral("verdict"))
                                .toString(outcome.stopped ? QStringLiteral("stopped") : QStringLiteral("failed"));
                        CountResult(outcome.stopped ? "stopped" : verdict.toStdString(), counts);
                        if (commandLine.json && !outcome.json.empty())
                            out << WithIndex(outcome.json, sources.indices[outcome.index]) << std::endl;
                        else if (!commandLine.json)
                            out << ParallelResultLine(outcome) << std::endl;
                    },
                    startNoMore.Token(), endRunning.Token());
    counts.stopped += static_cast<int>(sources.files.size() - outcomes.size()); // never started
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
            err << "sorvane-repair: the temporary folder cannot be written (" << problem
                << "); set TMPDIR to a folder with room: " << DisplayPath(TemporaryFolder()) << "\n";
            return kExitUsage;
        }
    }
    std::error_code ec;
    fs::path target = fs::absolute(commandLine.targetFolder, ec);
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec))
    {
        err << "sorvane-repair: the target folder " << DisplayPath(target) << " cannot be made\n";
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
    const BatchSources sources = GatherSources(commandLine, target, counts, out, err);
    if (!sources.error.empty())
    {
        err << "sorvane-repair: " << sources.error << "\n";
        return kExitUsage;
    }
    if (sources.stopped)
    {
        err << "sorvane-repair: stopped while reading the list; nothing was repaired\n";
        return kExitNotRepaired;
    }
    const unsigned jobs =
        commandLine.jobs != 0 ? commandLine.jobs : std::max(1u, std::thread::hardware_concurrency());
    if (jobs > 1 && sources.files.size() > 1 && !OwnExecutable().empty())
        RunFilesInParallel(commandLine, target, jobs, sources, counts, out);
    else
        RunFilesInProcess(commandLine, target, sources, counts, out, err, terminal);

    std::ostream& summary = commandLine.json ? err : out;
    summary << counts.repaired << " of " << counts.total << " file(s) repaired";
    if (counts.partial > 0)
        summary << ", " << counts.partial << " partly";
    if (counts.skipped > 0)
        summary << " (" << counts.skipped << " already done)";
    if (counts.stopped > 0)
        summary << ", " << counts.stopped << " left when the run was stopped";
    summary << ". Output folder: " << DisplayPath(target) << "\n";
    // Results that never reached standard output (a full disk, a closed pipe) are a failure too.
    out.flush();
    if (!out)
    {
        err << "sorvane-repair: the results could not be written to standard output\n";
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

namespace
{

// The value of "--name VALUE", "--name=VALUE" or "-x VALUE"; false when the argument is another option.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& i, const std::string& longName,
               const char* shortName, std::optional<std::string>& value)
{
    const std::string& argument = arguments[i];
    if (argument.rfind(longName + "=", 0) == 0)
        value = argument.substr(longName.size() + 1);
    else if (argument == longName || (shortName && argument == shortName))
        value = i + 1 < arguments.size() ? std::optional<std::string>(arguments[++i]) : std::nullopt;
    else
        return false;
    if (!value)
        value = std::string();
    return true;
}

// The options of many-file runs; returns false when the argument is none of them.
bool ParseListOption(const std::vector<std::string>& arguments, std::size_t& i, CCommandLine& commandLine,
                     std::string& error)
{
    const std::string& argument = arguments[i];
    std::optional<std::string> value;
    if (argument == "-0" || argument == "--null")
        commandLine.inputs.nulSeparated = true;
    else if (argument == "-r" || argument == "--recursive")
        commandLine.inputs.recursive = true;
    else if (argument == "--skip-done")
        commandLine.skipDone = true;
    else if (argument.size() > 2 && argument.rfind("-j", 0) == 0 && argument[2] != '-')
        value = argument.substr(2), error = ParseJobs(*value, commandLine.jobs);
    else if (TakeValue(arguments, i, "--jobs", "-j", value))
        error = ParseJobs(*value, commandLine.jobs);
    else if (TakeValue(arguments, i, "--files-from", nullptr, value))
    {
        if (value->empty())
            error = "--files-from needs a file (- for standard input)";
        commandLine.inputs.filesFrom = *value;
    }
    else if (TakeValue(arguments, i, "--shard", nullptr, value))
    {
        commandLine.inputs.shard = ParseShard(*value);
        if (!commandLine.inputs.shard)
            error = "--shard takes K/N with 0 <= K < N";
    }
    else if (argument == kWorkerOption)
        commandLine.mode = CCommandLine::Mode::Worker;
    else
        return false;
    return true;
}

// -o and --images; returns false when the argument is neither.
bool ParseTargetOption(const std::vector<std::string>& arguments, std::size_t& i, CCommandLine& commandLine,
                       bool& haveTarget, std::string& error)
{
    std::optional<std::string> value;
    if (TakeValue(arguments, i, "--images", nullptr, value))
    {
        const std::wstring wide(value->begin(), value->end());
        if (!ParseImageRebuilds(wide))
            error = "--images takes always, when-needed or never";
        commandLine.images = wide;
    }
    else if (TakeValue(arguments, i, "--output", "-o", value))
    {
        if (haveTarget)
            error = "-o given twice";
        else if (value->empty())
            error = "-o needs a folder";
        commandLine.targetFolder = *value;
        haveTarget = true;
    }
    else
        return false;
    return true;
}

// What the arguments ask for, once they are all read.
CCommandLine FinishCommandLine(CCommandLine commandLine, bool haveTarget, std::vector<fs::path> paths)
{
    if (commandLine.mode == CCommandLine::Mode::Worker)
    {
        if (!paths.empty() || haveTarget)
            return UsageError(std::string(kWorkerOption) + " takes no file and no -o");
        return commandLine;
    }
    if (haveTarget)
    {
        if (paths.empty() && !commandLine.inputs.filesFrom)
            return UsageError("no file to repair");
        commandLine.mode = CCommandLine::Mode::Batch;
    }
    else if (commandLine.engineOnly)
    {
        if (paths.size() != 2)
            return UsageError("--engine-only without -o takes exactly SOURCE and TARGET");
        commandLine.mode = CCommandLine::Mode::EngineFile;
    }
    else
        return UsageError(paths.empty() ? "no target folder and no file" : "no target folder (-o)");
    commandLine.files = std::move(paths);
    return commandLine;
}

} // namespace

CCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CCommandLine commandLine;
    bool haveTarget = false;
    bool optionsEnded = false;
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-")
        {
            paths.emplace_back(argument);
            continue;
        }
        if (argument == "--")
            optionsEnded = true;
        else if (argument == "-h" || argument == "--help")
        {
            commandLine.mode = CCommandLine::Mode::Help;
            return commandLine;
        }
        else if (argument == "-V" || argument == "--version")
        {
            commandLine.mode = CCommandLine::Mode::Version;
            return commandLine;
        }
        else if (argument == "--engine-only")
            commandLine.engineOnly = true;
        else if (std::string error; ParseListOption(arguments, i, commandLine, error))
        {
            if (!error.empty())
                return UsageError(error);
        }
        else if (argument == "--json")
            commandLine.json = true;
        else if (std::string error; ParseTargetOption(arguments, i, commandLine, haveTarget, error))
        {
            if (!error.empty())
                return UsageError(error);
        }
        else
            return UsageError("unknown option " + argument);
    }

    return FinishCommandLine(std::move(commandLine), haveTarget, std::move(paths));
}

int RunCommandLine(const CCommandLine& commandLine, std::ostream& out, std::ostream& err, bool terminal)
{
    switch (commandLine.mode)
    {
    case CCommandLine::Mode::Help:
        out << kUsage << "\n" << kHelp;
        return kExitRepaired;
    case CCommandLine::Mode::Version:
        out << "sorvane-repair (Sorvane PDF Repair) " << SORVANE_VERSION << "\n";
        return kExitRepaired;
    case CCommandLine::Mode::UsageError:
        err << "sorvane-repair: " << commandLine.error << "\n" << kUsage << "Try 'sorvane-repair --help'.\n";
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
