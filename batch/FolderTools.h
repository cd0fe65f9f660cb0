#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// File and folder helpers of the batch run. Paths are std::filesystem::path and keep the system's
// bytes as they are. File-system failures are not reported (the following steps work with what
// exists), so these functions do not throw except on allocation failure.

// targetFolder / file name of sourcePath, numbered "(1)Invoice.pdf", "(2)Invoice.pdf" ... while an
// entry of that name (file, folder or link) exists. An empty file name gives the target folder. A name
// that would pass kLongestFolderName bytes with its number is cut at the end of its stem.
inline constexpr std::size_t kLongestFolderName = 255;
std::filesystem::path MakeOutputFolderPath(const std::filesystem::path& targetFolder,
                                           const std::filesystem::path& sourcePath);

// MakeOutputFolderPath, and the folder made at once. When another process takes the same name in
// between (several runs writing into one shared target folder), the next number is taken instead, so
// no two files ever share a folder. The folder gets FolderPermissions(OutputPermissions(sourcePath))
// under the umask. Empty when no folder could be made.
std::filesystem::path ClaimOutputFolder(const std::filesystem::path& targetFolder,
                                        const std::filesystem::path& sourcePath);

// A new random GUID in braces, upper case, plus ".pdf": 42 characters, no folder.
std::filesystem::path NewScratchName();

// Removes the folder and everything in it, making read-only folders inside it writable first (files
// keep their rights). A symbolic link is removed itself and never followed. Returns whether the
// folder itself was removed.
bool DeleteFolderTree(const std::filesystem::path& folder);

// Names (without folder) of the regular files directly inside folder, in natural order ("page-2"
// before "page-10"); folders and links are left out. A missing folder gives an empty list.
std::vector<std::filesystem::path> ListFolderFiles(const std::filesystem::path& folder);

// Digit runs compare by value, everything else byte by byte.
bool NaturalLess(std::string_view a, std::string_view b);

// The prefixes of the private folders: the one each repair run works in, and the window's pictures.
inline constexpr char kRunFolderPrefix[] = "sorvane-run-";
inline constexpr char kPreviewFolderPrefix[] = "sorvane-preview-";

// A private folder that a later run can prove abandoned: made with owner-only rights under the
// system's temporary location (TMPDIR or /tmp), named prefix + "PID-START-" + six random characters,
// where PID and START (the process's start time in clock ticks since boot, 0 when unknown) name the
// process that owns it, and holding a lock file locked for as long as this object lives (the system
// drops the lock when the process dies, however it dies). The destructor removes the folder.
class CPrivateFolder
{
public:
    explicit CPrivateFolder(const std::string& prefix); // Path() is empty when it cannot be made
    ~CPrivateFolder();
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Keeps the record of this process's staging entries (StagedFile::RecordStagingIn) in this folder
    // until the folder goes, so that the next run can remove what a kill left in the user's folders.
    void RecordStaging();

private:
    std::filesystem::path m_path;
    int m_lock = -1;
    bool m_recording = false;
};

// The lock file and the staging record inside a private folder.
inline constexpr char kOwnerLockName[] = ".owner-lock";
inline constexpr char kStagingRecordName[] = ".staging-record";

// The folder the private folders are made in: TMPDIR when it is set, else /tmp.
std::filesystem::path TemporaryFolder();

// Whether a private folder can be made in TemporaryFolder() and take a file of kTemporaryProbeBytes:
// empty when it can (nothing is left behind), else the system's words for what failed. A run checks
// this before its first file, since a workspace that cannot be written fails every file.
inline constexpr std::size_t kTemporaryProbeBytes = 1 << 20;
std::string CheckTemporaryFolder();

// Removes the private folders (a prefix above + "PID-START-XXXXXX", directly under the temporary
// location) whose owning process is gone: no process PID runs, or the one that does started at another
// time (its PID was given again), and nothing holds the folder's lock (a process in another PID
// namespace, or on another machine sharing the folder, may). Before a folder goes, the staging entries
// its record lists are removed from wherever they were left (RemoveRecordedStagingFiles). Only real
// folders of the current user are touched; links, files, other users' folders and names of any other
// form stay. For the start of a run, after a run that was killed left its folder behind. Returns how
// many folders were removed.
std::size_t RemoveAbandonedWorkspaces();

// The folder of the running executable.
std::filesystem::path ProgramFolder();
