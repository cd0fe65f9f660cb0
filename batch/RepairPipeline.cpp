#include "RepairPipeline.h"

#include "BackgroundLaunch.h"
#include "BestPagesPlan.h"
#include "CandidateInspection.h"
#include "EncryptionTrace.h"
#include "FolderTools.h"
#include "HelperProtocol.h"
#include "PageStates.h"
#include "RepairRun.h"
#include "SettingsStore.h"
#include "StagedFile.h"
#include "TextTable.h"
#include "WidePath.h"
#include "PdfRebuilder.h"

#ifdef SORVANE_HAVE_IMAGEPDF
#include "ImagePdfWriter.h"
#endif

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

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

NoteCode OutcomeCode(LaunchOutcome outcome)
{
    switch (outcome)
    {
    case LaunchOutcome::Crashed:
        return NoteCode::HelperCrashed;
    case LaunchOutcome::FailedToStart:
        return NoteCode::HelperNotStarted;
    case LaunchOutcome::TimedOut:
        return NoteCode::HelperTimeout;
    default:
        return NoteCode::HelperFailed;
    }
}

// Helpers' roles as the notes name them (text table keys).
constexpr const wchar_t* kRepairerRole = L"The repairer";
constexpr const wchar_t* kImageHelperRole = L"The page-image helper";

// The codes of a helper's "warning: CODE" lines that the report carries.
std::optional<NoteCode> HelperNoteCode(const std::string& code)
{
    if (code == helper_protocol::kWarningEncryptedKeyLost)
        return NoteCode::EncryptedKeyLost;
    if (code == helper_protocol::kWarningPagesFromOrphanContent)
        return NoteCode::PagesFromOrphanContent;
    return std::nullopt;
}

// The row's bar, one for the whole file: the engine fills the first part, the helper steps the rest,
// each by its weight (drawing pages costs several times what a repaired copy does). It never goes
// back: a step that reports less than the bar shows only holds it.
class CFileProgress final : public IProgressCell
{
public:
    CFileProgress(IRunObserver& observer, std::size_t file, bool helpersFollow)
        : m_observer(observer), m_file(file), m_engineShare(helpersFollow ? kEngineShare : 100)
    {
    }
    void SetValue(int value) override { Show(std::clamp(value, 0, 100) * m_engineShare / 100); }
    // The helper phase's steps by weight, in the order of their step numbers.
    void SetSteps(std::vector<int> weights)
    {
        m_weights = std::move(weights);
        if (m_weights.empty())
            m_weights.push_back(1);
    }
    void Step(int step, int done, int total)
    {
        const double within = total > 0 ? static_cast<double>(std::clamp(done, 0, total)) / total : 0.0;
        double before = 0, all = 0;
        for (std::size_t i = 0; i < m_weights.size(); ++i)
        {
            all += m_weights[i];
            if (static_cast<int>(i) < step)
                before += m_weights[i];
        }
        const double current = step >= 0 && step < static_cast<int>(m_weights.size()) ? m_weights[step] : 0;
        const double part = std::min(1.0, (before + current * within) / all);
        Show(m_engineShare + static_cast<int>((100 - m_engineShare) * part));
    }
    void Complete() { Show(100); }

private:
    void Show(int value)
    {
        if (value <= m_shown)
            return;
        m_shown = value;
        m_observer.FileProgress(m_file, value);
    }
    std::vector<int> m_weights{1};
    IRunObserver& m_observer;
    std::size_t m_file;
    int m_engineShare;
    int m_shown = -1;
};

// What the engine writes into its status cell is the file's step.
class CFileStep final : public IStatusCell
{
public:
    CFileStep(IRunObserver& observer, std::size_t file) : m_observer(observer), m_file(file) {}
    void SetTextColour(CRgb) override {}
    void SetText(const std::wstring& text) override { m_observer.FileStep(m_file, text); }

private:
    IRunObserver& m_observer;
    std::size_t m_file;
};

// The two inputs of the helper phase and the candidates each gives.
struct HelperInput
{
    CandidateRoute repairedRoute;
    CandidateRoute imageRoute;
    const char* repairedSuffix;
    const char* imageSuffix; // before "_Rep.pdf"
};
constexpr HelperInput kSourceInput{CandidateRoute::Repaired, CandidateRoute::Image, "_Rep1.pdf", "_image"};
constexpr HelperInput kEngineOutputInput{CandidateRoute::Repaired2, CandidateRoute::Image2, "_Rep2.pdf",
                                         "_image2"};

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

// One file's work, from the engine's start to the verdict.
class CFileRepair
{
public:
    CFileRepair(const RepairJob& job, const CRepairSetup& setup, IRunObserver& observer, std::stop_token stop,
                FileResult& result)
        : m_job(job), m_setup(setup), m_observer(observer), m_stop(stop), m_result(result),
          m_helpers(setup.useHelpers && !setup.workspace.empty() &&
                    (IsFile(RepairHelperPath(setup.programFolder)) ||
                     IsFile(ImageHelperPath(setup.programFolder)))),
          m_step(observer, job.index), m_progress(observer, job.index, m_helpers)
    {
        // Without the inspector the candidates cannot be judged and the engine's result stands.
        m_result.measured = IsFile(InspectorPath(setup.programFolder)) && setup.launcher != nullptr;
    }

