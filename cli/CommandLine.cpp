#include "CommandLine.h"

#include "FolderTools.h"
#include "RepairRun.h"
#include "SettingsStore.h"
#include "TargetFolder.h"
#include "TerminalHost.h"
#include "TextTable.h"

#include <QString>

#include <algorithm>
#include <csignal>
#include <exception>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kUsage =
    "Usage: sorvane-repair [--engine-only] [--images WHEN] [--json] -o TARGET_FOLDER FILE...\n"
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
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "Ctrl+C, SIGTERM and SIGHUP stop the run: helper programs are ended, the file being repaired\n"
    "is finished as far as it got, the files after it are left as they are.\n"
    "Exit status: 0 when every file has a recommended result, 1 when any has none, 2 on a usage\n"
    "error.\n";

std::string Utf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

volatile std::sig_atomic_t g_terminationSignal = 0;

void OnInterrupt(int signalNumber)
{
    if (signalNumber != SIGINT)
        g_terminationSignal = signalNumber;
    CTerminalHost::RequestStop();
}

// Ctrl+C, SIGTERM and SIGHUP ask the run to stop: the helper running is ended and no other starts.
// A second one of the same ends the tool at once (its helpers end with it, see ProcessLauncher.h).
class CInterruptGuard
{
public:
    CInterruptGuard()
    {
        CTerminalHost::ClearStopRequest();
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
        m_err << (m_terminal ? "\r\x1b[K" : "") << Utf8(text) << "\n" << std::flush;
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

// One line per file: the recommended candidate with its clean pages out of its pages.
std::string ResultLine(const FileResult& result)
{
    const std::string source = result.source.string();
    if (result.verdict == FileVerdict::NotStarted)
        return "Not repaired (stopped): " + source;
    const Candidate* best = result.Recommended();
    if (result.verdict != FileVerdict::Repaired || best == nullptr)
        return Utf8(TranslateText(result.messageKey)) + ": " + source;
    std::string line = Utf8(TranslateText(result.messageKey)) + ": " + source + " -> " + best->file.string();
    if (best->inspection == InspectionState::Measured)
        line += " (" + std::to_string(best->measures.cleanPages) + " / " +
                std::to_string(best->measures.pages) + " clean pages)";
    else
        line += " (not inspected)";
    return line;
}

std::string NotStartedJson(const FileResult& result)
{
    FileResult shown = result;
    shown.messageKey = L"Stopped";
    return ResultJson(shown, true);
}

int RunEngineOnFile(const CCommandLine& commandLine, std::ostream& err, bool terminal)
{
    CTerminalHost host({}, err, terminal);
    CStreamStatusCell status(err, terminal);
    CStreamProgressCell progress(err, terminal);
    std::wstring message;
    bool repaired = false;
    try
    {
        repaired = RunVostraEngine(WideFromPath(commandLine.files[0]), WideFromPath(commandLine.files[1]),
                                   &status, &progress, message, PumpAndCheckStop, &host);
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
    err << (message.empty() ? std::string("Fail") : Utf8(message)) << "\n";
    return kExitNotRepaired;
}

int RunBatch(const CCommandLine& commandLine, std::ostream& out, std::ostream& err, bool terminal)
{
    std::error_code ec;
    fs::path target = fs::absolute(commandLine.targetFolder, ec);
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec))
    {
        err << "sorvane-repair: the target folder " << target << " cannot be made\n";
        return kExitUsage;
    }
    if (!IsSuitableTargetFolder(target))
    {
        err << "sorvane-repair: " << Utf8(TranslateText(kUnsuitableTargetText)) << ": " << target.string()
            << "\n";
        return kExitUsage;
    }

    std::vector<std::wstring> files;
    for (const fs::path& file : commandLine.files)
        files.push_back(WideFromPath(fs::absolute(file, ec)));

    CMemorySettingsStore settings;
    if (commandLine.images)
        settings.SetString(kHelpersSection, kImageRebuildsValue, *commandLine.images);
    CQtProcessLauncher launcher;
    CRepairSetup setup = CRepairSetup::ForInstalledProgram(settings, launcher);
    setup.useHelpers = !commandLine.engineOnly;

    CTerminalHost host(files, err, terminal);
    host.m_targetFolder = target;
    if (commandLine.json)
    {
        // One line per file as soon as it is done, so a script can follow a long run.
        host.m_onFileFinished = [&out](int, const FileResult& result)
        {
            if (result.verdict != FileVerdict::NotStarted) // those are listed at the end
                out << ResultJson(result, true) << std::endl;
        };
    }
    PrepareRepairRun(host);
    const std::vector<FileResult> results = RepairRun(host, setup);

    int repaired = 0;
    int stopped = 0;
    for (const FileResult& result : results)
    {
        if (result.verdict == FileVerdict::Repaired)
            ++repaired;
        else if (result.verdict == FileVerdict::NotStarted || result.verdict == FileVerdict::Stopped)
            ++stopped;
        if (commandLine.json)
        {
            if (result.verdict == FileVerdict::NotStarted)
                out << NotStartedJson(result) << "\n";
        }
        else
            out << ResultLine(result) << "\n";
    }
    const int total = static_cast<int>(results.size());
    std::ostream& summary = commandLine.json ? err : out;
    summary << repaired << " of " << total << " file(s) repaired";
    if (stopped > 0)
        summary << ", " << stopped << " left when the run was stopped";
    summary << ". Output folder: " << target.string() << "\n";
    out.flush();
    return repaired == total ? kExitRepaired : kExitNotRepaired;
}

} // namespace

int TerminationSignal()
{
    return g_terminationSignal;
}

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
        else if (argument == "--json")
            commandLine.json = true;
        else if (argument == "--images" || argument.rfind("--images=", 0) == 0)
        {
            std::string value;
            if (argument.size() > 9 && argument[8] == '=')
                value = argument.substr(9);
            else if (argument == "--images" && i + 1 < arguments.size())
                value = arguments[++i];
            const std::wstring wide(value.begin(), value.end());
            if (!ParseImageRebuilds(wide))
                return UsageError("--images takes always, when-needed or never");
            commandLine.images = wide;
        }
        else if (argument == "-o" || argument == "--output" || argument.rfind("--output=", 0) == 0)
        {
            if (haveTarget)
                return UsageError("-o given twice");
            std::string value;
            if (argument.size() > 9 && argument[8] == '=')
                value = argument.substr(9);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            if (value.empty())
                return UsageError("-o needs a folder");
            commandLine.targetFolder = value;
            haveTarget = true;
        }
        else
            return UsageError("unknown option " + argument);
    }

    if (haveTarget)
    {
        if (paths.empty())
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
    }
    return kExitUsage;
}
