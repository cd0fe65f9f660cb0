#pragma once
#include <filesystem>
#include <string_view>

// A whole file mapped read-only, so that a pass over a large input costs no copy of it. An empty or
// unreadable file maps to empty bytes.
class MappedFile
{
public:
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view Bytes() const { return m_bytes; }

private:
    std::string_view m_bytes;
};
