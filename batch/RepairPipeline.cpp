#include "RepairPipeline.h"
#include "FileRepair.h"

namespace file_repair
{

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

} // namespace file_repair

using namespace file_repair;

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
