#include "RepairPipeline.h"

#include "BackgroundLaunch.h"
#include "FolderTools.h"
#include "HelperProtocol.h"
#include "Inspector.h"
#include "RunHost.h"
#include "SettingsStore.h"
#include "StagedWrite.h"
#include "TextTable.h"
#include "VostraPdfParser.h"

#ifdef SORVANE_HAVE_IMAGEPDF
#include "DClgAximage.h"
#endif

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// The text the helpers find as their first argument.
constexpr const wchar_t* kHelperKeyword = L"quorinposter";

// Share of the row's bar that the engine fills when helpers follow it.
constexpr int kEngineShare = 50;

bool IsFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void RemoveFile(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// A helper that crashed or that we ended may have left half-written files behind.
bool OutputTrusted(LaunchOutcome outcome)
{
    return outcome == LaunchOutcome::Finished || outcome == LaunchOutcome::FailedStatus;
}

const char* OutcomeText(LaunchOutcome outcome)
{
    switch (outcome)
    {
    case LaunchOutcome::FailedStatus:
        return "failed";
    case LaunchOutcome::Crashed:
        return "crashed";
    case LaunchOutcome::FailedToStart:
        return "could not be started";
    case LaunchOutcome::TimedOut:
        return "ran out of time";
    default:
        return "ended";
    }
}

void SetRowColour(IGridRow& row, CRgb cells0To2, CRgb cell3)
{
    row.Source().SetTextColour(cells0To2);
    row.Status().SetTextColour(cells0To2);
    row.Progress().SetTextColour(cells0To2);
    row.Link().SetTextColour(cell3);
}

// The row's bar: the engine fills the first part, each helper step an equal slice of the rest.
class CRowProgress final : public IProgressCell
{
public:
    CRowProgress(IProgressCell& cell, bool helpersFollow)
        : m_cell(cell), m_engineShare(helpersFollow ? kEngineShare : 100)
    {
    }
    void SetValue(int value) override { Show(std::clamp(value, 0, 100) * m_engineShare / 100); }
    void SetStepCount(int count) { m_stepCount = std::max(1, count); }
    void Step(int step, int done, int total)
    {
        const double within = total > 0 ? static_cast<double>(std::clamp(done, 0, total)) / total : 0.0;
        const double part = std::min(1.0, (step + within) / m_stepCount);
        Show(m_engineShare + static_cast<int>((100 - m_engineShare) * part));
    }
    void Complete() { Show(100); }

private:
    void Show(int value)
    {
        if (value == m_shown)
            return;
        m_shown = value;
        m_cell.SetValue(value);
    }
    IProgressCell& m_cell;
    int m_engineShare;
    int m_stepCount = 1;
    int m_shown = -1;
};

// The two inputs of the helper phase and the candidates each gives.
struct HelperInput
{
    CandidateRoute repairedRoute;
    CandidateRoute imageRoute;
    const wchar_t* repairedSuffix;
    const wchar_t* imageSuffix; // before "_Rep.pdf"
};
constexpr HelperInput kSourceInput{CandidateRoute::Repaired, CandidateRoute::Image, L"_Rep1.pdf", L"_image"};
constexpr HelperInput kEngineOutputInput{CandidateRoute::Repaired2, CandidateRoute::Image2, L"_Rep2.pdf",
                                         L"_image2"};

// A page-image helper on its way: its private copy of the input, the folder it fills and the running
// program. Whatever happens to the row, the copy and the folder go with it.
struct CImageHelperRun
{
    fs::path copy;
    fs::path imageFolder;
    std::unique_ptr<CBackgroundLaunch> launch;

    ~CImageHelperRun()
    {
        launch.reset(); // ends the program if it still runs
        RemoveFile(copy);
        if (!imageFolder.empty())
            DeleteFolderTree(imageFolder);
    }
};

// One row's work, from the engine's start to the verdict.
class CRowRepair
{
public:
    CRowRepair(CRunHost& host, IGridRow& row, const CRepairSetup& setup, FileResult& result)
        : m_host(host), m_row(row), m_setup(setup), m_result(result),
          m_helpers(setup.useHelpers && !setup.workspace.empty() &&
                    (IsFile(RepairHelperPath(setup.programFolder)) ||
                     IsFile(ImageHelperPath(setup.programFolder)))),
          m_progress(row.Progress(), m_helpers)
    {
        // Without the inspector the candidates cannot be judged and the engine's result stands.
        m_result.measured = IsFile(InspectorPath(setup.programFolder)) && setup.launcher != nullptr;
    }

    void Run(const fs::path& source);

private:
    void RunEngine(const fs::path& source);
    void RunHelperPhase(const fs::path& source);
    void MakeRepairedCopy(const fs::path& input, const HelperInput& kind, int step);
    std::unique_ptr<CImageHelperRun> StartImageHelper(const fs::path& input);
    void FinishImageRebuild(std::unique_ptr<CImageHelperRun> run, const HelperInput& kind, int step);
    void WriteImageRebuild(const std::vector<std::wstring>& imageFiles, const fs::path& target,
                           CandidateRoute route, int step);
    bool ImageRebuildWanted() const;
    LaunchOutcome LaunchHelper(const fs::path& program, const fs::path& input, const fs::path& output,
                               int step, const char* what);
    void TakeHelperLine(const std::string& line, int step);
    void NoteHelperFailure(LaunchOutcome outcome, const std::vector<std::string>& errorTail,
                           const char* what);
    void AddCandidate(CandidateRoute route, const fs::path& file);
    void Inspect(Candidate& candidate);
    void ShowResult();
    bool CopyInto(const fs::path& from, const fs::path& to, const char* what);
    bool StopRequested() const { return m_host.m_stopRequested; }
    fs::path Workspace(const std::wstring& name) const { return m_setup.workspace / PathFromWide(name); }
    fs::path OutputWithSuffix(const wchar_t* suffix) const;

    CRunHost& m_host;
    IGridRow& m_row;
    const CRepairSetup& m_setup;
    FileResult& m_result;
    bool m_helpers;
    CRowProgress m_progress;
    fs::path m_outputFile;
    bool m_noSpace = false;                     // a write failed for lack of disk space
    std::vector<std::string> m_firstPageImages; // fingerprints of the source's page images, in order
    std::set<int> m_damagedPages;               // pages the last helper drew from damaged content
};

// The output file's name with suffix; the name's start is cut (never inside a character) when the
// whole would pass the folder's name limit, so a long source name keeps all its candidates.
fs::path CRowRepair::OutputWithSuffix(const wchar_t* suffix) const
{
    std::string name = m_outputFile.filename().native();
    const std::string tail = PathFromWide(suffix).native();
    const long limit = ::pathconf(m_result.outputFolder.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    if (name.size() + tail.size() > nameMax && tail.size() < nameMax)
    {
        std::size_t keep = nameMax - tail.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep; // a UTF-8 continuation byte: cut before its character
        name.resize(keep);
    }
    return m_outputFile.parent_path() / (name + tail);
}

void CRowRepair::Run(const fs::path& source)
{
    m_result.source = source;
    m_result.outputFolder = m_setup.outputFolder.empty()
                                ? ClaimOutputFolder(m_host.m_targetFolder, WideFromPath(source))
                                : m_setup.outputFolder;
    if (m_result.outputFolder.empty()) // none could be made: the engine reports it cannot write there
        m_result.outputFolder = MakeOutputFolderPath(m_host.m_targetFolder, WideFromPath(source));
    std::error_code ec;
    m_outputFile = m_result.outputFolder / source.filename();
    const FileDigest sourceDigest = DigestFile(source);
    m_result.sourceBytes = sourceDigest.bytes;
    m_result.sourceSha256 = sourceDigest.sha256;

    SetRowColour(m_row, kRepairingColour, kRepairingColour);
    RunEngine(source);
    if (IsFile(m_outputFile))
        AddCandidate(CandidateRoute::Engine, m_outputFile);
    if (m_helpers && !StopRequested())
        RunHelperPhase(source);

    DecideVerdict(m_result, StopRequested());
    if (m_noSpace && m_result.verdict == FileVerdict::Failed)
        m_result.messageKey = L"Not enough disk space";
    if (!WriteRepairReport(m_result) && fs::is_directory(m_result.outputFolder, ec))
        m_result.warnings.push_back("repair-report.json could not be written");
    ShowResult();
}

void CRowRepair::RunEngine(const fs::path& source)
{
    try
    {
        m_result.engineSucceeded =
            RunEngineStaged(m_setup.engine, source, m_outputFile, &m_row.Status(), &m_progress,
                            m_result.engineMessage, PumpAndCheckStop, &m_host);
        if (m_result.engineMessage == L"Not enough disk space")
            m_noSpace = true;
    }
    catch (...)
    {
        // A file error inside the engine: its output cannot be trusted by its word alone.
        m_result.engineSucceeded = false;
    }
}

void CRowRepair::RunHelperPhase(const fs::path& source)
{
    m_row.Status().SetText(TranslateText(L"Step 5 of 5"));
    const bool engineOutput = IsFile(m_outputFile);
    const int inputs = engineOutput ? 2 : 1;
    const bool repairer = IsFile(RepairHelperPath(m_setup.programFolder));
    const bool images =
        IsFile(ImageHelperPath(m_setup.programFolder)) && m_setup.imageRebuilds != ImageRebuilds::Never;
    m_progress.SetStepCount(inputs * ((repairer ? 1 : 0) + (images ? 1 : 0)));

    // The repaired copies come first: they are cheap, and whether image rebuilds are needed at all
    // can depend on how they turned out. Each runs whatever the image route does.
    const int firstImageStep = repairer ? inputs : 0;
    MakeRepairedCopy(source, kSourceInput, 0);
    if (engineOutput)
        MakeRepairedCopy(m_outputFile, kEngineOutputInput, 1);
    if (!ImageRebuildWanted())
        return;
    // Both inputs' pages are drawn at the same time: one helper leaves idle what the other can use, and
    // the first rebuild is written while the second helper still draws.
    std::unique_ptr<CImageHelperRun> sourceImages = StartImageHelper(source);
    std::unique_ptr<CImageHelperRun> engineImages = engineOutput ? StartImageHelper(m_outputFile) : nullptr;
    FinishImageRebuild(std::move(sourceImages), kSourceInput, firstImageStep);
    FinishImageRebuild(std::move(engineImages), kEngineOutputInput, firstImageStep + 1);
}

bool CRowRepair::ImageRebuildWanted() const
{
    if (StopRequested() || !IsFile(ImageHelperPath(m_setup.programFolder)))
        return false;
    switch (m_setup.imageRebuilds)
    {
    case ImageRebuilds::Always:
        return true;
    case ImageRebuilds::Never:
        return false;
    case ImageRebuilds::WhenNeeded:
        break;
    }
    for (const Candidate& c : m_result.candidates)
        if (c.inspection == InspectionState::Measured && c.measures.pages > 0 &&
            c.measures.cleanPages == c.measures.pages)
            return false;
    return true;
}

LaunchOutcome CRowRepair::LaunchHelper(const fs::path& program, const fs::path& input, const fs::path& output,
                                       int step, const char* what)
{
    if (m_setup.launcher == nullptr)
        return LaunchOutcome::FailedToStart;
    ProcessOutput helperOutput;
    m_damagedPages.clear();
    helperOutput.onOutputLine = [this, step](const std::string& line) { TakeHelperLine(line, step); };
    const std::vector<std::wstring> arguments{kHelperKeyword, WideFromPath(input), WideFromPath(output)};
    const LaunchOutcome outcome = m_setup.launcher->RunAndWait(
        program, arguments, m_setup.helperTimeLimit, [this] { return PumpAndCheckStop(&m_host, 0); },
        &helperOutput);
    NoteHelperFailure(outcome, helperOutput.errorTail, what);
    return outcome;
}

void CRowRepair::TakeHelperLine(const std::string& line, int step)
{
    if (const auto progress = ParsePageProgress(line))
        m_progress.Step(step, progress->first, progress->second);
    else if (const auto damaged = helper_protocol::ParseDamagedPageLine(line))
        m_damagedPages.insert(*damaged);
}

void CRowRepair::NoteHelperFailure(LaunchOutcome outcome, const std::vector<std::string>& errorTail,
                                   const char* what)
{
    if (outcome == LaunchOutcome::Finished || outcome == LaunchOutcome::Stopped)
        return;
    std::string warning = std::string(what) + " " + OutcomeText(outcome);
    const char* separator = ": ";
    for (const std::string& line : errorTail)
    {
        warning += separator + line;
        separator = "; ";
    }
    m_result.warnings.push_back(warning);
}

void CRowRepair::MakeRepairedCopy(const fs::path& input, const HelperInput& kind, int step)
{
    const fs::path helper = RepairHelperPath(m_setup.programFolder);
    if (StopRequested() || !IsFile(helper))
        return;
    const fs::path copy = Workspace(NewScratchName());
    const fs::path repaired = Workspace(NewScratchName());
    if (!CopyInto(input, copy, "the repairer's input"))
        return;
    const LaunchOutcome outcome = LaunchHelper(helper, copy, repaired, step, "the repairer");
    RemoveFile(copy);
    const fs::path target = OutputWithSuffix(kind.repairedSuffix);
    if (OutputTrusted(outcome) && IsFile(repaired) && !StopRequested() &&
        CopyInto(repaired, target, "the repairer's copy"))
        AddCandidate(kind.repairedRoute, target);
    RemoveFile(repaired);
    m_progress.Step(step, 1, 1);
}

std::unique_ptr<CImageHelperRun> CRowRepair::StartImageHelper(const fs::path& input)
{
    if (StopRequested() || m_setup.launcher == nullptr)
        return nullptr;
    auto run = std::make_unique<CImageHelperRun>();
    const fs::path copy = Workspace(L"_" + NewScratchName());
    if (!CopyInto(input, copy, "the page-image helper's input"))
        return nullptr;
    run->copy = copy;
    run->imageFolder = Workspace(L"_" + NewScratchName());
    run->launch = std::make_unique<CBackgroundLaunch>(
        *m_setup.launcher, ImageHelperPath(m_setup.programFolder),
        std::vector<std::wstring>{kHelperKeyword, WideFromPath(run->copy), WideFromPath(run->imageFolder)},
        m_setup.helperTimeLimit);
    return run;
}

void CRowRepair::FinishImageRebuild(std::unique_ptr<CImageHelperRun> run, const HelperInput& kind, int step)
{
    if (!run)
        return;
    m_damagedPages.clear();
    std::vector<std::string> errorTail;
    const LaunchOutcome outcome =
        run->launch->Wait([this] { return PumpAndCheckStop(&m_host, 0); },
                          [this, step](const std::string& line) { TakeHelperLine(line, step); }, errorTail);
    NoteHelperFailure(outcome, errorTail, "the page-image helper");
    RemoveFile(run->copy);
    if (StopRequested())
        return;
    const fs::path& imageFolder = run->imageFolder;

    const std::vector<std::wstring> names =
        OutputTrusted(outcome) ? ListFolderFiles(imageFolder) : std::vector<std::wstring>{};
    std::vector<std::wstring> imageFiles;
    std::vector<std::string> digests;
    for (const std::wstring& name : names)
    {
        imageFiles.push_back(WideFromPath(imageFolder / PathFromWide(name)));
        digests.push_back(FingerprintFile(imageFolder / PathFromWide(name)));
    }
    if (static_cast<int>(names.size()) >= kImageRebuildPageCap)
        m_result.warnings.push_back("the image rebuild stopped at " + std::to_string(kImageRebuildPageCap) +
                                    " pages");

    const fs::path target = OutputWithSuffix((std::wstring(kind.imageSuffix) + L"_Rep.pdf").c_str());
    if (kind.imageRoute == CandidateRoute::Image2 && !digests.empty() && digests == m_firstPageImages)
    {
        // The same pages as the source's rebuild: one file of them is enough.
        for (const Candidate& first : m_result.candidates)
        {
            if (first.route != CandidateRoute::Image || !first.sameAs.empty())
                continue;
            Candidate same = first;
            same.route = kind.imageRoute;
            same.file = target;
            same.sameAs = WideFromPath(first.file.filename());
            m_result.candidates.push_back(same);
            return;
        }
    }
    if (kind.imageRoute == CandidateRoute::Image)
        m_firstPageImages = digests;

    if (!imageFiles.empty() && !StopRequested())
        WriteImageRebuild(imageFiles, target, kind.imageRoute, step);
    m_progress.Step(step, 1, 1);
}

// Writes the page images as an image PDF under target and adds it as a candidate; a staging file takes
// the final name only when the PDF is complete.
void CRowRepair::WriteImageRebuild(const std::vector<std::wstring>& imageFiles, const fs::path& target,
                                   CandidateRoute route, int step)
{
    const ImageWriterPoll poll = [this, step](int done, int count)
    {
        m_progress.Step(step, done, count);
        return PumpAndCheckStop(&m_host, 0);
    };
    const fs::path staged = ReserveStagingFile(target);
    int written = 0;
    try
    {
        if (!staged.empty())
            written = m_setup.imageWriter(imageFiles, WideFromPath(staged), poll);
    }
    catch (const std::exception& error)
    {
        written = 0; // one candidate less; the row goes on
        m_noSpace = m_noSpace || IsNoSpaceText(error.what());
    }
    catch (...)
    {
        written = 0;
    }
    const bool complete = written == 1 && !StopRequested() && IsFile(staged);
    if (complete && CommitStaged(staged, target))
    {
        AddCandidate(route, target);
        // A picture of a cut or garbled page looks clean to the inspector; the helper said which.
        Candidate& added = m_result.candidates.back();
        if (!m_damagedPages.empty() && added.sameAs.empty() && added.inspection == InspectionState::Measured)
        {
            const int damaged = static_cast<int>(m_damagedPages.size());
            added.measures.cleanPages = std::max(0, added.measures.cleanPages - damaged);
            m_result.warnings.push_back(PathFromWide(WideFromPath(target.filename())).string() + ": " +
                                        std::to_string(damaged) + " pages drawn from damaged content");
        }
    }
    else
        RemoveFile(staged);
    if ((complete || staged.empty()) && !IsFile(target))
        m_result.warnings.push_back(PathFromWide(WideFromPath(target.filename())).string() +
                                    " could not be written");
}

// A copy made for the row, staged so that nothing half-copied carries its name. Nothing is copied
// after a stop: a source of several gigabytes would hold the stop up for minutes.
bool CRowRepair::CopyInto(const fs::path& from, const fs::path& to, const char* what)
{
    if (StopRequested())
        return false;
    switch (CopyStaged(from, to))
    {
    case StageOutcome::Written:
        return true;
    case StageOutcome::NoSpace:
        m_noSpace = true;
        m_result.warnings.push_back(std::string(what) + " could not be written: not enough disk space");
        return false;
    case StageOutcome::Failed:
        break;
    }
    m_result.warnings.push_back(
        std::string(what) + " could not be written: " + PathFromWide(WideFromPath(to.filename())).string());
    return false;
}

void CRowRepair::AddCandidate(CandidateRoute route, const fs::path& file)
{
    Candidate candidate;
    candidate.route = route;
    candidate.file = file;
    std::error_code error;
    candidate.bytes = fs::file_size(file, error);
    if (error)
        candidate.bytes = 0;
    // Hashed only when an earlier candidate has as many bytes: an image rebuild is tens of megabytes.
    std::optional<FileDigest> digest;
    for (const Candidate& earlier : m_result.candidates)
    {
        if (!earlier.sameAs.empty() || earlier.file == file || earlier.bytes != candidate.bytes)
            continue;
        if (!digest)
            digest = DigestFile(file);
        if (!digest->sha256.empty() && DigestFile(earlier.file).sha256 == digest->sha256)
        {
            // Byte for byte like an earlier candidate: keep that one only.
            RemoveFile(file);
            candidate.inspection = earlier.inspection;
            candidate.measures = earlier.measures;
            candidate.sameAs = WideFromPath(earlier.file.filename());
            m_result.candidates.push_back(candidate);
            return;
        }
    }
    Inspect(candidate);
    m_result.candidates.push_back(candidate);
}

void CRowRepair::Inspect(Candidate& candidate)
{
    if (!m_result.measured)
        return;
    // The inspector is given a link under a generated name, so the user's own file name never reaches
    // a command line; without a workspace it gets the path itself.
    fs::path shown = candidate.file;
    fs::path link;
    if (!m_setup.workspace.empty())
    {
        link = Workspace(NewScratchName());
        std::error_code ec;
        fs::create_symlink(candidate.file, link, ec);
        if (!ec)
            shown = link;
    }
    const InspectionResult inspection =
        InspectCandidate(*m_setup.launcher, InspectorPath(m_setup.programFolder), shown,
                         m_setup.helperTimeLimit, [this] { return PumpAndCheckStop(&m_host, 0); });
    if (!link.empty())
        RemoveFile(link);
    candidate.inspection = inspection.state;
    candidate.measures = inspection.measures;
    if (inspection.state == InspectionState::Unreadable)
        m_result.warnings.push_back(PathFromWide(WideFromPath(candidate.file.filename())).string() + ": " +
                                    inspection.problem);
}

void CRowRepair::ShowResult()
{
    m_row.Link().SetReadOnly();
    m_progress.Complete();
    m_row.Progress().SetFinished(true);
    m_row.SetToolTip(ResultToolTip(m_result));
    if (const Candidate* best = m_result.Recommended(); best && m_result.verdict == FileVerdict::Repaired)
    {
        // The column shows the file's name; the link (and its tooltip) carries the whole path.
        m_row.Link().SetText(WideFromPath(best->file.filename()));
        m_row.Link().SetLinkTarget(WideFromPath(best->file));
        m_row.Status().SetText(TranslateText(m_result.messageKey));
        SetRowColour(m_row, kDoneColour, kDoneLinkColour);
        return;
    }
    m_row.Link().SetText(L"");
    m_row.Link().SetLinkTarget(L"");
    m_row.Status().SetText(TranslateText(m_result.messageKey));
    SetRowColour(m_row, kFailedColour, kFailedColour);
}

} // namespace

bool RunEngineStaged(const RepairEngineFunction& engine, const fs::path& source, const fs::path& target,
                     IStatusCell* status, IProgressCell* progress, std::wstring& message, PollFunction poll,
                     void* pollData)
{
    std::error_code ec;
    // Renaming over the source would replace it: the engine refuses a target that is its source.
    if (!TargetReplaceable(target) || fs::equivalent(source, target, ec))
    {
        message = L"Unable to create target file";
        return false;
    }
    const fs::path staged = ReserveStagingFile(target);
    if (staged.empty())
    {
        constexpr std::size_t kLongPathLength = 256; // as the engine words it
        message = target.native().size() >= kLongPathLength ? L"Unable to create target file : Long file name"
                                                            : L"Unable to create target file";
        return false;
    }
    bool repaired = false;
    try
    {
        repaired =
            engine(WideFromPath(source), WideFromPath(staged), status, progress, message, poll, pollData);
    }
    catch (const std::exception& error)
    {
        RemoveFile(staged);
        if (!IsNoSpaceText(error.what()))
            throw;
        message = L"Not enough disk space";
        return false;
    }
    catch (...)
    {
        RemoveFile(staged);
        throw;
    }
    if (repaired && CommitStaged(staged, target))
        return true;
    RemoveFile(staged);
    return false;
}

bool RunVostraEngine(const std::wstring& source, const std::wstring& target, IStatusCell* status,
                     IProgressCell* progress, std::wstring& message, PollFunction poll, void* pollData)
{
    CVostraPdfParser parser;
    parser.m_pfnPoll = poll;
    parser.m_pollData = pollData;
    return parser.RepairFile(source, target, status, progress, message);
}

int WriteImagesWithAximage(const std::vector<std::wstring>& imageFiles, const std::wstring& output,
                           const ImageWriterPoll& poll)
{
#ifdef SORVANE_HAVE_IMAGEPDF
    DClgAximage writer;
    writer.m_imageFiles = imageFiles;
    // Asked between pages and while one is encoded: the row's bar moves and a stop is answered.
    writer.m_stopPoll = poll;
    return writer.WriteImagePdf(output, L"", L"");
#else
    (void)imageFiles;
    (void)output;
    (void)poll;
    return 0;
#endif
}

std::filesystem::path ImageHelperPath(const std::filesystem::path& programFolder)
{
    return programFolder / "Patchkin";
}

std::filesystem::path RepairHelperPath(const std::filesystem::path& programFolder)
{
    return programFolder / "Patchkin1";
}

std::optional<ImageRebuilds> ParseImageRebuilds(const std::wstring& text)
{
    if (text == L"always")
        return ImageRebuilds::Always;
    if (text == L"when-needed")
        return ImageRebuilds::WhenNeeded;
    if (text == L"never")
        return ImageRebuilds::Never;
    return std::nullopt;
}

CRepairSetup CRepairSetup::ForInstalledProgram(const ISettingsStore& settings, IProcessLauncher& launcher)
{
    CRepairSetup setup;
    setup.programFolder = ProgramFolder();
    setup.launcher = &launcher;
    int seconds = settings.GetInt(kHelpersSection, kHelperTimeLimitValue, kDefaultHelperTimeLimitSeconds);
    if (seconds <= 0)
        seconds = kDefaultHelperTimeLimitSeconds;
    setup.helperTimeLimit = std::chrono::seconds(seconds);
    int addressSpaceMiB = settings.GetInt(kHelpersSection, kAddressSpaceLimitValue,
                                          static_cast<int>(kDefaultAddressSpaceLimitMiB));
    if (addressSpaceMiB <= 0)
        addressSpaceMiB = static_cast<int>(kDefaultAddressSpaceLimitMiB);
    launcher.SetAddressSpaceLimit(static_cast<std::uint64_t>(addressSpaceMiB) << 20);
    setup.imageRebuilds =
        ParseImageRebuilds(settings.GetString(kHelpersSection, kImageRebuildsValue, L"always"))
            .value_or(ImageRebuilds::Always);
    return setup;
}

FileResult RepairRow(CRunHost& host, IGridRow& row, const CRepairSetup& setup)
{
    FileResult result;
    const std::wstring sourceText = row.Source().Text();
    if (sourceText.empty())
        return result;
    CRowRepair(host, row, setup, result).Run(PathFromWide(sourceText));
    return result;
}

std::optional<std::pair<int, int>> ParsePageProgress(const std::string& line)
{
    int done = 0;
    int count = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), "page %d of %d%c", &done, &count, &rest) != 2 || done < 0 || count <= 0 ||
        done > count)
        return std::nullopt;
    return std::make_pair(done, count);
}
