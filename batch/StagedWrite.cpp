/*
 * Writes files under a temporary name in the target's own folder and renames them over the final
 * name, and removes such temporary files that dead processes left behind. ReserveStagingFile
 * creates a unique empty file named from the process ID and a process-wide counter; CopyStaged
 * fills it through CopyContents and WriteAll, then CommitStaged renames it, and every failure path
 * unlinks it. RemoveAbandonedStagingFiles reads the PID back out of each name with StagingOwner
 * and deletes only files whose process is gone and which are old enough. IsNoSpaceError sorts
 * failures into the NoSpace outcome.
 */
#include "StagedWrite.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Shared by every reservation in the process; being atomic, concurrent callers each get a distinct
// number, and the PID in the name separates processes.
std::atomic<unsigned> g_stagingCounter{0};

// Retries when a signal interrupts open; O_CLOEXEC keeps the descriptor out of any child process
// started later.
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
        // A write that reports zero bytes is turned into an EIO failure, so the loop cannot spin
        // without progress.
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
    // One buffer of 1 MiB is reused for every read; a read of zero bytes is end of file and ends
    // the copy with success.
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

} // namespace

fs::path ReserveStagingFile(const fs::path& target)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // O_EXCL makes creation fail with EEXIST when the name is taken (say, by a file an earlier
    // process with the same PID left); the counter then moves on, for up to 100 names. Any other
    // error gives up at once, leaving errno set.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const fs::path staged = folder / (".sorvane-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(g_stagingCounter++) + ".part");
        const int fd = OpenRetrying(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0)
        {
            ::close(fd);
            return staged;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool CommitStaged(const fs::path& staged, const fs::path& target)
{
    if (::rename(staged.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(staged.c_str());
    return false;
}

StageOutcome CopyStaged(const fs::path& from, const fs::path& to)
{
    // O_NONBLOCK keeps the open from waiting when the source is a FIFO with no writer.
    const int in = OpenRetrying(from.c_str(), O_RDONLY | O_NONBLOCK);
    if (in < 0)
        return StageOutcome::Failed;
    const fs::path staged = ReserveStagingFile(to);
    const int out = staged.empty() ? -1 : OpenRetrying(staged.c_str(), O_WRONLY | O_TRUNC);
    // error keeps the first failure: the errno of the reservation or of the open, otherwise the
    // result of the copy.
    int error = staged.empty() ? errno : (out < 0 ? errno : CopyContents(in, out));
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && error == 0)
        error = errno; // a network or quota file system may report a full disk only here
    if (error == 0 && CommitStaged(staged, to))
        return StageOutcome::Written;
    if (error == 0)
        error = errno;
    // A failed rename has already unlinked the staging file; this covers the failures before the
    // commit.
    if (!staged.empty())
        ::unlink(staged.c_str());
    return IsNoSpaceError(error) ? StageOutcome::NoSpace : StageOutcome::Failed;
}

bool TargetReplaceable(const fs::path& target)
{
    struct stat info
    {
    };
    // lstat looks at a symbolic link itself, so the checks below see the link before what it
    // points to.
    if (::lstat(target.c_str(), &info) != 0)
        return true; // nothing there to refuse (or to reach): making the staging file tells the rest
    if (S_ISREG(info.st_mode))
        return true;
    if (!S_ISLNK(info.st_mode))
        return false;
    // stat follows the link to what it names.
    if (::stat(target.c_str(), &info) != 0)
        return errno == ENOENT; // a dangling link: the link itself is replaced
    return S_ISREG(info.st_mode);
}

namespace
{

// The PID a staging name ".sorvane-PID-N.part" carries, or 0 for any other name.
pid_t StagingOwner(const std::string& name)
{
    constexpr std::string_view kPrefix = ".sorvane-";
    constexpr std::string_view kSuffix = ".part";
    // The name must be longer than prefix and suffix together, so the middle part is never empty.
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return 0;
    const std::string_view middle =
        std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const std::size_t dash = middle.find('-');
    // Accepts exactly one dash, neither first nor last, amid digits only: ".sorvane-1234-7.part"
    // gives middle "1234-7", dash at 4, and owner 1234.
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
        // Only regular files owned by the effective user are candidates; links and other types are
        // skipped.
        if (owner <= 0 || ::lstat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        // Signal 0 sends nothing; success or EPERM means some process holds that PID, possibly an
        // unrelated one, and the file is kept.
        if (::kill(owner, 0) == 0 || errno == EPERM)
            continue; // its process may still be writing it
        const auto written = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - written < minimumAge)
            continue;
        // Only successful unlinks are counted.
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
        // Symbolic links to folders are skipped, and only one level below the target folder is
        // searched.
        if (entry->is_directory(statusError) && !entry->is_symlink(statusError))
            removed += RemoveAbandonedStagingFiles(entry->path(), minimumAge);
    }
    return removed;
}

bool IsNoSpaceError(int error)
{
    // EFBIG, a file larger than the file system takes, is reported as no space too.
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

bool IsNoSpaceText(const std::string& text)
{
    // Matches the message texts strerror gives in the current locale.
    for (const int error : {ENOSPC, EDQUOT, EFBIG})
        if (text.find(std::strerror(error)) != std::string::npos)
            return true;
    return false;
}
