#include "FinishedReports.h"

#include "RepairResult.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <system_error>

namespace fs = std::filesystem;

namespace
{

// The report stores the path as JSON text; compare in that same form.
std::string SourceKey(const fs::path& source)
{
    return QString::fromUtf8(source.native().data(), static_cast<qsizetype>(source.native().size()))
        .toStdString();
}

} // namespace

CFinishedReports::CFinishedReports(const fs::path& targetFolder)
{
    std::error_code ec;
    for (fs::directory_iterator entry(targetFolder, ec), end; !ec && entry != end; entry.increment(ec))
    {
        const fs::path report = entry->path() / kReportFileName;
        QFile file(QString::fromUtf8(report.native().data(), static_cast<qsizetype>(report.native().size())));
        if (!entry->is_directory(ec) || file.size() > (1 << 20) || !file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        const QString source = object.value(QStringLiteral("source")).toString();
        const QString digest = object.value(QStringLiteral("source_sha256")).toString();
        const QString verdict = object.value(QStringLiteral("verdict")).toString();
        if (source.isEmpty() || digest.isEmpty() || verdict.isEmpty() ||
            object.value(QStringLiteral("status")).toString() == QStringLiteral("Stopped"))
            continue;
        bool& repaired = m_finished[{source.toStdString(), digest.toStdString()}];
        repaired = repaired || verdict == QStringLiteral("repaired") || verdict == QStringLiteral("partial");
    }
}

bool CFinishedReports::Contains(const fs::path& source, const std::string& sha256) const
{
    return !sha256.empty() && m_finished.count({SourceKey(source), sha256}) != 0;
}

bool CFinishedReports::WasRepaired(const fs::path& source, const std::string& sha256) const
{
    const auto found = m_finished.find({SourceKey(source), sha256});
    return found != m_finished.end() && found->second;
}
