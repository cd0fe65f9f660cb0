#include "StagedFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

// Copies the bytes of one open file into another; 0 or the errno of the failure.
int CopyContents(int in, int out)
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

// The PID a staging name ".sorvane-PID-N.part" carries, or 0 for any other name.
pid_t StagingOwner(std::string_view name)
{
    if (name.size() <= kStagingPrefix.size() + kStagingSuffix.size() || !name.starts_with(kStagingPrefix) ||
        !name.ends_with(kStagingSuffix))
        return 0;
    const std::string_view middle =
        name.substr(kStagingPrefix.size(), name.size() - kStagingPrefix.size() - kStagingSuffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size() ||
        middle.find_first_not_of("0123456789-") != std::string_view::npos ||
        middle.find('-', dash + 1) != std::string_view::npos)
        return 0;
    long long pid = 0;
    for (const char c : middle.substr(0, dash))
    {
        pid = pid * 10 + (c - '0');
        if (pid > 4'194'304) // the kernel's largest PID
            return 0;
    }
    return static_cast<pid_t>(pid);
}

} // namespace

StagedFile::StagedFile(fs::path final, Durability durability, Kind kind)
    : m_final(std::move(final)), m_durability(durability), m_kind(kind)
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
            // 0666 under the user's umask: the final file gets the permissions of any new file.
            result = OpenRetrying(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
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

    if (m_kind == Kind::File && m_durability == Durability::SurvivesCrash)
    {
        // Data on disk before the name: a crash then leaves the old file or the whole new one.
        const int fd = OpenRetrying(m_staging.c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0)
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

StageOutcome CopyStaged(const fs::path& from, const fs::path& to, Durability durability)
{
    const int in = OpenRetrying(from.c_str(), O_RDONLY | O_NONBLOCK);
    if (in < 0)
        return StageOutcome::Failed;
    StagedFile staged(to, durability);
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

std::size_t RemoveAbandonedStagingFiles(const fs::path& folder, std::chrono::seconds minimumAge)
{
    std::size_t removed = 0;
    const auto now = std::chrono::system_clock::now();
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
    {
        const pid_t owner = StagingOwner(entry->path().filename().native());
        struct stat info
        {
        };
        if (owner <= 0 || ::lstat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        if (::kill(owner, 0) == 0 || errno == EPERM)
            continue; // its process may still be writing it
        const auto written = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - written < minimumAge)
            continue;
        removed += ::unlink(entry->path().c_str()) == 0 ? 1 : 0;
    }
    return removed;
}

std::size_t RemoveAbandonedStagingFilesBeneath(const fs::path& targetFolder, std::chrono::seconds minimumAge)
{
    std::size_t removed = RemoveAbandonedStagingFiles(targetFolder, minimumAge);
    std::error_code ec;
    for (fs::directory_iterator entry(targetFolder, ec), end; !ec && entry != end; entry.increment(ec))
    {
        std::error_code statusError;
        if (entry->is_directory(statusError) && !entry->is_symlink(statusError))
            removed += RemoveAbandonedStagingFiles(entry->path(), minimumAge);
    }
    return removed;
}

bool IsNoSpaceError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}
