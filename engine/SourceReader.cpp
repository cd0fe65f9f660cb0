/*
 * Serves positioned reads of a source file: from a caller-set memory window when it covers the
 * whole request, straight from the file for large reads, and otherwise from a 256 KiB cache
 * refilled starting at the requested position.
 */
#include "SourceReader.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::size_t kCacheSize = 1 << 18;
} // namespace

bool CSourceReader::Open(const std::filesystem::path& path)
{
    return m_file.OpenRead(path);
}

// Only the pointer is kept, so the bytes must stay alive until ClearWindow or the next SetWindow.
void CSourceReader::SetWindow(const unsigned char* bytes, std::uint64_t start, std::size_t length)
{
    m_windowData = bytes;
    m_windowStart = start;
    m_windowLength = length;
}

void CSourceReader::ClearWindow()
{
    m_windowData = nullptr;
    m_windowLength = 0;
}

const unsigned char* CSourceReader::InWindow(std::uint64_t position, std::uint64_t count) const
{
    // The offset is tested against the length before being subtracted from it, so neither test can
    // wrap; a request reaching past the window falls through.
    if (m_windowData != nullptr && position >= m_windowStart && position - m_windowStart <= m_windowLength &&
        count <= m_windowLength - (position - m_windowStart))
        return m_windowData + (position - m_windowStart);
    return nullptr;
}

std::size_t CSourceReader::Read(std::uint64_t position, void* into, std::size_t count)
{
    if (const unsigned char* bytes = InWindow(position, count))
    {
        std::memcpy(into, bytes, count);
        return count;
    }
    // Reads above half the cache bypass it, so one large copy never discards the cached bytes.
    if (count > kCacheSize / 2)
        return m_file.ReadAt(position, into, count);
    const bool inside = position >= m_cacheStart && position - m_cacheStart + count <= m_cacheLength;
    if (!inside)
    {
        if (m_cache.size() < kCacheSize)
            m_cache.resize(kCacheSize);
        m_cacheLength = m_file.ReadAt(position, m_cache.data(), kCacheSize);
        m_cacheStart = position;
    }
    const std::uint64_t offset = position - m_cacheStart;
    // Reached when the refill read nothing, or for a zero-length request at the cache's end.
    if (offset >= m_cacheLength)
        return 0;
    // The copy may be short: a 4096-byte request whose refill read only 1000 bytes returns 1000.
    const std::size_t available = std::min<std::size_t>(count, m_cacheLength - offset);
    std::memcpy(into, m_cache.data() + offset, available);
    return available;
}
