#include "FolderTools.h"

#include "RandomName.h"
#include "StagedFile.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool EntryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void AddOwnerRights(const fs::path& folder)
{
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
}

fs::path TemporaryBase()
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : base;
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks since boot. Together with
// the PID it names one process, even after the PID is given to another one.
std::optional<unsigned long long> ProcessStartTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name (field 2) may hold spaces and parentheses: count from the last ')'.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::size_t at = nameEnd + 1;
    for (int field = 3; field < 22; ++field)
    {
        at = line.find(' ', at + 1);
        if (at == std::string::npos)
            return std::nullopt;
    }
    unsigned long long start = 0;
    const char* first = line.data() + at + 1;
    if (std::from_chars(first, line.data() + line.size(), start).ec != std::errc())
        return std::nullopt;
    return start;
}

struct WorkspaceOwner
{
    pid_t pid = 0;
    unsigned long long start = 0;
};

bool ParseNumber(std::string_view& text, unsigned long long& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != '-')
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

// The owner named by "PID-START-XXXXXX" (what follows the prefix), or nothing for any other form.
std::optional<WorkspaceOwner> OwnerFromName(std::string_view rest)
{
    unsigned long long pid = 0;
    WorkspaceOwner owner;
    if (!ParseNumber(rest, pid) || !ParseNumber(rest, owner.start) || pid == 0 ||
        pid > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max()) || rest.size() != 6)
        return std::nullopt;
    const auto isTagCharacter = [](char c)
    { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!std::all_of(rest.begin(), rest.end(), isTagCharacter))
        return std::nullopt;
    owner.pid = static_cast<pid_t>(pid);
    return owner;
}

// The lock file of a folder, opened and locked: -1 when another process holds it, or when there is
// none (the second: `missing`).
int TakeOwnerLock(const fs::path& folder, bool& missing)
{
    missing = false;
    const int fd = ::open((folder / kOwnerLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        missing = errno == ENOENT;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool OwnerIsRunning(const WorkspaceOwner& owner)
{
    if (const std::optional<unsigned long long> start = ProcessStartTime(owner.pid))
        return *start == owner.start;
    // Without /proc the start time is unknown (0): whether the PID runs is all that can be told.
    return owner.start == 0 && (::kill(owner.pid, 0) == 0 || errno == EPERM);
}

// number + name, within the longest name a file system takes: a name too long for its number loses bytes
// from the end of its stem (the extension stays when it is short), cut before a UTF-8 sequence.
fs::path NumberedName(const std::string& number, const std::string& name)
{
    if (number.size() + name.size() <= kLongestFolderName)
        return fs::path(number + name);
    const std::size_t dot = name.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : std::string();
    const std::string stem = name.substr(0, name.size() - extension.size());
    std::size_t cut = kLongestFolderName - number.size() - extension.size();
    while (cut > 0 && cut < stem.size() && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
        --cut;
    return fs::path(number + stem.substr(0, cut) + extension);
}

} // namespace

std::filesystem::path MakeOutputFolderPath(const std::filesystem::path& targetFolder,
                                           const std::filesystem::path& sourcePath)
{
    const std::string nameBytes = sourcePath.filename().native();
    if (nameBytes.empty())
        return targetFolder;

    fs::path candidate = NumberedName("", nameBytes);
    for (unsigned long k = 1; EntryExists(targetFolder / candidate); ++k)
        candidate = NumberedName("(" + std::to_string(k) + ")", nameBytes);
    return targetFolder / candidate;
}

std::filesystem::path ClaimOutputFolder(const std::filesystem::path& targetFolder,
                                        const std::filesystem::path& sourcePath)
{
    // Whom the source refuses, its folder of results refuses too.
    const mode_t rights = FolderPermissions(OutputPermissions(sourcePath));
    // Bounded: each failed attempt means another entry of that name appeared meanwhile.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const fs::path folder = MakeOutputFolderPath(targetFolder, sourcePath);
        if (folder == targetFolder)
            return {};
        if (::mkdir(folder.c_str(), rights) == 0)
            return folder;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

fs::path NewScratchName()
{
    return fs::path(NewGuidText() + ".pdf");
}

bool DeleteFolderTree(const std::filesystem::path& folder)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (!fs::is_directory(status))
        return false; // a link is never followed, whatever it points at

    // A read-only folder keeps its entries; a leftover of an earlier run may be one.
    AddOwnerRights(folder);
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());

    for (const fs::path& entry : entries)
    {
        const fs::file_status entryStatus = fs::symlink_status(entry, ec);
        if (fs::is_directory(entryStatus))
        {
            DeleteFolderTree(entry);
            continue;
        }
        // Removing a file needs rights on its folder only; the file keeps its own rights, since it
        // may be a hard link to a file of the user's. A link goes, its target stays.
        fs::remove(entry, ec);
    }
    return fs::remove(folder, ec) && !ec;
}

std::vector<fs::path> ListFolderFiles(const std::filesystem::path& folder)
{
    std::vector<fs::path> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code statusError;
        if (!fs::is_regular_file(it->symlink_status(statusError)))
            continue;
        names.push_back(it->path().filename());
    }
    // The file system lists in no useful order; page images must come in page order.
    std::sort(names.begin(), names.end(),
              [](const fs::path& a, const fs::path& b) { return NaturalLess(a.native(), b.native()); });
    return names;
}

bool NaturalLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        if (IsDigit(a[i]) && IsDigit(b[j]))
        {
            std::size_t ia = i;
            std::size_t jb = j;
            while (ia < a.size() && a[ia] == '0')
                ++ia;
            while (jb < b.size() && b[jb] == '0')
                ++jb;
            std::size_t ea = ia;
            std::size_t eb = jb;
            while (ea < a.size() && IsDigit(a[ea]))
                ++ea;
            while (eb < b.size() && IsDigit(b[eb]))
                ++eb;
            if (ea - ia != eb - jb)
                return ea - ia < eb - jb;
            const int order = a.compare(ia, ea - ia, b, jb, eb - jb);
            if (order != 0)
                return order < 0;
            i = ea;
            j = eb;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i >= a.size(); // a prefix comes first
    return a < b;             // equal by value ("01" and "1"): keep a strict order
}

CPrivateFolder::CPrivateFolder(const std::string& prefix)
{
    const pid_t self = ::getpid();
    const std::string owner =
        std::to_string(self) + "-" + std::to_string(ProcessStartTime(self).value_or(0)) + "-";
    std::string pattern = (TemporaryBase() / prefix).native() + owner + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) // mode 0700
        return;
    m_path = pattern;
    // Until the lock is taken the name alone speaks for the folder: its PID and start time are ours.
    m_lock = ::open((m_path / kOwnerLockName).c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(m_lock);
        m_lock = -1;
    }
}

