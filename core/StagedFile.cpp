#include "StagedFile.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr std::string_view kStagingPrefix = ".sorvane-";
constexpr std::string_view kStagingSuffix = ".part";

// Every live staging entry of the process, so that a helper past its time can clean up before it ends.
struct Registry
{
    std::mutex mutex;
    std::set<const fs::path*> staging;
    bool committed = false;
    fs::path recordPath;
    int recordFd = -1;
};

Registry& LiveEntries()
{
    static Registry registry;
    return registry;
}

std::atomic<unsigned> g_stagingCounter{0};

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all bytes; false with errno set otherwise.
bool WriteAll(int fd, const char* data, std::size_t count)
{
    while (count > 0)
    {
        const ssize_t done = ::write(fd, data, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            if (done == 0)
                errno = EIO;
            return false;
        }
        data += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

// Copies the bytes of one open file into another from where each stands; 0 or the errno of the failure.
int CopyStream(int in, int out)
{
    static constexpr std::size_t kChunk = 1 << 20;
    std::string buffer(kChunk, '\0');
    for (;;)
    {
        const ssize_t got = ::read(in, buffer.data(), kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return errno;
    }
}

// Copies `count` bytes from `from` in one file to the same place in the other; 0 or the errno.
int CopyRange(int in, int out, off_t from, off_t count)
{
    static constexpr std::size_t kChunk = 1 << 20;
    std::string buffer(kChunk, '\0');
    while (count > 0)
    {
        const ssize_t got = ::pread(in, buffer.data(), static_cast<std::size_t>(std::min<off_t>(count, kChunk)), from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0; // the file shrank meanwhile: the copy ends where it ends
        if (::lseek(out, from, SEEK_SET) < 0 || !WriteAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return errno;
        from += got;
        count -= got;
    }
    return 0;
}

// Copies one open file into another; 0 or the errno of the failure. The holes of a sparse regular
// file stay holes: a file of gigabytes that holds kilobytes costs kilobytes in each copy.
int CopyContents(int in, int out)
{
    struct stat info
    {
    };
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode))
        return CopyStream(in, out);
    const off_t size = info.st_size;
    for (off_t position = 0; position < size;)
    {
        const off_t data = ::lseek(in, position, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // a hole up to the end
        if (data < 0) // the file system cannot tell: every byte is data
            return ::lseek(in, position, SEEK_SET) < 0 || ::lseek(out, position, SEEK_SET) < 0 ? errno
                                                                                                : CopyStream(in, out);
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        if (const int error = CopyRange(in, out, data, hole - data); error != 0)
            return error;
        position = hole;
    }
    return ::ftruncate(out, size) == 0 ? 0 : errno;
}

bool HasStagingForm(std::string_view name)
{
    return name.size() > kStagingPrefix.size() + kStagingSuffix.size() && name.starts_with(kStagingPrefix) &&
           name.ends_with(kStagingSuffix);
}

// Appends one entry to the record: "DEVICE INODE PATH" and a NUL (a path may hold any other byte).
void RecordEntry(int recordFd, const fs::path& entry)
{
    struct stat info
    {
    };
    if (recordFd < 0 || ::lstat(entry.c_str(), &info) != 0)
        return;
    std::string line = std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + ' ' + entry.native();
    line += '\0';
    WriteAll(recordFd, line.data(), line.size()); // O_APPEND: one write, one whole entry
}

} // namespace

StagedFile::StagedFile(fs::path final, Durability durability, Kind kind, unsigned permissions)
    : m_final(std::move(final)), m_durability(durability), m_kind(kind), m_permissions(permissions & 0777)
{
    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    const fs::path folder = m_final.has_parent_path() ? m_final.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string name(kStagingPrefix);
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(g_stagingCounter++);
        name += kStagingSuffix;
        fs::path candidate = folder / name;
        int result = -1;
        if (m_kind == Kind::File)
        {
            // Under the user's umask: the final file gets no more than any new file would.
            result = OpenRetrying(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, m_permissions);
            if (result >= 0)
                ::close(result);
        }
        else
        {
            result = ::mkdir(candidate.c_str(), 0777);
        }
        if (result >= 0)
        {
            m_staging = std::move(candidate);
            live.staging.insert(&m_staging);
            RecordEntry(live.recordFd, m_staging);
            return;
        }
        const int error = errno;
        if (error != EEXIST)
        {
            Fail("cannot create " + candidate.string(), error);
            return;
        }
    }
    Fail("cannot find a free temporary name beside " + m_final.string(), EEXIST);
}

StagedFile::~StagedFile()
{
    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    live.staging.erase(&m_staging);
    if (m_committed || m_staging.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_staging, ignored);
}

void StagedFile::Fail(const std::string& what, int error)
{
    m_error = error;
    m_reason = what + ": " + std::strerror(error);
}

void StagedFile::BeginRun()
{
    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    live.committed = false;
}

void StagedFile::RecordStagingIn(const fs::path& recordFile)
{
    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    if (live.recordFd >= 0)
        ::close(live.recordFd);
    live.recordFd = -1;
    live.recordPath.clear();
    if (recordFile.empty())
        return;
    live.recordFd = OpenRetrying(recordFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    if (live.recordFd >= 0)
        live.recordPath = recordFile;
}

fs::path StagedFile::StagingRecord()
{
    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    return live.recordPath;
}

void StagedFile::AbandonAllAndExit(int status)
{
    Registry& live = LiveEntries();
    live.mutex.lock(); // held until the end: nothing is staged or committed any more
    if (live.committed)
    {
        live.mutex.unlock();
        return;
    }
    // The run's own thread may still be adding a file to a staged folder: try again if one appeared.
    std::error_code ignored;
    for (int attempt = 0; attempt < 3; ++attempt)
        for (const fs::path* staging : live.staging)
            fs::remove_all(*staging, ignored);
    std::_Exit(status);
}

bool StagedFile::Commit()
{
    if (!IsReady() || m_committed)
        return m_committed;

    const bool narrowed = m_permissions != kNewFilePermissions;
    if (m_kind == Kind::File && (m_durability == Durability::SurvivesCrash || narrowed))
    {
        const int fd = OpenRetrying(m_staging.c_str(), O_RDONLY | O_NOFOLLOW);
        struct stat info
        {
        };
        // A writer may have made the file anew, with rights of its own: they are cut down here.
        const bool rightsKept = fd >= 0 && (!narrowed || (::fstat(fd, &info) == 0 &&
                                                          ((info.st_mode & 07777 & ~m_permissions) == 0 ||
                                                           ::fchmod(fd, info.st_mode & m_permissions) == 0)));
        // Data on disk before the name: a crash then leaves the old file or the whole new one.
        if (!rightsKept || (m_durability == Durability::SurvivesCrash && ::fsync(fd) != 0))
        {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            Fail("cannot flush " + m_staging.string(), error);
            return false;
        }
        ::close(fd);
    }

    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    if (::rename(m_staging.c_str(), m_final.c_str()) != 0)
    {
        const int error = errno;
        Fail("cannot rename onto " + m_final.string(), error);
        return false;
    }
    m_committed = true;
    live.committed = true;
    return true;
}

StageOutcome CopyStaged(const fs::path& from, const fs::path& to, Durability durability, unsigned permissions)
{
    const int in = OpenRetrying(from.c_str(), O_RDONLY | O_NONBLOCK);
    if (in < 0)
        return StageOutcome::Failed;
    StagedFile staged(to, durability, StagedFile::Kind::File, permissions);
    const int out = staged.IsReady() ? OpenRetrying(staged.Path().c_str(), O_WRONLY | O_TRUNC) : -1;
    int error = !staged.IsReady() ? staged.Error() : (out < 0 ? errno : CopyContents(in, out));
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && error == 0)
        error = errno; // a network or quota file system may report a full disk only here
    if (error == 0 && staged.Commit())
        return StageOutcome::Written;
    if (error == 0)
        error = staged.Error();
    return IsNoSpaceError(error) ? StageOutcome::NoSpace : StageOutcome::Failed;
}

bool TargetReplaceable(const fs::path& target)
{
    struct stat info
    {
    };
    if (::lstat(target.c_str(), &info) != 0)
        return true; // nothing there to refuse (or to reach): making the staging file tells the rest
    if (S_ISREG(info.st_mode))
        return true;
    if (!S_ISLNK(info.st_mode))
        return false;
    if (::stat(target.c_str(), &info) != 0)
        return errno == ENOENT; // a dangling link: the link itself is replaced
    return S_ISREG(info.st_mode);
}

unsigned OutputPermissions(const fs::path& source)
{
    struct stat info
    {
    };
    if (::stat(source.c_str(), &info) != 0)
        return 0600;
    return 0600 | (info.st_mode & 0066);
}

unsigned FolderPermissions(unsigned filePermissions)
{
    return (filePermissions & 0777) | ((filePermissions & 0444) >> 2);
}

std::size_t RemoveRecordedStagingFiles(const fs::path& recordFile)
{
    std::ifstream record(recordFile, std::ios::binary);
    std::size_t removed = 0;
    std::string entry;
    while (std::getline(record, entry, '\0'))
    {
        // "DEVICE INODE PATH"
        unsigned long long device = 0;
        unsigned long long inode = 0;
        const char* const end = entry.data() + entry.size();
        auto [afterDevice, deviceError] = std::from_chars(entry.data(), end, device);
        if (deviceError != std::errc() || afterDevice == end || *afterDevice != ' ')
            continue;
        auto [afterInode, inodeError] = std::from_chars(afterDevice + 1, end, inode);
        if (inodeError != std::errc() || afterInode == end || *afterInode != ' ')
            continue;
        const fs::path path(std::string(afterInode + 1, end));
        struct stat info
        {
        };
        if (!HasStagingForm(path.filename().native()) || ::lstat(path.c_str(), &info) != 0 ||
            info.st_dev != device || info.st_ino != inode || info.st_uid != ::geteuid())
            continue;
        std::error_code ignored;
        if (S_ISREG(info.st_mode))
            removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
        else if (S_ISDIR(info.st_mode))
            removed += fs::remove_all(path, ignored) > 0 ? 1 : 0;
    }
    return removed;
}

bool IsNoSpaceError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}
