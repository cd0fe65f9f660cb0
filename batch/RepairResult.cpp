#include "RepairResult.h"

#include "StagedWrite.h"
#include "TextTable.h"
#include "WidePath.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Replaces %1, %2 ... in a translated text.
std::wstring Substitute(std::wstring text, const std::vector<std::wstring>& values)
{
    for (std::size_t i = values.size(); i-- > 0;) // %10 before %1
    {
        const std::wstring marker = L"%" + std::to_wstring(i + 1);
        for (std::size_t at = text.find(marker); at != std::wstring::npos;
             at = text.find(marker, at + values[i].size()))
            text.replace(at, marker.size(), values[i]);
    }
    return text;
}

std::wstring FileName(const fs::path& file)
{
    return WideFromPath(file.filename());
}

bool Judged(const Candidate& candidate)
{
    return candidate.inspection == InspectionState::Measured && candidate.sameAs.empty();
}

// JSON text of a string. Paths that are not valid UTF-8 show the replacement character here; the
// report is for reading, the files themselves keep their names.
std::string JsonString(const QString& text)
{
    std::string out = "\"";
    for (const char c : text.toStdString())
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        }
        else
            out += c;
    }
    return out + "\"";
}

std::string JsonString(const std::wstring& text)
{
    return JsonString(QString::fromStdWString(text));
}

std::string JsonPath(const fs::path& path)
{
    return JsonString(QString::fromUtf8(path.native().data(), static_cast<qsizetype>(path.native().size())));
}

std::string JsonBool(bool value)
{
    return value ? "true" : "false";
}

std::string CandidateJson(const Candidate& candidate)
{
    const CandidateMeasures& m = candidate.measures;
    std::string json = "{\"file\":" + JsonPath(candidate.file.filename()) + ",\"route\":\"" +
                       RouteName(candidate.route) + "\",\"bytes\":" + std::to_string(candidate.bytes);
    if (candidate.inspection == InspectionState::Measured)
        json += ",\"pages\":" + std::to_string(m.pages) + ",\"clean_pages\":" + std::to_string(m.cleanPages) +
                ",\"text_chars\":" + std::to_string(m.textChars) +
                ",\"image_only\":" + JsonBool(m.imageOnly) +
                ",\"opens_without_recovery\":" + JsonBool(m.opensWithoutRecovery) +
                ",\"warnings\":" + std::to_string(m.warnings);
    else
        json += ",\"pages\":null,\"clean_pages\":null,\"text_chars\":null,\"image_only\":null,"
                "\"opens_without_recovery\":null,\"warnings\":null";
    const char* inspection = candidate.inspection == InspectionState::Measured     ? "measured"
                             : candidate.inspection == InspectionState::Unreadable ? "unreadable"
                                                                                   : "not inspected";
    json += ",\"inspection\":\"" + std::string(inspection) + "\"";
    if (!candidate.sameAs.empty())
        json += ",\"same_as\":" + JsonString(candidate.sameAs);
    return json + "}";
}

} // namespace

const char* RouteName(CandidateRoute route)
{
    switch (route)
    {
    case CandidateRoute::Engine:
        return "engine";
    case CandidateRoute::Image:
        return "image";
    case CandidateRoute::Repaired:
        return "repaired";
    case CandidateRoute::Image2:
        return "image2";
    case CandidateRoute::Repaired2:
        return "repaired2";
    }
    return "engine";
}

bool IsImageRoute(CandidateRoute route)
{
    return route == CandidateRoute::Image || route == CandidateRoute::Image2;
}

bool RanksBefore(const Candidate& a, const Candidate& b)
{
    // Larger tuples rank first; the last two fields break ties between equal measures.
    const auto key = [](const Candidate& c)
    {
        const CandidateMeasures& m = c.measures;
        return std::make_tuple(Judged(c), m.cleanPages, m.textChars, m.opensWithoutRecovery, -m.warnings,
                               !IsImageRoute(c.route), c.route == CandidateRoute::Engine);
    };
    return key(a) > key(b);
}

std::optional<std::size_t> ChooseRecommended(const std::vector<Candidate>& candidates)
{
    int bestTextCleanPages = -1;
    for (const Candidate& c : candidates)
        if (Judged(c) && !IsImageRoute(c.route))
            bestTextCleanPages = std::max(bestTextCleanPages, c.measures.cleanPages);

    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        const Candidate& c = candidates[i];
        if (!Judged(c))
            continue;
        if (IsImageRoute(c.route) && c.measures.cleanPages <= bestTextCleanPages)
            continue;
        if (!best || RanksBefore(c, candidates[*best]))
            best = i;
    }
    return best;
}

void DecideVerdict(FileResult& result, bool stopped)
{
    result.recommended.reset();
    if (!result.measured)
    {
        // Without the inspector nothing was judged: the engine's own result stands, as it always did.
        for (std::size_t i = 0; i < result.candidates.size(); ++i)
            if (result.candidates[i].route == CandidateRoute::Engine && result.engineSucceeded)
                result.recommended = i;
        result.verdict = result.recommended ? FileVerdict::Repaired : FileVerdict::Failed;
    }
    else
    {
        result.recommended = ChooseRecommended(result.candidates);
        const Candidate* best = result.Recommended();
        if (best == nullptr || best->measures.cleanPages < 1)
            result.recommended.reset();
        result.verdict = result.recommended ? FileVerdict::Repaired : FileVerdict::Failed;
    }

    if (result.verdict == FileVerdict::Repaired)
        result.messageKey = L"Done";
    else if (stopped)
    {
        result.verdict = FileVerdict::Stopped;
        result.messageKey = L"Stopped";
    }
    else if (!result.engineMessage.empty())
        result.messageKey = result.engineMessage;
    else if (result.engineSucceeded)
        result.messageKey = L"No readable pages could be recovered";
    else
        result.messageKey = L"Fail";
}

