/*
 * Maps a regular, non-empty file read-only into memory and keeps its bytes as a view until the
 * destructor unmaps them; any failure leaves the view empty.
 */
#include "MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MappedFile::MappedFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    // Zero-length and non-regular files are skipped, since mmap cannot map zero bytes.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    {
        // The mapping stays valid after the descriptor is closed below.
        void* address =
            ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (address != MAP_FAILED)
            m_bytes =
                std::string_view(static_cast<const char*>(address), static_cast<std::size_t>(info.st_size));
    }
    ::close(fd);
}

MappedFile::~MappedFile()
{
    // An empty view means nothing was mapped.
    if (!m_bytes.empty())
        ::munmap(const_cast<char*>(m_bytes.data()), m_bytes.size());
}