CPrivateFolder::~CPrivateFolder()
{
    if (m_recording && StagedFile::StagingRecord() == m_path / kStagingRecordName)
        StagedFile::RecordStagingIn({});
    if (!m_path.empty())
        DeleteFolderTree(m_path);
    if (m_lock >= 0)
        ::close(m_lock);
}

void CPrivateFolder::RecordStaging()
{
    if (m_path.empty())
        return;
    StagedFile::RecordStagingIn(m_path / kStagingRecordName);
    m_recording = true;
}

fs::path TemporaryFolder()
{
    return TemporaryBase();
}

std::string CheckTemporaryFolder()
{
    const CPrivateFolder scratch(kRunFolderPrefix);
    const fs::path& folder = scratch.Path();
    if (folder.empty())
        return std::strerror(errno);
    const fs::path probe = folder / "probe";
    int error = 0;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        error = errno;
    else
    {
        const std::string block(64 * 1024, '\0');
        for (std::size_t written = 0; error == 0 && written < kTemporaryProbeBytes;)
        {
            const ssize_t count = ::write(fd, block.data(), block.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                error = count < 0 ? errno : ENOSPC;
            else
                written += static_cast<std::size_t>(count);
        }
        if (::close(fd) != 0 && error == 0)
            error = errno;
    }
    return error == 0 ? std::string() : std::strerror(error);
}

std::size_t RemoveAbandonedWorkspaces()
{
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(TemporaryBase(), ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().native();
        std::optional<WorkspaceOwner> owner;
        for (const std::string_view prefix : {std::string_view(kRunFolderPrefix), std::string_view(kPreviewFolderPrefix)})
            if (name.starts_with(prefix))
                owner = OwnerFromName(std::string_view(name).substr(prefix.size()));
        struct stat info
        {
        };
        if (!owner || ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid() || OwnerIsRunning(*owner))
            continue;
        bool noLock = false;
        const int lock = TakeOwnerLock(it->path(), noLock);
        if (lock < 0 && !noLock)
            continue; // alive after all, or not ours to judge
        // Held while the folder goes, so that a second run sweeping at the same time leaves it alone.
        RemoveRecordedStagingFiles(it->path() / kStagingRecordName);
        removed += DeleteFolderTree(it->path()) ? 1 : 0;
        if (lock >= 0)
            ::close(lock);
    }
    return removed;
}

std::filesystem::path ProgramFolder()
{
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : executable.parent_path();
}