std::wstring ResultToolTip(const FileResult& result)
{
    std::wstring tip;
    const std::wstring lineFormat = TranslateText(L"%1: %2 clean of %3 pages, %4 characters of text");
    for (std::size_t i = 0; i < result.candidates.size(); ++i)
    {
        const Candidate& c = result.candidates[i];
        if (!tip.empty())
            tip += L"\n";
        if (c.inspection == InspectionState::Measured)
            tip += Substitute(lineFormat,
                              {FileName(c.file), std::to_wstring(c.measures.cleanPages),
                               std::to_wstring(c.measures.pages), std::to_wstring(c.measures.textChars)});
        else
            tip += FileName(c.file);
        if (!c.sameAs.empty())
            tip += L" " + Substitute(TranslateText(L"same as %1"), {c.sameAs});
        if (result.recommended == i)
            tip += L" " + TranslateText(L"(recommended)");
    }
    if (!result.engineMessage.empty())
        tip += (tip.empty() ? L"" : L"\n") + TranslateText(result.engineMessage);
    for (const std::string& warning : result.warnings)
        tip += (tip.empty() ? L"" : L"\n") + QString::fromStdString(warning).toStdWString();
    return tip;
}

std::wstring CompletionText(int repairedCount, int fileCount)
{
    if (repairedCount >= fileCount)
        return TranslateText(L"File repair process is completed. Repaired file(s) have been saved to the "
                             L"following location:");
    if (repairedCount == 0)
        return TranslateText(L"File repair process is completed. None of the file(s) could be repaired. The "
                             L"results have been saved to the following location:");
    return Substitute(TranslateText(L"File repair process is completed. %1 of %2 file(s) were repaired; the "
                                    L"others could not be. The results have been saved to the following "
                                    L"location:"),
                      {std::to_wstring(repairedCount), std::to_wstring(fileCount)});
}

std::string ResultJson(const FileResult& result, bool withOutputFolder)
{
    const Candidate* recommended = result.Recommended();
    std::string json =
        "{\"source\":" + JsonPath(result.source) + ",\"source_bytes\":" + std::to_string(result.sourceBytes) +
        ",\"source_sha256\":" + (result.sourceSha256.empty() ? "null" : "\"" + result.sourceSha256 + "\"") +
        ",\"verdict\":\"" + (result.verdict == FileVerdict::Repaired ? "repaired" : "failed") +
        "\",\"recommended\":" + (recommended ? JsonPath(recommended->file.filename()) : "null") +
        ",\"engine_message\":" + JsonString(result.engineMessage) +
        ",\"status\":" + JsonString(result.messageKey) + ",\"candidates\":[";
    for (std::size_t i = 0; i < result.candidates.size(); ++i)
    {
        // Appended piece by piece: GCC 12 reports a false -Wrestrict on `"," + std::string&&`.
        if (i > 0)
            json += ',';
        json += CandidateJson(result.candidates[i]);
    }
    json += "],\"warnings\":[";
    for (std::size_t i = 0; i < result.warnings.size(); ++i)
    {
        if (i > 0)
            json += ',';
        json += JsonString(QString::fromStdString(result.warnings[i]));
    }
    json += "]";
    if (withOutputFolder)
        json += ",\"output_folder\":" + JsonPath(result.outputFolder);
    return json + "}";
}

bool WriteRepairReport(const FileResult& result)
{
    std::error_code ec;
    if (result.outputFolder.empty() || !fs::is_directory(result.outputFolder, ec))
        return false;
    // Staged beside its final name and renamed over it when complete. Opened by its bytes: a folder
    // name that is not UTF-8 does not survive a QString.
    const fs::path target = result.outputFolder / kReportFileName;
    const fs::path staged = ReserveStagingFile(target);
    if (staged.empty())
        return false;
    QFile file;
    const int fd = ::open(staged.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const std::string json = ResultJson(result, false) + "\n";
    const bool written =
        fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
        file.write(json.data(), static_cast<qint64>(json.size())) == static_cast<qint64>(json.size()) &&
        file.flush();
    if (fd >= 0 && !file.isOpen())
        ::close(fd);
    file.close();
    if (written && CommitStaged(staged, target))
        return true;
    fs::remove(staged, ec);
    return false;
}

namespace
{
// The file's hash in lower-case hex, and its size into `bytes`; empty when it cannot be read.
std::string HashFile(const fs::path& path, QCryptographicHash::Algorithm algorithm, std::uintmax_t& bytes)
{
    // Opened by its bytes, without blocking on a FIFO: a name that is not UTF-8 does not survive a QString.
    QFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        return {};
    }
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file))
        return {};
    bytes = static_cast<std::uintmax_t>(file.size());
    return hash.result().toHex().toStdString();
}
} // namespace

FileDigest DigestFile(const fs::path& path)
{
    FileDigest digest;
    digest.sha256 = HashFile(path, QCryptographicHash::Sha256, digest.bytes);
    return digest;
}

std::string FingerprintFile(const fs::path& path)
{
    std::uintmax_t bytes = 0;
    return HashFile(path, QCryptographicHash::Blake2b_256, bytes);
}
