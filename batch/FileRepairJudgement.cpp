#include "FileRepair.h"

namespace file_repair
{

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
// and the helpers name their input's page object, which for the engine's output is the same number.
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

} // namespace file_repair