    void Run();

private:
    fs::path TakeSourceCopy(const fs::path& source);
    void InspectSource(const fs::path& input);
    void RunEngine(const fs::path& source);
    void RunHelperPhase(const fs::path& source);
    void MakeRepairedCopy(const fs::path& input, const HelperInput& kind, int step);
    std::unique_ptr<CImageHelperRun> StartImageHelper(const fs::path& input);
    void FinishImageRebuild(std::unique_ptr<CImageHelperRun> run, const HelperInput& kind, int step);
    void WriteImageRebuild(const std::vector<fs::path>& imageFiles, const fs::path& target,
                           CandidateRoute route, int step);
    bool ImageRebuildWanted() const;
    LaunchOutcome LaunchHelper(const fs::path& program, const fs::path& input, const fs::path& output,
                               int step, std::vector<std::string>& errorTail);
    void TakeHelperLine(const std::string& line, int step);
    std::vector<std::uint32_t> TakenPageOrigins() const;
    void NoteHelperFailure(LaunchOutcome outcome, const std::vector<std::string>& errorTail,
                           const wchar_t* role, bool madeSomething);
    void AddNote(NoteCode code, const std::wstring& subject = {}, long long count = 0, long long total = 0,
                 const std::string& detail = {});
    std::string Scrub(std::string text) const;
    void TakePreview();
    void AssembleBestPages();
    void ApplySourceBaseline(Candidate& candidate) const;
    void ApplyEvidenceBaseline(Candidate& candidate) const;
    void AddCandidate(CandidateRoute route, const fs::path& file);
    void Inspect(Candidate& candidate);
    struct InspectionItem
    {
        Candidate* candidate;
        bool withPreview; // its first page drawn, its pages compared with the source's
    };
    void InspectAll(std::span<const InspectionItem> items);
    void InspectPending();
    void Step(const wchar_t* key) { m_observer.FileStep(m_job.index, key); }
    bool CopyInto(const fs::path& from, const fs::path& to, Durability durability,
                  unsigned permissions = kNewFilePermissions);
    bool StopRequested() const { return m_stop.stop_requested(); }
    fs::path Workspace(const fs::path& name) const { return m_setup.workspace / name; }
    fs::path OutputWithSuffix(const std::string& suffix) const;

    const RepairJob& m_job;
    const CRepairSetup& m_setup;
    IRunObserver& m_observer;
    std::stop_token m_stop;
    FileResult& m_result;
    bool m_helpers;
    CFileStep m_step;
    CFileProgress m_progress;
    fs::path m_outputFile;
    unsigned m_outputPermissions = 0600;         // for every file written into the output folder
    fs::path m_sourceCopy;                      // the one copy every candidate is made from
    std::vector<std::pair<std::string, std::string>> m_scratchNames; // scratch path -> name shown
    std::map<fs::path, fs::path> m_thumbnails; // candidate file -> picture of its first page
    std::optional<bool> m_sourceEncrypted;      // known once an unencrypted candidate is written
    bool m_tempUnwritable = false;
    bool m_noSpace = false;                     // a write failed for lack of disk space
    std::vector<std::string> m_firstPageImages; // fingerprints of the source's page images, in order
    std::set<int> m_damagedPages;               // pages the last helper drew from damaged content
    std::map<int, std::uint32_t> m_pageOrigins; // the last helper's pages -> its input's page objects
    // Until the first candidates are judged, inspections wait, so that the source and those candidates
    // share one start of the inspector (most of a small file's inspection time).
    bool m_deferInspection = true;
    fs::path m_pendingSource;                                 // the source copy, when it waits
    std::vector<std::size_t> m_pendingCandidates;             // indexes into m_result.candidates
    std::vector<std::pair<std::size_t, std::size_t>> m_sameAs; // a duplicate's index, and its original's
};

