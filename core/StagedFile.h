#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

// Every file or folder the program writes, the helpers' outputs included, appears under its final
// name only when complete: it is written under a staging name in the same folder,
// ".sorvane-PID-N.part" (hidden, plainly not a result, short enough beside any final name), then
// renamed onto the final name by Commit. A name of that form proves nothing about who made it: what a
// killed run left is found through the record a process keeps of its own staging entries
// (RecordStagingIn), never by its name. Until Commit succeeds the destructor removes whatever was staged. A file replaces what had
// the final name (a symbolic link itself, never the file it points to); a folder only replaces an
// empty folder. Nothing here throws except on allocation failure; failures come back as an errno
// value and a one-line reason.
//
// When a crash can lose data: after a rename whose file data has not reached the disk yet, a power
// loss may leave an empty or partial file under the final name. That matters for the files the user
// keeps, everything written into the target folder (the repaired files, the report, the command
// line's target): the user may replace an earlier result with it or delete the source on its word.
// Those are staged with Durability::SurvivesCrash and flushed (fsync) before the rename, so a crash
// leaves the old file or the whole new one. Files in a run's own workspace (copies of the source,
// helper outputs, thumbnails) are LostOnCrash: a crash ends the run that would read them anyway, and
// the flush costs about 30 ms per 20 MB. The folder is not flushed after the rename: whichever name a
// crash leaves, its data is whole.

// Rights of a new file when nothing narrower is asked: the user's umask alone decides.
inline constexpr unsigned kNewFilePermissions = 0666;

enum class Durability
{
    LostOnCrash,
    SurvivesCrash,
};

class StagedFile
{
public:
    enum class Kind
    {
        File,
        Folder
    };

    // Creates the staging entry (an empty file, or an empty folder) beside `final`. A file gets at most
    // `permissions` (and never more than the umask allows), also when a writer replaced it meanwhile.
    StagedFile(std::filesystem::path final, Durability durability, Kind kind = Kind::File,
               unsigned permissions = kNewFilePermissions);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool IsReady() const { return !m_staging.empty(); }
    const std::filesystem::path& Path() const { return m_staging; } // where to write
    int Error() const { return m_error; }                           // errno of the failure, 0 when none
    const std::string& Reason() const { return m_reason; }          // the failure as one line

    // Flushes a SurvivesCrash file to disk and renames the staging entry onto the final path.
    bool Commit();

    // For a helper run that must end now: removes every staged entry of the process and ends it with
    // `status`, unless the run already committed an output, in which case it returns and the run is
    // left to finish. No staged entry can be created or committed meanwhile.
    static void AbandonAllAndExit(int status);
    static void BeginRun(); // outputs committed before this no longer count as the run's own

    // From now on every staging entry the process creates is appended to recordFile (device, inode and
    // path), so that after the process was killed RemoveRecordedStagingFiles can remove exactly what it
    // left. An empty path stops the record. The record file belongs to the caller's private folder.
    static void RecordStagingIn(const std::filesystem::path& recordFile);
    static std::filesystem::path StagingRecord();

private:
    void Fail(const std::string& what, int error);

    std::filesystem::path m_final;
    std::filesystem::path m_staging;
    Durability m_durability;
    Kind m_kind;
    unsigned m_permissions;
    bool m_committed = false;
    int m_error = 0;
    std::string m_reason;
};

// How one staged copy ended.
enum class StageOutcome
{
    Written,
    NoSpace, // the file system is full, over quota, or refused the file's size
    Failed,
};

// Copies `from` into a staging file beside `to` (with at most `permissions`), then commits it.
// Nothing is left under either name when it fails.
StageOutcome CopyStaged(const std::filesystem::path& from, const std::filesystem::path& to,
                        Durability durability, unsigned permissions = kNewFilePermissions);

// The rights a file made from `source` may have: whom the source refuses, its copies refuse too. The
// owner keeps reading and writing (the repaired file is theirs to edit); group and others get at most
// the source's read and write bits. A source that cannot be examined gives owner-only rights.
unsigned OutputPermissions(const std::filesystem::path& source);
// The rights of a folder holding such files: execute beside each read bit (0600 gives 0700).
unsigned FolderPermissions(unsigned filePermissions);

// True when target is absent (or cannot be reached) or something a staged file may replace: a regular
// file, or a link to one or to nothing. A folder, FIFO, device or socket (or a link to one) is refused.
bool TargetReplaceable(const std::filesystem::path& target);

// Removes the staging entries listed in the record of a process that is gone (RecordStagingIn): an
// entry goes only while it is still the very one that process made (same device and inode, ours, of
// the staging form); a file that took its name since stays. The caller proves the process gone.
// Returns how many went.
std::size_t RemoveRecordedStagingFiles(const std::filesystem::path& recordFile);

// Whether an errno value says the disk (or the user's quota, or the file size limit) is full.
bool IsNoSpaceError(int error);
