#pragma once
#include "RepairPipeline.h"

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

// One run of the repair, the same for the window and the command line: a list of sources in, events
// out while it goes, one result per source at the end. The files are repaired on worker threads of
// the run's own, several at once when asked; the caller's thread only waits, so a window calls it
// from a thread of its own and turns the events into row updates on its UI thread.
//
// Each file's output folder is decided in list order just before the file starts, so any number of
// files at once gives the folders of a serial run. Each worker has a private workspace inside the
// run's private scratch folder, removed at the end. A stop requested through the token is answered
// within 100 ms in every phase: the running files end as Stop ends them, and the files not yet
// started are reported NotStarted. Nothing here throws except on allocation failure.

// What a run tells as it goes. The run makes one call at a time, from its worker threads (never the
// caller's), so an observer needs no lock of its own but must hand its events to its own thread when
// it has one. `file` is the source's position in the list.
class IRunObserver
{
public:
    virtual ~IRunObserver() = default;
    virtual void FileStarted(std::size_t file) { (void)file; }
    // A step of the file's work, as a text-table key (translated where it is shown).
    virtual void FileStep(std::size_t file, const std::wstring& stepKey)
    {
        (void)file;
        (void)stepKey;
    }
    // The file's whole progress, 0 to 100; it never goes back.
    virtual void FileProgress(std::size_t file, int percent)
    {
        (void)file;
        (void)percent;
    }
    // A candidate was kept in the file's folder (not yet measured).
    virtual void CandidateMade(std::size_t file, CandidateRoute route, const std::filesystem::path& candidate)
    {
        (void)file;
        (void)route;
        (void)candidate;
    }
    // Once per file, started or not.
    virtual void FileFinished(std::size_t file, const FileResult& result)
    {
        (void)file;
        (void)result;
    }
    virtual void RunFinished(const std::vector<FileResult>& results) { (void)results; }
};

// One file of a run.
struct RepairJob
{
    std::size_t index = 0;
    std::filesystem::path source;
    // The folder made for it; empty: a new numbered one in setup.targetFolder, claimed as it starts.
    std::filesystem::path outputFolder;
};

// The repair of one file, on the calling thread: what each worker of a run does, and what the
// command line's worker processes do for the file they are handed. setup.workspace must be empty
// or an empty private folder.
FileResult RepairOneFile(const RepairJob& job, const CRepairSetup& setup, IRunObserver& observer,
                         std::stop_token stop);

// The whole run. setup.workspace is ignored (each worker gets its own); filesAtOnce 0 means one per
// core. Returns one result per source, in list order.
std::vector<FileResult> RunRepair(const std::vector<std::filesystem::path>& sources, const CRepairSetup& setup,
                                  unsigned filesAtOnce, IRunObserver& observer, std::stop_token stop);

// One per core, at least one: the default of "Files at once" and of -j.
unsigned DefaultFilesAtOnce();
