#pragma once
#include "RepairResult.h"

#include <QJsonObject>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The files a target folder already holds a finished result for: every output folder's
// repair-report.json names its source's path and SHA-256; an interrupted file never got one, and a
// file whose run was stopped, or cut short by a temporary folder that could not be written or a full
// disk, says so. Read once when a run starts.
//
// A path is matched on its exact bytes: a report gives them as "source_b64" (base64) when they are not
// UTF-8, else as the UTF-8 text of "source". Only regular files directly inside each output folder are
// read, at most kMaxReportBytes each; a link, FIFO, device or larger file is never opened or read, and
// is named in Skipped() (its source counts as not done). Reports that do not parse, belong to
// another program or have a later "format" are ignored. Nothing here throws except on allocation failure.
// The exact bytes of a path field of a report or a --json line: "NAME_b64" (base64 of the bytes) when
// the object has it, else the UTF-8 text of NAME; nothing when neither is there or the base64 is broken.
std::optional<std::string> JsonPathBytes(const QJsonObject& object, const QString& name);

class CFinishedReports
{
public:
    static constexpr std::size_t kMaxReportBytes = 1 << 20;

    explicit CFinishedReports(const std::filesystem::path& targetFolder);
    // Reads one report's bytes as the constructor does (exposed for the fuzz target and the tests).
    void AddReport(const std::string& bytes);

    // source as the run names it (absolute), sha256 in lower-case hex.
    bool Contains(const std::filesystem::path& source, const std::string& sha256) const;
    bool WasRepaired(const std::filesystem::path& source,
                     const std::string& sha256) const; // repaired or partial
    // The verdict of its report: repaired, partial, or failed for any other; none when not finished.
    std::optional<FileVerdict> EarlierVerdict(const std::filesystem::path& source,
                                              const std::string& sha256) const;
    // Reports passed over because they are no regular file or too large.
    const std::vector<std::filesystem::path>& Skipped() const { return m_skipped; }

private:
    using Key = std::pair<std::string, std::string>; // (source's bytes, digest)
    std::map<Key, FileVerdict> m_finished;
    std::vector<std::filesystem::path> m_skipped;
};
