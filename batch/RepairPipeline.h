#pragma once
#include "HelperProtocol.h"
#include "ProcessLauncher.h"
#include "ProgressGrid.h"
#include "RepairCells.h"
#include "RepairResult.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class ISettingsStore;

// The repair of one file (RepairOneFile, RepairRun.h): the file gets a numbered folder of its own inside the target folder,
// the engine writes its repaired file there, and the helper programs installed beside the program
// add candidates:
//   NAME_Rep1.pdf        the repairer helper's copy of the source
//   NAME_Rep2.pdf        the repairer helper's copy of the engine's output
//   NAME_image_Rep.pdf   pages of the source as images, rebuilt by the image writer
//   NAME_image2_Rep.pdf  pages of the engine's output as images
// Each candidate is measured by the inspector (Inspector.h) in a process of its own; the best one is
// recommended and decides the verdict (RepairResult.h). Without the inspector the candidates stay
// unmeasured and the engine's own result is the verdict. A candidate byte for byte like an earlier one
// is not kept twice. repair-report.json is written beside the candidates.
//
// The source file is only read and copied. Helpers only ever see copies in the workspace, under
// generated names; what a helper leaves after it crashed, ran past the time limit or was ended by a
// stop is not used. Failures of folder creation, copying and deletion are not reported; nothing here
// throws except on allocation failure.

// The engine on one file: same contract as CPdfRebuilder::RepairFile with its stop token.
using RepairEngineFunction =
    std::function<bool(const std::filesystem::path& source, const std::filesystem::path& target,
                       IStatusCell* status, IProgressCell* progress, std::wstring& message, std::stop_token stop)>;

// The image writer (CImagePdfWriter's contract): 1 written, 0 failed or stopped. progress is called on
// the calling thread between pages and while a page is being encoded; stop ends the writing.
using ImagePdfWriterFunction = std::function<int(
    const std::vector<std::filesystem::path>& imageFiles, const std::filesystem::path& output,
    const std::function<void(int pagesDone, int pageCount)>& progress, std::stop_token stop)>;

// The engine writing into a staging file beside target that is renamed to target only when the engine
// succeeds; on failure, a stop or a thrown file error target is left as it was. A target that is the
// source, or exists as anything but a regular file (or a link to one), is refused with the engine's
// "Unable to create target file"; a full disk gives "Not enough disk space". Other file errors are
// passed on as thrown. The target gets at most `permissions` (OutputPermissions of the real source).
bool RunEngineStaged(const RepairEngineFunction& engine, const std::filesystem::path& source,
                     const std::filesystem::path& target, IStatusCell* status, IProgressCell* progress,
                     std::wstring& message, std::stop_token stop, unsigned permissions = 0666);

bool RunRebuilder(const std::filesystem::path& source, const std::filesystem::path& target, IStatusCell* status,
                  IProgressCell* progress, std::wstring& message, std::stop_token stop);
int RunImageWriter(const std::vector<std::filesystem::path>& imageFiles, const std::filesystem::path& output,
                   const std::function<void(int pagesDone, int pageCount)>& progress, std::stop_token stop);

// The helpers' names in the program folder.
std::filesystem::path ImageHelperPath(const std::filesystem::path& programFolder);  // "sorvane-page-images"
std::filesystem::path RepairHelperPath(const std::filesystem::path& programFolder); // "sorvane-repaired-copy"

// Our limit lies a little beyond the helpers' own (HelperProtocol.h), so it only catches a helper that
// no longer answers.
using helper_protocol::kHelperOwnBudgetSeconds;
inline constexpr int kDefaultHelperTimeLimitSeconds = kHelperOwnBudgetSeconds + 60;
// The page-image helper draws at most this many pages.
inline constexpr int kImageRebuildPageCap = 10000;

inline constexpr const wchar_t* kHelpersSection = L"Helpers";
inline constexpr const wchar_t* kHelperTimeLimitValue = L"TimeLimitSeconds";
inline constexpr const wchar_t* kImageRebuildsValue = L"ImageRebuilds";
inline constexpr const wchar_t* kAddressSpaceLimitValue = L"AddressSpaceLimitMiB";

// When the image rebuilds are made.
enum class ImageRebuilds
{
    Always,
    WhenNeeded, // only when no text candidate has every page readable and all the source's pages
    Never,
};
// The installed program's choice when none is stored (the window and the command line).
inline constexpr const wchar_t* kDefaultImageRebuilds = L"when-needed";
// "always", "when-needed", "never"; nothing for anything else.
std::optional<ImageRebuilds> ParseImageRebuilds(const std::wstring& text);

// Everything a file's repair needs beside the file. Not owned: launcher.
struct CRepairSetup
{
    std::filesystem::path programFolder; // where the helpers and the inspector are looked for
    std::filesystem::path targetFolder;  // where each file's folder is made
    std::filesystem::path workspace;     // private scratch folder, empty at the start of each file
    IProcessLauncher* launcher = nullptr;
    std::chrono::milliseconds helperTimeLimit{std::chrono::seconds(kDefaultHelperTimeLimitSeconds)};
    bool useHelpers = true; // false: the engine alone, whatever is installed (its output still inspected)
    ImageRebuilds imageRebuilds = ImageRebuilds::Always; // the installed program's default: WhenNeeded
    RepairEngineFunction engine = RunRebuilder;
    ImagePdfWriterFunction imageWriter = RunImageWriter;
    // When set, a picture of each file's recommended candidate is kept here (the caller removes it).
    std::filesystem::path previewFolder;

    // Helpers beside the running executable; "Helpers"/"TimeLimitSeconds" and "Helpers"/"ImageRebuilds".
    // Also gives the launcher "Helpers"/"AddressSpaceLimitMiB" (kDefaultAddressSpaceLimitMiB when
    // missing or not positive).
    static CRepairSetup ForInstalledProgram(const ISettingsStore& settings, IProcessLauncher& launcher);
};

