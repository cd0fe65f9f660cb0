/*
 * Wraps one POSIX file descriptor and keeps the write position in m_position rather than in the
 * descriptor's offset. Reads use pread at an explicit position, and writes use pwrite at
 * m_position and advance it. Seek therefore only changes that number, and ReadAt never disturbs
 * it. CopyFrom appends at m_position through copy_file_range and falls back to ReadAt plus Write.
 * Each open first closes the previous file.
 */
#include "EngineFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    // errno is copied before strerror and the string building run, since those calls may change
    // it.
    const int error = errno;
    throw CFileError(std::string(what) + ": " + std::strerror(error), error);
}
} // namespace

CEngineFile::~CEngineFile()
{
    Close();
}

bool CEngineFile::OpenRead(const std::filesystem::path& path)
{
    Close();
    const std::string& name = path.native();
    // open receives a C string, so an embedded NUL would cut the name short and open another file;
    // such names and empty names fail without a system call.
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    // Opened without blocking so that a FIFO with no writer cannot hold the run; only a regular file is
    // a source (a folder, a FIFO or a device is refused before a byte is read).
    m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        return false;
    struct stat info
    {
    };
    // The type is checked on the open descriptor, not on the name, so the file checked is the file
    // read; blocking mode is then restored so that reads wait normally.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        Close();
        return false;
    }
    m_position = 0;
    return true;
}

bool CEngineFile::CreateReadWrite(const std::filesystem::path& path)
{
    Close();
    const std::string& name = path.native();
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    m_position = 0;
    return m_fd >= 0;
}

void CEngineFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_position = 0;
}

bool CEngineFile::Delete(const std::filesystem::path& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool CEngineFile::IsSameFileAs(const std::filesystem::path& path) const
{
    struct stat mine
    {
    };
    struct stat other
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &mine) != 0 || ::stat(path.c_str(), &other) != 0)
        return false;
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

std::uint64_t CEngineFile::Length() const
{
    struct stat info
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        Fail("length");
    return static_cast<std::uint64_t>(info.st_size);
}

void CEngineFile::Seek(std::uint64_t position)
{
    // The limit keeps the later cast to off_t non-negative.
    if (m_fd < 0 || position > static_cast<std::uint64_t>(INT64_MAX))
        throw CFileError("seek: bad position");
    m_position = position;
}

std::size_t CEngineFile::ReadAt(std::uint64_t position, void* into, std::size_t count) const
{
    if (m_fd < 0)
        throw CFileError("read: file not open");
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count)
    {
        // Each call reads at position + done, so a short read continues where it stopped; a zero
        // read means end of file, which is the only case where fewer than count bytes come back.
        const ssize_t got = ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(position + done));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            Fail("read");
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void CEngineFile::Write(const void* from, std::size_t count)
{
    if (m_fd < 0)
        throw CFileError("write: file not open");
    const auto* bytes = static_cast<const char*>(from);
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t put = ::pwrite(m_fd, bytes + done, count - done, static_cast<off_t>(m_position));
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            Fail("write");
        }
        // A write of zero bytes would make the loop spin forever, so it fails instead.
        if (put == 0)
            throw CFileError("write: no progress");
        done += static_cast<std::size_t>(put);
        m_position += static_cast<std::uint64_t>(put);
    }
}

void CEngineFile::Truncate(std::uint64_t length)
{
    if (m_fd < 0 || length > static_cast<std::uint64_t>(INT64_MAX) ||
        ::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        Fail("truncate");
}

std::uint64_t CEngineFile::CopyFrom(const CEngineFile& source, std::uint64_t sourcePosition,
                                    std::uint64_t count)
{
    if (m_fd < 0 || source.m_fd < 0)
        throw CFileError("copy: file not open");
    std::uint64_t done = 0;
    bool kernelCopy = true;
    while (done < count && kernelCopy)
    {
        auto from = static_cast<off_t>(sourcePosition + done);
        auto to = static_cast<off_t>(m_position);
        // Each kernel call moves at most 1 << 30 bytes, so 3 GiB takes three calls. from and to
        // are local copies, so neither descriptor's own offset moves.
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 1u << 30));
        const ssize_t moved = ::copy_file_range(source.m_fd, &from, m_fd, &to, chunk, 0);
        if (moved < 0)
        {
            if (errno == EINTR)
                continue;
            // Other file systems, or kernels without the call: fall back to reading and writing.
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            {
                kernelCopy = false;
                break;
            }
            Fail("copy");
        }
        if (moved == 0)
            return done;
        done += static_cast<std::uint64_t>(moved);
        m_position += static_cast<std::uint64_t>(moved);
    }
    // The fallback starts at done, so bytes the kernel already moved are not copied again; Write
    // advances m_position for each chunk of up to 64 KiB.
    char buffer[1 << 16];
    while (done < count)
    {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - done, sizeof buffer));
        const std::size_t got = source.ReadAt(sourcePosition + done, buffer, want);
        if (got == 0)
            break;
        Write(buffer, got);
        done += got;
    }
    return done;
}
