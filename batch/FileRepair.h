#pragma once
// The repair of one file inside the pipeline (RepairPipeline.h): CFileRepair and what it is made of.
// Private to batch/: its methods live by concern in RepairPipeline.cpp (the file's course, the
// engine), FileRepairHelpers.cpp (the helper programs and their candidates) and
// FileRepairJudgement.cpp (inspection, baselines, best pages).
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

namespace file_repair
{
namespace fs = std::filesystem;

// Share of the row's bar that the engine fills when helpers follow it.
inline constexpr int kEngineShare = 50;

inline bool IsFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

inline void RemoveFile(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// A helper that crashed or that we ended may have left half-written files behind.
inline bool OutputTrusted(LaunchOutcome outcome)
{
    return outcome == LaunchOutcome::Finished || outcome == LaunchOutcome::FailedStatus;
}

inline NoteCode OutcomeCode(LaunchOutcome outcome)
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
inline constexpr const wchar_t* kRepairerRole = L"The repairer";
inline constexpr const wchar_t* kImageHelperRole = L"The page-image helper";

// The codes of a helper's "warning: CODE" lines that the report carries.
inline std::optional<NoteCode> HelperNoteCode(const std::string& code)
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
inline constexpr HelperInput kSourceInput{CandidateRoute::Repaired, CandidateRoute::Image, "_Rep1.pdf", "_image"};
inline constexpr HelperInput kEngineOutputInput{CandidateRoute::Repaired2, CandidateRoute::Image2, "_Rep2.pdf",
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

} // namespace file_repair
