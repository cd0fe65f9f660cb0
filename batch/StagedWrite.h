#pragma once
#include <chrono>
#include <filesystem>
#include <string>

// Files the program writes for the user appear under their final name only when complete: each is
// written under a staging name in the same folder and renamed over the final name on success, which
// replaces what was there (a symbolic link itself, never the file it points to). On failure the staging
// file is removed and whatever had the final name is left as it was.

// How one staged write ended.
enum class StageOutcome
{
    Written,
    NoSpace, // the file system is full, over quota, or refused the file's size
    Failed,
};

// Reserves a new, empty staging file in target's folder (a short generated name, so long final names
// leave room). Empty when none could be made.
std::filesystem::path ReserveStagingFile(const std::filesystem::path& target);

// Renames staged over target; removes staged when that fails.
bool CommitStaged(const std::filesystem::path& staged, const std::filesystem::path& target);

// Copies from into a staging file beside to, then commits it. Nothing is left under either name
// when it fails.
StageOutcome CopyStaged(const std::filesystem::path& from, const std::filesystem::path& to);

// True when target is absent (or cannot be reached) or something a staged write may replace: a regular file,
// or a link to one or to nothing. A folder, FIFO, device or socket (or a link to one) is refused.
bool TargetReplaceable(const std::filesystem::path& target);

// Removes the staging files (".sorvane-PID-N.part") directly in folder that a process killed before it
// could clean up left behind: regular files of the current user whose PID runs no process here and that
// nothing has written to for minimumAge (a run on another machine sharing the folder may still be
// writing one of its own). Returns how many went. For the start of a run.
inline constexpr std::chrono::seconds kAbandonedStagingAge{10 * 60};
std::size_t RemoveAbandonedStagingFiles(const std::filesystem::path& folder,
                                        std::chrono::seconds minimumAge = kAbandonedStagingAge);
// The same in a target folder and in each folder directly inside it (the files' output folders).
std::size_t RemoveAbandonedStagingFilesBeneath(const std::filesystem::path& targetFolder,
                                               std::chrono::seconds minimumAge = kAbandonedStagingAge);

// Whether an errno value, or the text of a file error, says the disk is full.
bool IsNoSpaceError(int error);
bool IsNoSpaceText(const std::string& text);
