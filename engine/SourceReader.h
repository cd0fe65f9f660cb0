#pragma once
#include "EngineFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// The source of one repair, read by absolute 64-bit positions. While the scan holds a window of it in
// memory, reads inside that window are served from there, so that the source is read once; other small
// reads go through a cache, so that many tiny reads cost few system calls. The window's bytes belong to
// whoever set it and must stay valid until it is cleared. Read errors throw CFileError.
class CSourceReader
{
public:
    bool Open(const std::filesystem::path& path); // false when it is no regular file that can be read
    bool IsSameFileAs(const std::filesystem::path& path) const { return m_file.IsSameFileAs(path); }
    void Close() { m_file.Close(); }
    const CEngineFile& File() const { return m_file; }

    void ReadLength() { m_length = m_file.Length(); } // what Length answers from then on
    std::uint64_t Length() const { return m_length; }

    // Straight from the file, fewer bytes only at its end.
    std::size_t ReadAt(std::uint64_t position, void* into, std::size_t count) const
    {
        return m_file.ReadAt(position, into, count);
    }
    // Through the window or the cache; fewer bytes only at the end of the file.
    std::size_t Read(std::uint64_t position, void* into, std::size_t count);

    void SetWindow(const unsigned char* bytes, std::uint64_t start, std::size_t length);
    void ClearWindow();
    std::uint64_t WindowStart() const { return m_windowStart; }
    // The window's bytes from position on when [position, position + count) lies inside it; else null.
    const unsigned char* InWindow(std::uint64_t position, std::uint64_t count) const;

private:
    CEngineFile m_file;
    std::uint64_t m_length = 0;

    const unsigned char* m_windowData = nullptr;
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;

    std::vector<unsigned char> m_cache;
    std::uint64_t m_cacheStart = 0;
    std::size_t m_cacheLength = 0;
};