// The output file's name with suffix; the name's start is cut (never inside a character) when the
// whole would pass the folder's name limit, so a long source name keeps all its candidates.
fs::path CFileRepair::OutputWithSuffix(const std::string& suffix) const
{
    std::string name = m_outputFile.filename().native();
    const std::string& tail = suffix;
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

void CFileRepair::Run()
{
    const fs::path& source = m_job.source;
    m_result.source = source;
    m_outputPermissions = OutputPermissions(source);
    m_result.outputFolder = m_job.outputFolder.empty() ? ClaimOutputFolder(m_setup.targetFolder, source)
                                                       : m_job.outputFolder;
    if (m_result.outputFolder.empty()) // none could be made: the engine reports it cannot write there
        m_result.outputFolder = MakeOutputFolderPath(m_setup.targetFolder, source);
    std::error_code ec;
    // The engine's candidate carries the source's name, unless that is the report's.
    fs::path outputName = source.filename();
    if (IsReservedFileName(outputName))
        outputName += ".pdf";
    m_outputFile = m_result.outputFolder / outputName;

    m_observer.FileStarted(m_job.index);
    const fs::path input = TakeSourceCopy(source);
    const FileDigest sourceDigest = DigestFile(input, m_stop);
    m_result.sourceBytes = sourceDigest.bytes;
    m_result.sourceSha256 = sourceDigest.sha256;
    m_result.sourceEvidence = GatherSourceEvidence(input, m_stop);

    InspectSource(input);
    RunEngine(input);
    if (IsFile(m_outputFile))
        AddCandidate(CandidateRoute::Engine, m_outputFile);
    if (m_helpers && !StopRequested())
        RunHelperPhase(input);
    InspectPending();
    for (Candidate& candidate : m_result.candidates)
        ApplyEvidenceBaseline(candidate);
    if (m_helpers && !StopRequested())
        AssembleBestPages();
    if (!m_sourceCopy.empty())
        RemoveFile(m_sourceCopy);

    if (m_noSpace && !m_result.HasWarning(NoteCode::DiskFull))
        AddNote(NoteCode::DiskFull);
    const bool stopped = StopRequested();
    // A report that a stop or a broken workspace cut short must not pass for a finished one.
    m_result.finished = !stopped && !m_tempUnwritable && !m_noSpace;
    DecideVerdict(m_result, stopped);
    TakePreview();
    for (const auto& [candidate, thumbnail] : m_thumbnails)
        RemoveFile(thumbnail);
    if (!WriteRepairReport(m_result) && fs::is_directory(m_result.outputFolder, ec))
        AddNote(NoteCode::ReportNotWritten);
    m_progress.Complete();
}

// Copies the source into the workspace once, so that every candidate is made from the same bytes even
// when the source changes during its repair. Without a workspace, or when the copy cannot be made,
// the source itself is read (the engine only ever reads it).
fs::path CFileRepair::TakeSourceCopy(const fs::path& source)
{
    if (m_setup.workspace.empty() || StopRequested())
        return source;
    const fs::path copy = Workspace(NewScratchName());
    switch (CopyStaged(source, copy, Durability::LostOnCrash))
    {
    case StageOutcome::Written:
        m_sourceCopy = copy;
        m_scratchNames.emplace_back(copy.native(), source.filename().native());
        return copy;
    case StageOutcome::NoSpace:
        m_noSpace = true;
        AddNote(NoteCode::DiskFull);
        return source;
    case StageOutcome::Failed:
        break;
    }
    // Either the source cannot be read (the engine says so) or the workspace cannot be written.
    const fs::path probe = Workspace(NewScratchName());
    if (CopyStaged(fs::path("/dev/null"), probe, Durability::LostOnCrash) != StageOutcome::Written &&
        !StopRequested())
    {
        m_tempUnwritable = true;
        AddNote(NoteCode::TempUnwritable, {}, 0, 0, m_setup.workspace.parent_path().string());
    }
    RemoveFile(probe);
    return source;
}

// The source is measured with the first candidates (InspectPending).
void CFileRepair::InspectSource(const fs::path& input)
{
    if (m_result.measured && !StopRequested())
        m_pendingSource = input;
}

// Measures the source and the candidates waiting, in one run of the inspector; later candidates are
// measured as they come.
void CFileRepair::InspectPending()
{
    m_deferInspection = false;
    std::vector<InspectionItem> batch;
    Candidate source;
    source.file = m_pendingSource;
    if (!m_pendingSource.empty())
        batch.push_back({&source, false});
    for (const std::size_t index : m_pendingCandidates)
        batch.push_back({&m_result.candidates[index], true});
    if (!batch.empty())
    {
        Step(m_pendingCandidates.empty() ? L"Checking the source" : L"Checking the results");
        InspectAll(batch);
    }
    if (!m_pendingSource.empty())
    {
        m_result.sourceInspection = source.inspection;
        m_result.sourceMeasures = source.measures;
        m_result.sourceIntact = source.inspection == InspectionState::Measured &&
                                SourceWithoutDamage(source.measures, m_result.sourceEvidence);
    }
    for (const std::size_t index : m_pendingCandidates)
    {
        ApplySourceBaseline(m_result.candidates[index]);
        ApplyEvidenceBaseline(m_result.candidates[index]);
    }
    for (const auto& [copy, original] : m_sameAs)
    {
        m_result.candidates[copy].inspection = m_result.candidates[original].inspection;
        m_result.candidates[copy].measures = m_result.candidates[original].measures;
    }
    m_pendingSource.clear();
    m_pendingCandidates.clear();
    m_sameAs.clear();
}

void CFileRepair::RunEngine(const fs::path& source)
{
    try
    {
        m_result.engineSucceeded =
            RunEngineStaged(m_setup.engine, source, m_outputFile, &m_step, &m_progress,
                            m_result.engineMessage, m_stop, m_outputPermissions);
        if (m_result.engineMessage == L"Not enough disk space")
            m_noSpace = true;
    }
    catch (...)
    {
        // A file error inside the engine: its output cannot be trusted by its word alone.
        m_result.engineSucceeded = false;
    }
    m_progress.SetValue(100);
}

void CFileRepair::RunHelperPhase(const fs::path& source)
{
    const bool engineOutput = IsFile(m_outputFile);
    const int inputs = engineOutput ? 2 : 1;
    const bool repairer = IsFile(RepairHelperPath(m_setup.programFolder));
    const bool images =
        IsFile(ImageHelperPath(m_setup.programFolder)) && m_setup.imageRebuilds != ImageRebuilds::Never;
    std::vector<int> weights;
    for (int i = 0; repairer && i < inputs; ++i)
        weights.push_back(1);
    for (int i = 0; images && i < inputs; ++i)
        weights.push_back(4);
    m_progress.SetSteps(weights);

    // The repaired copies come first: they are cheap, and whether image rebuilds are needed at all
    // can depend on how they turned out. Each runs whatever the image route does.
    const int firstImageStep = repairer ? inputs : 0;
    Step(L"Repairing a copy");
    MakeRepairedCopy(source, kSourceInput, 0);
    if (engineOutput)
        MakeRepairedCopy(m_outputFile, kEngineOutputInput, 1);
    InspectPending();
    if (!ImageRebuildWanted())
        return;
    Step(L"Drawing page images");
    // Both inputs' pages are drawn at the same time: one helper leaves idle what the other can use, and
    // the first rebuild is written while the second helper still draws.
    std::unique_ptr<CImageHelperRun> sourceImages = StartImageHelper(source);
    std::unique_ptr<CImageHelperRun> engineImages = engineOutput ? StartImageHelper(m_outputFile) : nullptr;
    FinishImageRebuild(std::move(sourceImages), kSourceInput, firstImageStep);
    FinishImageRebuild(std::move(engineImages), kEngineOutputInput, firstImageStep + 1);
}

bool CFileRepair::ImageRebuildWanted() const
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
    // Pictures of pages can only win with more readable pages than a text candidate: not needed once
    // one has every page readable, and as many as the source shows.
    const int sourcePages =
        m_result.sourceInspection == InspectionState::Measured ? m_result.sourceMeasures.pages : 0;
    for (const Candidate& c : m_result.candidates)
        if (c.inspection == InspectionState::Measured && c.measures.Whole() && c.measures.pages >= sourcePages)
            return false;
    return true;
}

