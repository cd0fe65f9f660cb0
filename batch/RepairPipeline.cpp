#include "RepairPipeline.h"

#include "FolderTools.h"
#include "RunHost.h"
#include "SettingsStore.h"
#include "TextTable.h"
#include "VostraPdfParser.h"

#ifdef SORVANE_HAVE_IMAGEPDF
#include "DClgAximage.h"
#endif

#include <system_error>

namespace fs = std::filesystem;

namespace
{

// The text the helpers find as their first argument.
constexpr const wchar_t* kHelperKeyword = L"quorinposter";

#ifdef _WIN32
constexpr const char* kExecutableSuffix = ".exe";
#else
constexpr const char* kExecutableSuffix = "";
#endif

bool IsFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void CopyReplacing(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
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

void SetRowColour(IGridRow& row, CRgb cells0To2, CRgb cell3)
{
    row.Source().SetTextColour(cells0To2);
    row.Status().SetTextColour(cells0To2);
    row.Progress().SetTextColour(cells0To2);
    row.Link().SetTextColour(cell3);
}

} // namespace

bool RunVostraEngine(const std::wstring& source, const std::wstring& target, IStatusCell* status,
                     IProgressCell* progress, std::wstring& message, PollFunction poll, void* pollData)
{
    CVostraPdfParser parser;
    parser.m_pfnPoll = poll;
    parser.m_pollData = pollData;
    return parser.RepairFile(source, target, status, progress, message);
}

int WriteImagesWithAximage(const std::vector<std::wstring>& imageFiles, const std::wstring& output,
                           const std::filesystem::path& scratch)
{
#ifdef SORVANE_HAVE_IMAGEPDF
    DClgAximage writer;
    writer.SetScratchFolder(scratch);
    writer.m_imageFiles = imageFiles;
    return writer.WriteImagePdf(output, L"", L"");
#else
    (void)imageFiles;
    (void)output;
    (void)scratch;
    return 0;
#endif
}

std::filesystem::path ImageHelperPath(const std::filesystem::path& programFolder)
{
    return programFolder / (std::string("Patchkin") + kExecutableSuffix);
}

std::filesystem::path RepairHelperPath(const std::filesystem::path& programFolder)
{
    return programFolder / (std::string("Patchkin1") + kExecutableSuffix);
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
    return setup;
}

LaunchOutcome LaunchAndWait(CRunHost& host, const CRepairSetup& setup, const std::filesystem::path& program,
                            const std::filesystem::path& input, const std::filesystem::path& output)
{
    if (setup.launcher == nullptr)
        return LaunchOutcome::FailedToStart;
    const std::vector<std::wstring> arguments{kHelperKeyword, WideFromPath(input), WideFromPath(output)};
    return setup.launcher->RunAndWait(program, arguments, setup.helperTimeLimit,
                                      [&host] { return PumpAndCheckStop(&host, 0); });
}

bool RunImageRoute(CRunHost& host, const CRepairSetup& setup, const std::filesystem::path& input,
                   const std::wstring& inputCopyName, const std::wstring& imageFolderName,
                   const std::wstring& outputBase)
{
    const fs::path helper = ImageHelperPath(setup.programFolder);
    if (!IsFile(helper))
        return false;

    const fs::path inputCopy = setup.workspace / PathFromWide(inputCopyName);
    const fs::path imageFolder = setup.workspace / PathFromWide(imageFolderName);
    CopyReplacing(input, inputCopy);
    const LaunchOutcome outcome = LaunchAndWait(host, setup, helper, inputCopy, imageFolder);
    RemoveFile(inputCopy);

    const std::vector<std::wstring> names =
        OutputTrusted(outcome) ? ListFolderFiles(imageFolder) : std::vector<std::wstring>{};
    if (!names.empty())
    {
        std::vector<std::wstring> imageFiles;
        imageFiles.reserve(names.size());
        for (const std::wstring& name : names)
            imageFiles.push_back(WideFromPath(imageFolder / PathFromWide(name)));
        try
        {
            setup.imageWriter(imageFiles, outputBase + L"_Rep.pdf", setup.workspace);
        }
        catch (...)
        {
            // One candidate less; the row goes on.
        }
    }
    DeleteFolderTree(imageFolder);
    return !names.empty();
}

void RunRepairHelper(CRunHost& host, const CRepairSetup& setup, const std::filesystem::path& input,
                     const std::filesystem::path& output)
{
    const LaunchOutcome outcome =
        LaunchAndWait(host, setup, RepairHelperPath(setup.programFolder), input, output);
    if (!OutputTrusted(outcome))
        RemoveFile(output);
}

void RepairRow(CRunHost& host, IGridRow& row, const CRepairSetup& setup)
{
    const std::wstring sourceText = row.Source().Text();
    if (sourceText.empty())
        return;

    const fs::path source = PathFromWide(sourceText);
    const fs::path outputFolder = MakeOutputFolderPath(host.m_targetFolder, sourceText);
    std::error_code ec;
    fs::create_directory(outputFolder, ec);
    const fs::path outputFile = outputFolder / source.filename();
    const std::wstring outputText = WideFromPath(outputFile);

    SetRowColour(row, kRepairingColour, kRepairingColour);

    std::wstring message;
    bool verdict = false;
    try
    {
        verdict = setup.engine(sourceText, outputText, &row.Status(), &row.Progress(), message,
                               PumpAndCheckStop, &host);
    }
    catch (...)
    {
        // A file error inside the engine: its output cannot be trusted.
        verdict = false;
    }

    const std::wstring s1 = NewScratchName();
    const std::wstring s2 = NewScratchName();
    const std::wstring s3 = NewScratchName();
    const std::wstring s4 = NewScratchName();

    // Helpers only ever get copies in a private workspace; without one they are not used.
    if (setup.useHelpers && !setup.workspace.empty() && IsFile(RepairHelperPath(setup.programFolder)))
    {
        row.Status().SetText(TranslateText(L"Step 5 of 5"));
        const fs::path& ws = setup.workspace;

        // One input's candidates: its page-image rebuild, then, when pages were found, the repairer
        // on the workspace copy.
        const auto addCandidates = [&](const fs::path& input, const std::wstring& copyName,
                                       const std::wstring& resultName, const std::wstring& imageFolder,
                                       const std::wstring& imageBase, const std::wstring& repairedSuffix)
        {
            CopyReplacing(input, ws / PathFromWide(copyName));
            if (RunImageRoute(host, setup, input, L"_" + copyName, imageFolder, outputText + imageBase))
            {
                RunRepairHelper(host, setup, ws / PathFromWide(copyName), ws / PathFromWide(resultName));
                CopyReplacing(ws / PathFromWide(resultName), PathFromWide(outputText + repairedSuffix));
                RemoveFile(ws / PathFromWide(copyName));
                RemoveFile(ws / PathFromWide(resultName));
            }
        };
        addCandidates(source, s1, s3, L"_" + s3, L"_image", L"_Rep1.pdf");
        addCandidates(outputFile, s2, s4, L"_2" + s4, L"_image2", L"_Rep2.pdf");
    }
    // Without the repairer the engine's output stays: it is the row's result.

    row.Link().SetReadOnly();
    row.Progress().SetFinished(true);
    if (verdict)
    {
        row.Link().SetText(WideFromPath(outputFolder));
        row.Link().SetLinkTarget(WideFromPath(outputFolder));
        row.Status().SetText(TranslateText(L"Done"));
        SetRowColour(row, kDoneColour, kDoneLinkColour);
    }
    else
    {
        row.Link().SetText(L"");
        row.Status().SetText(message.empty() ? TranslateText(L"Fail") : message);
        SetRowColour(row, kFailedColour, kFailedColour);
    }

    // Only a folder of our own, and only when nothing at all is in it.
    if (outputFolder != host.m_targetFolder && ListFolderFiles(outputFolder).empty())
        fs::remove(outputFolder, ec);
}
