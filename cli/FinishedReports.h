#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <utility>

// The files a target folder already holds a finished result for: every output folder's
// repair-report.json names its source's path and SHA-256; an interrupted file never got one, and a
// file whose run was stopped says so. Read once when a run starts; unreadable or foreign reports are
// ignored. Nothing here throws except on
// allocation failure.
class CFinishedReports
{
public:
    explicit CFinishedReports(const std::filesystem::path& targetFolder);
    // source as the run names it (absolute), sha256 in lower-case hex.
    bool Contains(const std::filesystem::path& source, const std::string& sha256) const;
    bool WasRepaired(const std::filesystem::path& source, const std::string& sha256) const; // its verdict

private:
    using Key = std::pair<std::string, std::string>; // (source as the report's text, digest)
    std::map<Key, bool> m_finished;                  // repaired or not
};