LaunchOutcome CFileRepair::LaunchHelper(const fs::path& program, const fs::path& input, const fs::path& output,
                                       int step, std::vector<std::string>& errorTail)
{
    if (m_setup.launcher == nullptr)
        return LaunchOutcome::FailedToStart;
    ProcessOutput helperOutput;
    m_damagedPages.clear();
    m_pageOrigins.clear();
    helperOutput.onOutputLine = [this, step](const std::string& line) { TakeHelperLine(line, step); };
    const ProgramArguments arguments{std::string(helper_protocol::kKeyword), input, output};
    const LaunchOutcome outcome =
        m_setup.launcher->RunAndWait(program, arguments, m_setup.helperTimeLimit, m_stop, &helperOutput);
    errorTail = helperOutput.errorTail;
    return outcome;
}

void CFileRepair::TakeHelperLine(const std::string& line, int step)
{
    if (const auto progress = helper_protocol::ParsePageProgressLine(line))
        m_progress.Step(step, progress->page, progress->pageCount);
    else if (const auto damaged = helper_protocol::ParseDamagedPageLine(line))
        m_damagedPages.insert(*damaged);
    else if (const auto origin = helper_protocol::ParsePageOriginLine(line))
        m_pageOrigins[origin->page] = origin->object;
}

// The last helper's page origins, when it named pages 1 to N without a gap; else nothing is known.
std::vector<std::uint32_t> CFileRepair::TakenPageOrigins() const
{
    std::vector<std::uint32_t> origins;
    if (m_pageOrigins.empty() || m_pageOrigins.rbegin()->first != static_cast<int>(m_pageOrigins.size()))
        return origins;
    for (const auto& [page, object] : m_pageOrigins)
        origins.push_back(object);
    return origins;
}

// A helper's failure is worth a note only when it kept something from the folder: a helper that made
// its candidate all the same is not reported failed. Running out of time always is (a limit hit).
void CFileRepair::NoteHelperFailure(LaunchOutcome outcome, const std::vector<std::string>& errorTail,
                                   const wchar_t* role, bool madeSomething)
{
    // What the helper says the user should know comes as "warning: CODE" lines among its last words.
    for (const std::string& line : errorTail)
        if (const auto code = helper_protocol::ParseWarningLine(line))
            if (const auto noteCode = HelperNoteCode(*code); noteCode && !m_result.HasWarning(*noteCode))
                AddNote(*noteCode, role);
    if (outcome == LaunchOutcome::Finished || outcome == LaunchOutcome::Stopped)
        return;
    if (madeSomething && outcome != LaunchOutcome::TimedOut)
        return;
    std::string detail;
    for (const std::string& line : errorTail)
        detail += (detail.empty() ? "" : "; ") + line;
    AddNote(OutcomeCode(outcome), role, 0, 0, Scrub(detail));
}

void CFileRepair::AddNote(NoteCode code, const std::wstring& subject, long long count, long long total,
                         const std::string& detail)
{
    m_result.warnings.push_back({code, subject, count, total, detail});
}

// A helper's words name the workspace's scratch files: the report shows the files they stand for.
std::string CFileRepair::Scrub(std::string text) const
{
    for (const auto& [scratch, shown] : m_scratchNames)
        for (std::size_t at = text.find(scratch); at != std::string::npos; at = text.find(scratch, at + shown.size()))
            text.replace(at, scratch.size(), shown);
    const std::string workspace = m_setup.workspace.native();
    if (!workspace.empty())
        for (std::size_t at = text.find(workspace); at != std::string::npos; at = text.find(workspace, at))
            text.replace(at, workspace.size(), "");
    return text;
}

