#pragma once
#include <filesystem>
#include <string>

// A file or folder written under a hidden temporary name beside its final path and renamed onto it
// only when complete, so a reader of the final path never sees half an output. Until Commit succeeds
// the destructor removes whatever was staged. Nothing here throws; failures come back as reasons.
class StagedOutput
{
public:
    enum class Kind
    {
        File,
        Folder
    };

    // Creates the staging entry (an empty file, or an empty folder) beside `final`.
    StagedOutput(std::filesystem::path final, Kind kind);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    bool IsReady() const { return !m_staging.empty(); }
    const std::string& Reason() const { return m_reason; } // why it is not ready, or why Commit failed
    const std::filesystem::path& Path() const { return m_staging; } // where to write

    // Flushes a staged file to disk and renames the staging entry onto the final path. A file replaces
    // an existing file; a folder only replaces an empty folder.
    bool Commit();

    // For a run that must end now: removes every staged entry of the process and ends it with
    // `status`, unless the run already committed an output, in which case it returns and the run is
    // left to finish. No staged entry can be created or committed meanwhile.
    static void AbandonAllAndExit(int status);
    static void BeginRun(); // outputs committed before this no longer count as the run's own

private:
    std::filesystem::path m_final;
    std::filesystem::path m_staging;
    Kind m_kind;
    bool m_committed = false;
    std::string m_reason;
};
