#pragma once
#include "ProcessLauncher.h"
#include "ProgressGrid.h"
#include "RepairCells.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class CRunHost;
class ISettingsStore;

// The repair of one grid row: the file gets a numbered folder of its own inside the target folder,
// the engine writes its repaired file there, and when the helper programs are installed beside the
// program the helper phase adds up to four candidates:
//   NAME_image_Rep.pdf   pages of the source as images, rebuilt by the image writer
//   NAME_Rep1.pdf        the repairer helper's copy of the source
//   NAME_image2_Rep.pdf  pages of the engine's output as images
//   NAME_Rep2.pdf        the repairer helper's copy of the engine's output
// The row's verdict is the engine's result alone (false when it throws), and the engine's output
// stays whether or not helpers are installed. The source file is only read and copied. Helpers only
// ever see copies in the workspace, under generated names; what a helper leaves after it crashed,
// ran past the time limit or was ended by a stop is not used. Failures of folder creation, copying
// and deletion are not reported; nothing here throws except on allocation failure.

// The engine on one file: same contract as CVostraPdfParser::RepairFile with its poll callback.
using RepairEngineFunction =
    std::function<bool(const std::wstring& source, const std::wstring& target, IStatusCell* status,
                       IProgressCell* progress, std::wstring& message, PollFunction poll, void* pollData)>;

// The image writer: 1 written, 0 failed.
using ImagePdfWriterFunction =
    std::function<int(const std::vector<std::wstring>& imageFiles, const std::wstring& output,
                      const std::filesystem::path& scratch)>;

bool RunVostraEngine(const std::wstring& source, const std::wstring& target, IStatusCell* status,
                     IProgressCell* progress, std::wstring& message, PollFunction poll, void* pollData);
int WriteImagesWithAximage(const std::vector<std::wstring>& imageFiles, const std::wstring& output,
                           const std::filesystem::path& scratch);

// The helpers' names in the program folder.
std::filesystem::path ImageHelperPath(const std::filesystem::path& programFolder);  // "Patchkin"
std::filesystem::path RepairHelperPath(const std::filesystem::path& programFolder); // "Patchkin1"

inline constexpr int kDefaultHelperTimeLimitSeconds = 600;
inline constexpr const wchar_t* kHelpersSection = L"Helpers";
inline constexpr const wchar_t* kHelperTimeLimitValue = L"TimeLimitSeconds";

// Everything one row needs beside the host and the row. Not owned: launcher.
struct CRepairSetup
{
    std::filesystem::path programFolder; // where the helpers are looked for
    std::filesystem::path workspace;     // private scratch folder, empty at the start of each row
    IProcessLauncher* launcher = nullptr;
    std::chrono::milliseconds helperTimeLimit{std::chrono::seconds(kDefaultHelperTimeLimitSeconds)};
    bool useHelpers = true; // false: the engine alone, whatever is installed
    RepairEngineFunction engine = RunVostraEngine;
    ImagePdfWriterFunction imageWriter = WriteImagesWithAximage;

    // Helpers beside the running executable, time limit from "Helpers"/"TimeLimitSeconds".
    static CRepairSetup ForInstalledProgram(const ISettingsStore& settings, IProcessLauncher& launcher);
};

void RepairRow(CRunHost& host, IGridRow& row, const CRepairSetup& setup);

// One helper run on workspace paths: argv is "quorinposter", input, output.
LaunchOutcome LaunchAndWait(CRunHost& host, const CRepairSetup& setup, const std::filesystem::path& program,
                            const std::filesystem::path& input, const std::filesystem::path& output);

// Copies input into the workspace, has the image helper write its page images into a folder there,
// and when it wrote any, rebuilds a PDF from them (natural file-name order) as outputBase + "_Rep.pdf".
// Returns whether page images were found. The copy and the image folder are gone afterwards.
bool RunImageRoute(CRunHost& host, const CRepairSetup& setup, const std::filesystem::path& input,
                   const std::wstring& inputCopyName, const std::wstring& imageFolderName,
                   const std::wstring& outputBase);

void RunRepairHelper(CRunHost& host, const CRepairSetup& setup, const std::filesystem::path& input,
                     const std::filesystem::path& output);