void CFileRepair::MakeRepairedCopy(const fs::path& input, const HelperInput& kind, int step)
{
    const fs::path helper = RepairHelperPath(m_setup.programFolder);
    if (StopRequested() || !IsFile(helper))
        return;
    const fs::path copy = Workspace(NewScratchName());
    const fs::path repaired = Workspace(NewScratchName());
    if (!CopyInto(input, copy, Durability::LostOnCrash))
        return;
    const fs::path target = OutputWithSuffix(kind.repairedSuffix);
    m_scratchNames.emplace_back(copy.native(), input.filename().native());
    m_scratchNames.emplace_back(repaired.native(), target.filename().native());
    std::vector<std::string> errorTail;
    const LaunchOutcome outcome = LaunchHelper(helper, copy, repaired, step, errorTail);
    RemoveFile(copy);
    bool made = false;
    if (OutputTrusted(outcome) && IsFile(repaired) && !StopRequested() &&
        CopyInto(repaired, target, Durability::SurvivesCrash, m_outputPermissions))
    {
        AddCandidate(kind.repairedRoute, target);
        m_result.candidates.back().pageOrigins = TakenPageOrigins();
        made = true;
    }
    NoteHelperFailure(outcome, errorTail, kRepairerRole, made);
    RemoveFile(repaired);
    m_progress.Step(step, 1, 1);
}

std::unique_ptr<CImageHelperRun> CFileRepair::StartImageHelper(const fs::path& input)
{
    if (StopRequested() || m_setup.launcher == nullptr)
        return nullptr;
    auto run = std::make_unique<CImageHelperRun>();
    const fs::path copy = Workspace("_" + NewScratchName().native());
    if (!CopyInto(input, copy, Durability::LostOnCrash))
        return nullptr;
    m_scratchNames.emplace_back(copy.native(), input.filename().native());
    run->copy = copy;
    run->imageFolder = Workspace("_" + NewScratchName().native());
    run->launch = std::make_unique<CBackgroundLaunch>(*m_setup.launcher, ImageHelperPath(m_setup.programFolder),
                                                      ProgramArguments{std::string(helper_protocol::kKeyword), run->copy, run->imageFolder},
                                                      m_setup.helperTimeLimit);
    return run;
}

void CFileRepair::FinishImageRebuild(std::unique_ptr<CImageHelperRun> run, const HelperInput& kind, int step)
{
    if (!run)
        return;
    m_damagedPages.clear();
    m_pageOrigins.clear();
    std::vector<std::string> errorTail;
    const LaunchOutcome outcome =
        run->launch->Wait(m_stop, [this, step](const std::string& line) { TakeHelperLine(line, step); },
                          errorTail);
    RemoveFile(run->copy);
    if (StopRequested())
        return;
    const fs::path& imageFolder = run->imageFolder;
    const std::vector<std::uint32_t> origins = TakenPageOrigins();
    const std::size_t candidatesBefore = m_result.candidates.size();

    const std::vector<fs::path> names =
        OutputTrusted(outcome) ? ListFolderFiles(imageFolder) : std::vector<fs::path>{};
    std::vector<fs::path> imageFiles;
    std::vector<std::string> digests;
    for (const fs::path& name : names)
    {
        imageFiles.push_back(imageFolder / name);
        digests.push_back(FingerprintFile(imageFiles.back()));
    }

    const fs::path target = OutputWithSuffix(std::string(kind.imageSuffix) + "_Rep.pdf");
    if (static_cast<int>(names.size()) >= kImageRebuildPageCap)
        AddNote(NoteCode::PageLimit, DisplayText(target.filename()), kImageRebuildPageCap);
    bool duplicate = false;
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
            same.bytes = 0;
            same.sameAs = DisplayText(first.file.filename());
            m_result.candidates.push_back(same);
            duplicate = true;
            break;
        }
    }
    if (kind.imageRoute == CandidateRoute::Image)
        m_firstPageImages = digests;

    if (!duplicate && !imageFiles.empty() && !StopRequested())
    {
        WriteImageRebuild(imageFiles, target, kind.imageRoute, step);
        if (m_result.candidates.size() > candidatesBefore)
            m_result.candidates.back().pageOrigins = origins;
    }
    NoteHelperFailure(outcome, errorTail, kImageHelperRole, m_result.candidates.size() > candidatesBefore);
    m_progress.Step(step, 1, 1);
}

