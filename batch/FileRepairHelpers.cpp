#include "FileRepair.h"

namespace file_repair
{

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
        {
            // Measured as it was added, before its origins were known: judged against them now.
            m_result.candidates.back().pageOrigins = origins;
            ApplyEvidenceBaseline(m_result.candidates.back());
        }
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

} // namespace file_repair
