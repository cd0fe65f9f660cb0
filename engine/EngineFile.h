#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// The engine's thin file layer: one open file, addressed by absolute 64-bit positions. Every failing
// read, write, seek or length query throws CFileError; opening and creating report failure by their
// result instead, because the engine turns those into its own failure texts. The destructor closes the
// file and never throws.

class CFileError : public std::runtime_error
{
public:
    explicit CFileError(const std::string& what, int error = 0) : std::runtime_error(what), m_error(error) {}
    int Error() const { return m_error; } // the errno value of the failed call; 0 when none was involved

private:
    int m_error = 0;
};

class CEngineFile
{
public:
    CEngineFile() = default;
    ~CEngineFile();
    CEngineFile(const CEngineFile&) = delete;
    CEngineFile& operator=(const CEngineFile&) = delete;

    bool OpenRead(const std::filesystem::path& path);        // binary, read only
    bool CreateReadWrite(const std::filesystem::path& path); // binary, read and write; truncates a file there
    bool IsOpen() const { return m_fd >= 0; }
    void Close(); // no-op when closed
    static bool Delete(const std::filesystem::path& path);

    // True when path names this open file (the same inode), so that a target never replaces its source.
    bool IsSameFileAs(const std::filesystem::path& path) const;

    std::uint64_t Length() const;
    void Seek(std::uint64_t position);
    std::uint64_t Position() const { return m_position; }
    void Write(const void* from, std::size_t count); // all bytes or CFileError
    void Truncate(std::uint64_t length);             // the file ends at length
    // Appends count bytes of source from sourcePosition at the current position, in the kernel when
    // it can; fewer bytes only when the source ends first. Returns the number copied.
    std::uint64_t CopyFrom(const CEngineFile& source, std::uint64_t sourcePosition, std::uint64_t count);

    // Positional read that leaves the current position alone.
    std::size_t ReadAt(std::uint64_t position, void* into, std::size_t count) const;

private:
    int m_fd = -1;
    std::uint64_t m_position = 0;
};