// Writes the page images as an image PDF under target and adds it as a candidate; a staging file takes
// the final name only when the PDF is complete.
void CFileRepair::WriteImageRebuild(const std::vector<fs::path>& imageFiles, const fs::path& target,
                                    CandidateRoute route, int step)
{
    Step(L"Building a PDF from the page images");
    const auto progress = [this, step](int done, int count) { m_progress.Step(step, done, count); };
    StagedFile staged(target, Durability::SurvivesCrash, StagedFile::Kind::File, m_outputPermissions);
    int written = 0;
    try
    {
        if (staged.IsReady())
            written = m_setup.imageWriter(imageFiles, staged.Path(), progress, m_stop);
    }
    catch (const std::system_error& error)
    {
        written = 0; // one candidate less; the row goes on
        m_noSpace = m_noSpace || IsNoSpaceError(error.code().value());
    }
    catch (...)
    {
        written = 0;
    }
    const bool complete = written == 1 && !StopRequested() && IsFile(staged.Path());
    if (complete && staged.Commit())
    {
        AddCandidate(route, target);
        // A picture of a cut or garbled page looks whole to the inspector; the helper said which.
        Candidate& added = m_result.candidates.back();
        if (!m_damagedPages.empty() && added.sameAs.empty() && added.inspection == InspectionState::Measured)
        {
            const int damaged = static_cast<int>(m_damagedPages.size());
            added.measures.cleanPages = std::max(0, added.measures.cleanPages - damaged);
            added.measures.readablePages = std::max(0, added.measures.readablePages - damaged);
            for (const int page : m_damagedPages)
                if (page >= 1 && page <= static_cast<int>(added.measures.pageStates.size()))
                    added.measures.pageStates[static_cast<std::size_t>(page - 1)] = 'l';
            AddNote(NoteCode::DamagedImagePages, DisplayText(target.filename()), damaged);
        }
        // The image writer writes plain PDFs: whom the source's password kept out, this one lets in.
        if (!m_sourceEncrypted)
            m_sourceEncrypted = DeclaresEncryption(m_sourceCopy.empty() ? m_job.source : m_sourceCopy);
        if (*m_sourceEncrypted)
            AddNote(NoteCode::RestrictionsDropped, DisplayText(target.filename()));
    }
    else
        m_noSpace = m_noSpace || IsNoSpaceError(staged.Error());
    if ((complete || !staged.IsReady()) && !IsFile(target))
        AddNote(NoteCode::HelperFailed, kImageHelperRole, 0, 0,
                target.filename().string() + " could not be written");
}

// A copy made for the file, staged so that nothing half-copied carries its name: a candidate in the
// target folder survives a crash, a copy in the workspace need not. Nothing is copied after a stop: a
// source of several gigabytes would hold the stop up for minutes.
bool CFileRepair::CopyInto(const fs::path& from, const fs::path& to, Durability durability,
                           unsigned permissions)
{
    if (StopRequested())
        return false;
    switch (CopyStaged(from, to, durability, permissions))
    {
    case StageOutcome::Written:
        return true;
    case StageOutcome::NoSpace:
        m_noSpace = true;
        return false;
    case StageOutcome::Failed:
        break;
    }
    return false;
}

void CFileRepair::AddCandidate(CandidateRoute route, const fs::path& file)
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
            candidate.bytes = 0;
            candidate.sameAs = DisplayText(earlier.file.filename());
            if (m_deferInspection) // its original's measures are not known yet
                m_sameAs.emplace_back(m_result.candidates.size(),
                                      static_cast<std::size_t>(&earlier - m_result.candidates.data()));
            m_result.candidates.push_back(candidate);
            return;
        }
    }
    m_observer.CandidateMade(m_job.index, route, file);
    if (m_deferInspection && m_result.measured)
        m_pendingCandidates.push_back(m_result.candidates.size());
    else
        Inspect(candidate);
    m_result.candidates.push_back(candidate);
}

// A candidate made after the first ones were measured: its picture drawn, its pages compared with the
// source's.
void CFileRepair::Inspect(Candidate& candidate)
{
    const InspectionItem item{&candidate, true};
    InspectAll(std::span(&item, 1));
    ApplySourceBaseline(candidate);
}

// Measures the items in one run of the inspector.
void CFileRepair::InspectAll(std::span<const InspectionItem> items)
{
    if (!m_result.measured || items.empty())
        return;
    std::vector<InspectionRequest> requests;
    std::vector<fs::path> links;
    for (const InspectionItem& item : items)
    {
        // The inspector is given a link under a generated name, so the user's own file name never reaches
        // a command line; without a workspace it gets the path itself.
        InspectionRequest request{item.candidate->file, {}};
        if (!m_setup.workspace.empty())
        {
            const fs::path link = Workspace(NewScratchName());
            std::error_code ec;
            fs::create_symlink(item.candidate->file, link, ec);
            if (!ec)
            {
                request.file = link;
                links.push_back(link);
            }
        }
        if (item.withPreview && !m_setup.previewFolder.empty() && !m_setup.workspace.empty())
            request.thumbnail = Workspace(NewScratchName().native() + ".png");
        requests.push_back(std::move(request));
    }
    const std::vector<InspectionResult> results = InspectCandidates(
        *m_setup.launcher, InspectorPath(m_setup.programFolder), requests, m_setup.helperTimeLimit, m_stop);
    for (const fs::path& link : links)
        RemoveFile(link);
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        Candidate& candidate = *items[i].candidate;
        const InspectionResult& inspection = results[i];
        candidate.inspection = inspection.state;
        candidate.measures = inspection.measures;
        // The engine copies objects under their own numbers: its page objects are the source's.
        if (candidate.route == CandidateRoute::Engine)
            candidate.pageOrigins = candidate.measures.pageObjects;
        const fs::path& thumbnail = requests[i].thumbnail;
        if (!thumbnail.empty() && IsFile(thumbnail))
            m_thumbnails[candidate.file] = thumbnail;
        if (inspection.state == InspectionState::Unreadable)
            AddNote(NoteCode::InspectorFailed, DisplayText(candidate.file.filename()), 0, 0,
                    Scrub(inspection.problem));
    }
}

