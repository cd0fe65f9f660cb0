#include "FinishedReports.h"

#include "RepairResult.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

enum class ReportRead
{
    Read,
    Absent,
    Refused, // a link, FIFO, device, socket or folder, or larger than the limit
};

// The report's bytes, read only when it is a regular file of at most `limit` bytes. O_NOFOLLOW and
// O_NONBLOCK: a link is refused before anything is opened through it, and opening a FIFO never waits.
ReportRead ReadReport(const fs::path& report, std::size_t limit, std::string& bytes)
{
    int fd;
    do
        fd = ::open(report.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? ReportRead::Absent : ReportRead::Refused;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit)
    {
        ::close(fd);
        return ReportRead::Refused;
    }
    // The size is checked again while reading: a file that grows meanwhile is cut at the limit + 1.
    bytes.assign(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size())
    {
        const ssize_t count = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    ::close(fd);
    bytes.resize(got);
    return got > limit ? ReportRead::Refused : ReportRead::Read;
}

// A report whose run could not finish its work: the run was stopped, or the temporary folder or the
// disk failed it. Older reports have no "finished" and hold warnings as plain texts.
bool CutShort(const QJsonObject& object)
{
    // The verdict says it in any language; reports from before "finished" existed said it in the status.
    if (object.value(QStringLiteral("verdict")).toString() ==
            QLatin1String(VerdictName(FileVerdict::Stopped)) ||
        object.value(QStringLiteral("status")).toString() == QStringLiteral("Stopped"))
        return true;
    // A later layout may mean something else by the same fields: its file is repaired again.
    const QJsonValue format = object.value(QStringLiteral("format"));
    if (!format.isUndefined() && (!format.isDouble() || format.toDouble() > kReportFormat))
        return true;
    const QJsonValue finished = object.value(QStringLiteral("finished"));
    if (finished.isBool() && !finished.toBool())
        return true;
    if (!finished.isUndefined() && !finished.isBool())
        return true; // not a report of ours
    for (const QJsonValue& warning : object.value(QStringLiteral("warnings")).toArray())
    {
        const QString code = warning.toObject().value(QStringLiteral("code")).toString();
        if (code == QStringLiteral("temp-unwritable") || code == QStringLiteral("disk-full"))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> JsonPathBytes(const QJsonObject& object, const QString& name)
{
    const QJsonValue encoded = object.value(name + QStringLiteral("_b64"));
    if (encoded.isString())
    {
        const auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return (*decoded).toStdString();
    }
    const QJsonValue text = object.value(name);
    if (!text.isString())
        return std::nullopt;
    return text.toString().toStdString();
}

CFinishedReports::CFinishedReports(const fs::path& targetFolder)
{
    std::error_code ec;
    for (fs::directory_iterator entry(targetFolder, ec), end; !ec && entry != end; entry.increment(ec))
    {
        std::error_code statusError;
        if (!entry->is_directory(statusError) || entry->is_symlink(statusError))
            continue; // output folders are real folders; a link may lead anywhere
        const fs::path report = entry->path() / kReportFileName;
        std::string bytes;
        switch (ReadReport(report, kMaxReportBytes, bytes))
        {
        case ReportRead::Read:
            AddReport(bytes);
            break;
        case ReportRead::Refused:
            m_skipped.push_back(report);
            break;
        case ReportRead::Absent:
            break;
        }
    }
}

void CFinishedReports::AddReport(const std::string& bytes)
{
    if (bytes.size() > kMaxReportBytes)
        return;
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))).object();
    const std::optional<std::string> source = JsonPathBytes(object, QStringLiteral("source"));
    const QString digest = object.value(QStringLiteral("source_sha256")).toString();
    const QString verdict = object.value(QStringLiteral("verdict")).toString();
    if (!source || source->empty() || digest.isEmpty() || verdict.isEmpty() || CutShort(object))
        return;
    // The best of the reports for the same source and content stands.
    FileVerdict found = FileVerdict::Failed;
    for (const FileVerdict better : {FileVerdict::Repaired, FileVerdict::Partial})
        if (verdict == QLatin1String(VerdictName(better)))
            found = better;
    const auto [entry, added] = m_finished.emplace(Key{*source, digest.toStdString()}, found);
    if (!added && found < entry->second)
        entry->second = found;
}

std::optional<FileVerdict> CFinishedReports::EarlierVerdict(const fs::path& source,
                                                            const std::string& sha256) const
{
    const auto found = m_finished.find({source.native(), sha256});
    return found != m_finished.end() ? std::optional<FileVerdict>(found->second) : std::nullopt;
}

bool CFinishedReports::Contains(const fs::path& source, const std::string& sha256) const
{
    return !sha256.empty() && m_finished.count({source.native(), sha256}) != 0;
}

bool CFinishedReports::WasRepaired(const fs::path& source, const std::string& sha256) const
{
    const std::optional<FileVerdict> verdict = EarlierVerdict(source, sha256);
    return verdict == FileVerdict::Repaired || verdict == FileVerdict::Partial;
}