// One file of the readable pages of several candidates, when none has them all but together they
// have more. A page comes from the best text candidate where it is readable there, else from another
// text candidate, else from an image rebuild. Pages are matched by position when the candidates (and
// the source) agree on the page count, otherwise by the source page object each came from (see
// PlanByOrigin); candidates not examined to the end cannot be judged page by page and take no part.
void CFileRepair::AssembleBestPages()
{
    const fs::path helper = RepairHelperPath(m_setup.programFolder);
    if (!m_result.measured || !IsFile(helper) || m_setup.launcher == nullptr)
        return;
    std::vector<const Candidate*> parts;
    int mostReadable = 0;
    for (const Candidate& c : m_result.candidates)
        if (c.inspection == InspectionState::Measured && c.sameAs.empty())
        {
            mostReadable = std::max(mostReadable, c.measures.readablePages);
            parts.push_back(&c);
        }
    const bool sourceMeasured =
        m_result.sourceInspection == InspectionState::Measured && m_result.sourceMeasures.pages > 0;
    const int pages =
        sourceMeasured ? m_result.sourceMeasures.pages : (parts.empty() ? 0 : parts.front()->measures.pages);
    // A candidate without pages gives none, and one not examined to the end cannot be judged page by page.
    std::erase_if(parts,
                  [](const Candidate* c)
                  {
                      const CandidateMeasures& m = c->measures;
                      return m.pages == 0 || static_cast<int>(m.pageStates.size()) != m.pages;
                  });
    // Text candidates first, each group best first.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Candidate* a, const Candidate* b)
                     {
                         if (IsImageRoute(a->route) != IsImageRoute(b->route))
                             return !IsImageRoute(a->route);
                         return RanksBefore(*a, *b);
                     });
    const bool countsAgree = std::all_of(parts.begin(), parts.end(),
                                         [pages](const Candidate* c) { return c->measures.pages == pages; });
    const BestPagesPlan plan = countsAgree
                                   ? PlanByPosition(parts, pages, sourceMeasured)
                                   : PlanByOrigin(parts, sourceMeasured ? &m_result.sourceMeasures : nullptr);
    if (plan.pages.empty() || plan.covered <= mostReadable)
        return;

    Step(L"Assembling the best pages");
    // The helper sees the candidates under generated names, like every other input.
    std::map<const Candidate*, fs::path> links;
    ProgramArguments arguments{std::string(helper_protocol::kAssembleOption)};
    const fs::path assembled = Workspace(NewScratchName());
    arguments.push_back(assembled);
    std::vector<CandidateRoute> pageSources;
    for (const BestPage& page : plan.pages)
    {
        auto [link, added] = links.try_emplace(page.from, Workspace(NewScratchName()));
        if (added)
        {
            std::error_code ec;
            fs::create_symlink(page.from->file, link->second, ec);
            m_scratchNames.emplace_back(link->second.native(), page.from->file.filename().native());
        }
        arguments.push_back(link->second);
        arguments.push_back(std::to_string(page.page + 1));
        pageSources.push_back(page.from->route);
    }
    ProcessOutput output;
    const LaunchOutcome outcome =
        m_setup.launcher->RunAndWait(helper, arguments, m_setup.helperTimeLimit, m_stop, &output);
    for (const auto& [from, link] : links)
        RemoveFile(link);
    const fs::path target = OutputWithSuffix("_Best.pdf");
    bool made = false;
    if (outcome == LaunchOutcome::Finished && IsFile(assembled) && !StopRequested() &&
        CopyInto(assembled, target, Durability::SurvivesCrash, m_outputPermissions))
    {
        AddCandidate(CandidateRoute::Best, target);
        m_result.candidates.back().pageSources = std::move(pageSources);
        made = true;
    }
    RemoveFile(assembled);
    NoteHelperFailure(outcome, output.errorTail, kRepairerRole, made);
}

// The source's pages are what each candidate's should hold. A candidate page that is blank where the
// source's draws, or lost, has lost its content, however blank it looks; a picture of a page whose
// content the source itself lost shows only what one reader made of it. Pages are compared by
// position, so only when the page counts agree.
void CFileRepair::ApplySourceBaseline(Candidate& candidate) const
{
    const std::string& source = m_result.sourceMeasures.pageStates;
    CandidateMeasures& m = candidate.measures;
    if (m_result.sourceInspection != InspectionState::Measured || candidate.inspection != InspectionState::Measured ||
        m.pages != m_result.sourceMeasures.pages || source.empty())
        return;
    const std::size_t pages = std::min(source.size(), m.pageStates.size());
    const bool image = IsImageRoute(candidate.route);
    for (std::size_t i = 0; i < pages; ++i)
    {
        const char state = m.pageStates[i];
        if (LostAgainstSource(state, source[i], image))
            SetPageState(m, i, 'l');
        else if (image && (source[i] == 'g' || source[i] == 'd') && (state == 'c' || state == 'r'))
            SetPageState(m, i, source[i]); // a picture of a damaged page is as damaged
    }
}

// The source's bytes name what each page held, whether or not a reader opens the source. Pages are
// matched by the source page object they came from: the engine's output keeps the source's numbers,
// the helpers name the page object of their input (the engine's output keeps the source's numbers).
void CFileRepair::ApplyEvidenceBaseline(Candidate& candidate) const
{
    const SourceEvidence& evidence = m_result.sourceEvidence;
    CandidateMeasures& m = candidate.measures;
    if (!evidence.read || candidate.inspection != InspectionState::Measured ||
        candidate.route == CandidateRoute::Best)
        return;
    const std::vector<std::uint32_t>& origins =
        candidate.route == CandidateRoute::Engine ? m.pageObjects : candidate.pageOrigins;
    // What the source's page draws decides, where its reading can be matched by position.
    const bool sourceCanSay = m_result.sourceInspection == InspectionState::Measured &&
                              m.pages == m_result.sourceMeasures.pages &&
                              m_result.sourceMeasures.pageStates.size() == m.pageStates.size();
    const std::size_t pages = std::min(origins.size(), m.pageStates.size());
    for (std::size_t i = 0; i < pages; ++i)
    {
        // A page standing in for one the page tree names and the file lost shows nothing of it.
        if (m.pageStates[i] == 'b' && evidence.PageObjectLost(origins[i]))
            SetPageState(m, i, 'l');
        if (const PageEvidence* page = evidence.Page(origins[i]))
            if (const char state = StateAgainstEvidence(m.pageStates[i], *page, IsImageRoute(candidate.route), sourceCanSay);
                state != m.pageStates[i])
                SetPageState(m, i, state);
    }
}

// The recommended candidate's first page, kept where the window can still show it after the run.
void CFileRepair::TakePreview()
{
    const Candidate* best = m_result.Recommended();
    if (best == nullptr || m_setup.previewFolder.empty())
        return;
    const auto found = m_thumbnails.find(best->file);
    if (found == m_thumbnails.end())
        return;
    const fs::path kept = m_setup.previewFolder / (NewScratchName().native() + ".png");
    if (CopyStaged(found->second, kept, Durability::LostOnCrash) == StageOutcome::Written)
        m_result.thumbnail = kept;
}

} // namespace

bool RunEngineStaged(const RepairEngineFunction& engine, const fs::path& source, const fs::path& target,
                     IStatusCell* status, IProgressCell* progress, std::wstring& message, std::stop_token stop,
                     unsigned permissions)
{
    std::error_code ec;
    // Renaming over the source would replace it: the engine refuses a target that is its source.
    if (!TargetReplaceable(target) || fs::equivalent(source, target, ec))
    {
        message = L"Unable to create target file";
        return false;
    }
    StagedFile staged(target, Durability::SurvivesCrash, StagedFile::Kind::File, permissions);
    if (!staged.IsReady())
    {
        constexpr std::size_t kLongPathLength = 256; // as the engine words it
        message = target.native().size() >= kLongPathLength ? L"Unable to create target file : Long file name"
                                                            : L"Unable to create target file";
        return false;
    }
    bool repaired = false;
    try
    {
        repaired = engine(source, staged.Path(), status, progress, message, std::move(stop));
    }
    catch (const CFileError& error)
    {
        if (!IsNoSpaceError(error.Error()))
            throw;
        message = L"Not enough disk space";
        return false;
    }
    if (!repaired)
        return false;
    if (staged.Commit())
        return true;
    // The flush before the rename is where a full network or quota file system may first say so.
    if (IsNoSpaceError(staged.Error()))
        message = L"Not enough disk space";
    return false;
}

bool RunRebuilder(const fs::path& source, const fs::path& target, IStatusCell* status,
                  IProgressCell* progress, std::wstring& message, std::stop_token stop)
{
    CPdfRebuilder rebuilder;
    rebuilder.m_stop = std::move(stop);
    return rebuilder.RepairFile(source, target, status, progress, message);
}

int RunImageWriter(const std::vector<fs::path>& imageFiles, const fs::path& output,
                   const std::function<void(int pagesDone, int pageCount)>& progress, std::stop_token stop)
{
#ifdef SORVANE_HAVE_IMAGEPDF
    CImagePdfWriter writer;
    writer.m_imageFiles = imageFiles;
    writer.m_progress = progress;
    writer.m_stop = std::move(stop);
    return writer.WriteImagePdf(output);
#else
    (void)imageFiles;
    (void)output;
    (void)progress;
    (void)stop;
    return 0;
#endif
}

std::filesystem::path ImageHelperPath(const std::filesystem::path& programFolder)
{
    return programFolder / "sorvane-page-images";
}

std::filesystem::path RepairHelperPath(const std::filesystem::path& programFolder)
{
    return programFolder / "sorvane-repaired-copy";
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
        ParseImageRebuilds(settings.GetString(kHelpersSection, kImageRebuildsValue, kDefaultImageRebuilds))
            .value_or(ImageRebuilds::WhenNeeded);
    return setup;
}

FileResult RepairOneFile(const RepairJob& job, const CRepairSetup& setup, IRunObserver& observer,
                         std::stop_token stop)
{
    FileResult result;
    CFileRepair(job, setup, observer, stop, result).Run();
    return result;
}
