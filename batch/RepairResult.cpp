#include "RepairResult.h"

#include "StagedFile.h"
#include "TextTable.h"
#include "WidePath.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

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

bool IsUtf8(const std::string& bytes)
{
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder.decode(data));
    return !decoder.hasError();
}

std::string Base64(const std::string& bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// "name":"text" for a path; a name whose bytes are not UTF-8 also gets "name_b64" with its exact bytes,
// so that the report names the file it made and a rerun recognises the source.
std::string JsonPathField(const char* name, const fs::path& path)
{
    const std::string& bytes = path.native();
    std::string json = "\"" + std::string(name) + "\":" +
                       JsonString(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!IsUtf8(bytes))
        json += ",\"" + std::string(name) + "_b64\":\"" + Base64(bytes) + "\"";
    return json;
}

std::string JsonUtf8(const std::string& text)
{
    return JsonString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string JsonBool(bool value)
{
    return value ? "true" : "false";
}

std::string MeasuresJson(const CandidateMeasures& m)
{
    return "\"pages\":" + std::to_string(m.pages) + ",\"readable_pages\":" + std::to_string(m.readablePages) +
           ",\"clean_pages\":" + std::to_string(m.cleanPages) + ",\"lost_pages\":" + std::to_string(m.lostPages) +
           ",\"not_examined\":" + std::to_string(m.NotExamined()) + ",\"text_chars\":" +
           std::to_string(m.textChars) + ",\"image_only\":" + JsonBool(m.imageOnly) +
           ",\"has_form_fields\":" + JsonBool(m.hasFormFields) +
           ",\"opens_without_recovery\":" + JsonBool(m.opensWithoutRecovery) +
           ",\"warnings\":" + std::to_string(m.warnings);
}

std::string CandidateJson(const Candidate& candidate)
{
    const CandidateMeasures& m = candidate.measures;
    std::string json = "{" + JsonPathField("file", candidate.file.filename()) + ",\"route\":\"" +
                       RouteName(candidate.route) + "\",\"written\":" + JsonBool(candidate.sameAs.empty()) +
                       ",\"bytes\":" + std::to_string(candidate.sameAs.empty() ? candidate.bytes : 0);
    if (candidate.inspection == InspectionState::Measured)
        json += "," + MeasuresJson(m);
    else
        json += ",\"pages\":null,\"readable_pages\":null,\"clean_pages\":null,\"text_chars\":null,"
                "\"image_only\":null,\"opens_without_recovery\":null,\"warnings\":null";
    const char* inspection = candidate.inspection == InspectionState::Measured     ? "measured"
                             : candidate.inspection == InspectionState::Unreadable ? "unreadable"
                                                                                   : "not inspected";
    json += ",\"inspection\":\"" + std::string(inspection) + "\"";
    if (!candidate.sameAs.empty())
        json += ",\"reason\":\"same-as\",\"same_as\":" + JsonString(candidate.sameAs);
    if (!candidate.pageSources.empty())
    {
        json += ",\"page_sources\":[";
        for (std::size_t i = 0; i < candidate.pageSources.size(); ++i)
            json += std::string(i > 0 ? "," : "") + "\"" + RouteName(candidate.pageSources[i]) + "\"";
        json += "]";
    }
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
    case CandidateRoute::Best:
        return "best";
    }
    return "engine";
}

const wchar_t* RouteLabelKey(CandidateRoute route)
{
    switch (route)
    {
    case CandidateRoute::Engine:
        break;
    case CandidateRoute::Repaired:
    case CandidateRoute::Repaired2:
        return L"Repaired copy";
    case CandidateRoute::Image:
    case CandidateRoute::Image2:
        return L"Rebuilt from page images";
    case CandidateRoute::Best:
        return L"Best pages";
    }
    return L"Engine output";
}

const char* VerdictName(FileVerdict verdict)
{
    switch (verdict)
    {
    case FileVerdict::Repaired:
        return "repaired";
    case FileVerdict::Partial:
        return "partial";
    case FileVerdict::Failed:
        return "failed";
    case FileVerdict::Stopped:
        return "stopped";
    case FileVerdict::NotStarted:
        return "not-started";
    }
    return "failed";
}

namespace
{
struct NoteInfo
{
    NoteCode code;
    const char* name;
    const wchar_t* text; // %1 the subject, %2 the count, %3 the total
};
// Every code with its stable name and its text; a text that speaks of a count chooses its plural by %2.
const NoteInfo kNotes[] = {
    {NoteCode::NotAPdf, "not-a-pdf", L"No data found"},
    {NoteCode::NoPagesFound, "no-pages-found", L"No readable pages could be recovered"},
    {NoteCode::EncryptedNeedsPassword, "encrypted-needs-password",
     L"The file is encrypted and needs a password"},
    {NoteCode::EncryptedKeyLost, "encrypted-key-lost",
     L"The file is encrypted and its key cannot be rebuilt from what survives"},
    {NoteCode::SourceUnreadable, "source-unreadable", L"Unable to open source file"},
    {NoteCode::TargetUnwritable, "target-unwritable", L"Unable to create target file"},
    {NoteCode::TargetTooLarge, "target-too-large", L"Target file too large"},
    {NoteCode::DiskFull, "disk-full", L"Not enough disk space"},
    {NoteCode::TempUnwritable, "temp-unwritable", L"The temporary folder cannot be written"},
    {NoteCode::Stopped, "stopped", L"Stopped"},
    {NoteCode::HelperFailed, "helper-failed", L"%1 failed"},
    {NoteCode::HelperCrashed, "helper-crashed", L"%1 crashed"},
    {NoteCode::HelperTimeout, "helper-timeout", L"%1 ran out of time"},
    {NoteCode::HelperOutOfMemory, "helper-out-of-memory", L"%1 ran out of memory"},
    {NoteCode::HelperNotStarted, "helper-not-started", L"%1 could not be started"},
    {NoteCode::InspectorFailed, "inspector-failed", L"%1 could not be examined"},
    {NoteCode::InspectionLimit, "inspection-limit",
     L"%1: %2 {%2|page was|pages were} not examined (time or page limit)"},
    {NoteCode::PageLimit, "page-limit", L"%1: the image rebuild stopped at %2 {%2|page|pages}"},
    {NoteCode::FewerPages, "fewer-pages", L"%1 holds %2 {%2|page|pages} of %3"},
    {NoteCode::DamagedImagePages, "damaged-image-pages",
     L"%1: %2 {%2|page|pages} drawn from damaged content"},
    {NoteCode::PagesFromOrphanContent, "pages-from-orphan-content",
     L"%1: pages were rebuilt from content that no page named"},
    {NoteCode::ReportNotWritten, "report-not-written", L"repair-report.json could not be written"},
    {NoteCode::RestrictionsDropped, "restrictions-dropped",
     L"%1 is not encrypted: the source's password and restrictions do not apply to it"},
};

const NoteInfo& Info(NoteCode code)
{
    for (const NoteInfo& info : kNotes)
        if (info.code == code)
            return info;
    return kNotes[0];
}

std::wstring Count(long long n)
{
    return std::to_wstring(n);
}
} // namespace

const char* NoteCodeName(NoteCode code)
{
    return Info(code).name;
}

std::wstring NoteText(const ResultNote& note)
{
    const std::wstring subject = note.subject.empty() ? L"" : DisplayText(note.subject);
    return FormatText(Info(note.code).text, {subject, Count(note.count), Count(note.total)});
}

bool FileResult::HasWarning(NoteCode code) const
{
    return std::any_of(warnings.begin(), warnings.end(), [code](const ResultNote& n) { return n.code == code; });
}

std::wstring ReadablePagesText(int readable, int pages)
{
    return FormatText(L"%1 of %2 {%2|page|pages} readable", {Count(readable), Count(pages)});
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
        return std::make_tuple(Judged(c), m.readablePages, m.cleanPages, m.hasFormFields, m.textChars,
                               m.opensWithoutRecovery, -m.warnings, !IsImageRoute(c.route),
                               c.route == CandidateRoute::Engine);
    };
    return key(a) > key(b);
}

std::optional<std::size_t> ChooseRecommended(const std::vector<Candidate>& candidates,
                                             const CandidateMeasures* intactSource)
{
    // An image rebuild flattens text and forms into pictures, and a best-pages file mixes candidates:
    // each is only worth it with more readable pages than every plain text candidate.
    int bestPlainReadable = -1;
    int bestOtherReadable = -1;
    for (const Candidate& c : candidates)
        if (Judged(c))
        {
            if (!IsImageRoute(c.route) && c.route != CandidateRoute::Best)
                bestPlainReadable = std::max(bestPlainReadable, c.measures.readablePages);
            else if (IsImageRoute(c.route))
                bestOtherReadable = std::max(bestOtherReadable, c.measures.readablePages);
        }

    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        const Candidate& c = candidates[i];
        if (!Judged(c))
            continue;
        if (IsImageRoute(c.route) && c.measures.readablePages <= bestPlainReadable)
            continue;
        if (c.route == CandidateRoute::Best &&
            c.measures.readablePages <= std::max(bestPlainReadable, bestOtherReadable))
            continue;
        if (!best || RanksBefore(c, candidates[*best]))
            best = i;
    }

    if (intactSource != nullptr)
    {
        // Nothing to mend: the text candidate closest to the source, with all its pages, its form
        // fields and its text, rather than the one that merely measures best.
        const auto distance = [intactSource](const Candidate& c)
        {
            const CandidateMeasures& m = c.measures;
            return std::make_tuple(m.hasFormFields != intactSource->hasFormFields,
                                   std::llabs(m.textChars - intactSource->textChars), -m.cleanPages,
                                   c.route != CandidateRoute::Repaired);
        };
        std::optional<std::size_t> closest;
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            const Candidate& c = candidates[i];
            if (!Judged(c) || IsImageRoute(c.route) || c.route == CandidateRoute::Best ||
                c.measures.pages != intactSource->pages || !c.measures.EveryPageReadable() ||
                c.measures.lostPages > 0)
                continue;
            if (!closest || distance(c) < distance(candidates[*closest]))
                closest = i;
        }
        if (closest)
            return closest;
    }
    return best;
}

namespace
{
std::optional<NoteCode> EngineFailureCode(const FileResult& result)
{
    // The engine words its failures; they are turned into codes here, once.
    struct EngineWords
    {
        const wchar_t* message;
        NoteCode code;
    };
    static const EngineWords kEngineWords[] = {
        {L"Unable to open source file", NoteCode::SourceUnreadable},
        {L"Unable to create target file", NoteCode::TargetUnwritable},
        {L"Unable to create target file : Long file name", NoteCode::TargetUnwritable},
        {L"Target file too large", NoteCode::TargetTooLarge},
        {L"No data found", NoteCode::NotAPdf},
        {L"Not enough disk space", NoteCode::DiskFull},
    };
    for (const EngineWords& words : kEngineWords)
        if (result.engineMessage == words.message)
            return words.code;
    return std::nullopt;
}
} // namespace

void DecideVerdict(FileResult& result, bool stopped)
{
    result.recommended.reset();
    result.failure.reset();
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
        const bool intact = result.sourceIntact && result.sourceInspection == InspectionState::Measured;
        result.recommended = ChooseRecommended(result.candidates, intact ? &result.sourceMeasures : nullptr);
        const Candidate* best = result.Recommended();
        if (best == nullptr || best->measures.readablePages < 1)
            result.recommended.reset();
        best = result.Recommended();
        // As many pages as any candidate, and as the source shows: fewer is never a whole repair.
        int mostPages = result.sourceInspection == InspectionState::Measured ? result.sourceMeasures.pages : 0;
        for (const Candidate& c : result.candidates)
            if (Judged(c))
                mostPages = std::max(mostPages, c.measures.pages);
        if (best == nullptr)
            result.verdict = FileVerdict::Failed;
        else if (best->measures.EveryPageReadable() && best->measures.lostPages == 0 &&
                 best->measures.pages >= mostPages)
            result.verdict = FileVerdict::Repaired;
        else
            result.verdict = FileVerdict::Partial;
        if (best != nullptr && best->measures.pages < mostPages &&
            !result.HasWarning(NoteCode::FewerPages))
            result.warnings.push_back(
                {NoteCode::FewerPages, DisplayText(best->file.filename()), best->measures.pages, mostPages, {}});
        if (best != nullptr && best->measures.NotExamined() > 0 && !result.HasWarning(NoteCode::InspectionLimit))
            result.warnings.push_back({NoteCode::InspectionLimit, DisplayText(best->file.filename()),
                                       best->measures.NotExamined(), best->measures.pages, {}});
    }

    if (stopped)
    {
        // What was made before the stop stays linked; the file is not judged as a whole.
        result.verdict = FileVerdict::Stopped;
        result.failure = NoteCode::Stopped;
        result.messageKey = L"Stopped";
        return;
    }
    switch (result.verdict)
    {
    case FileVerdict::Repaired:
        result.messageKey = result.sourceIntact && result.measured ? L"No damage found" : L"Done";
        return;
    case FileVerdict::Partial:
        result.messageKey = L"Partly repaired";
        return;
    default:
        break;
    }
    if (const auto engineCode = EngineFailureCode(result))
    {
        // The engine's own words are the status: they say more than the code's text (a long name).
        result.failure = engineCode;
        result.messageKey = result.engineMessage;
        return;
    }
    if (result.HasWarning(NoteCode::EncryptedKeyLost))
        result.failure = NoteCode::EncryptedKeyLost;
    else if (result.HasWarning(NoteCode::TempUnwritable))
        result.failure = NoteCode::TempUnwritable;
    else if (result.HasWarning(NoteCode::DiskFull))
        result.failure = NoteCode::DiskFull;
    else if (result.engineSucceeded || !result.candidates.empty())
        result.failure = NoteCode::NoPagesFound;
    result.messageKey = result.failure ? Info(*result.failure).text : L"Fail";
}

std::wstring StatusText(const FileResult& result)
{
    if (result.verdict == FileVerdict::Partial)
        if (const Candidate* best = result.Recommended())
            return ReadablePagesText(best->measures.readablePages, best->measures.pages);
    if (result.verdict == FileVerdict::NotStarted)
        return TranslateText(L"Not started");
    return TranslateText(result.messageKey);
}

std::wstring ResultToolTip(const FileResult& result)
{
    std::wstring tip;
    const auto addLine = [&tip](const std::wstring& line) { tip += (tip.empty() ? L"" : L"\n") + line; };
    for (std::size_t i = 0; i < result.candidates.size(); ++i)
    {
        const Candidate& c = result.candidates[i];
        std::wstring line = DisplayText(c.file.filename());
        if (c.inspection == InspectionState::Measured && c.sameAs.empty())
        {
            line += L": " + ReadablePagesText(c.measures.readablePages, c.measures.pages);
            if (c.measures.NotExamined() > 0)
                line +=
                    L", " + FormatText(L"%1 {%1|page|pages} not examined", {Count(c.measures.NotExamined())});
            line +=
                L", " + FormatText(L"%1 {%1|character|characters} of text", {Count(c.measures.textChars)});
        }
        else if (c.inspection == InspectionState::Unreadable)
            line += L": " + TranslateText(L"could not be examined");
        if (!c.sameAs.empty())
            line += L" " + ReplaceMarkers(TranslateText(L"not written: same as %1"), {DisplayText(c.sameAs)});
        if (result.recommended == i)
            line += L" " + TranslateText(L"(recommended)");
        addLine(line);
    }
    if (!result.engineMessage.empty())
        addLine(TranslateText(result.engineMessage)); // the engine's own verdict, beside the others
    else if (result.failure && result.failure != NoteCode::Stopped)
        addLine(NoteText({*result.failure, {}, 0, 0, {}}));
    for (const ResultNote& note : result.warnings)
        if (!result.failure || note.code != *result.failure)
            addLine(NoteText(note));
    return tip;
}

RunCounts CountVerdicts(const std::vector<FileResult>& results)
{
    RunCounts counts;
    for (const FileResult& r : results)
        switch (r.verdict)
        {
        case FileVerdict::Repaired:
            ++counts.repaired;
            break;
        case FileVerdict::Partial:
            ++counts.partial;
            break;
        case FileVerdict::NotStarted:
            ++counts.notStarted;
            break;
        case FileVerdict::Failed:
        case FileVerdict::Stopped:
            ++counts.failed;
            break;
        }
    return counts;
}

std::wstring CompletionText(const RunCounts& counts)
{
    if (counts.partial == 0 && counts.failed == 0 && counts.notStarted == 0)
        return TranslateText(L"File repair process is completed. Repaired file(s) have been saved to the "
                             L"following location:");
    std::wstring text = TranslateText(L"File repair process is completed.");
    const auto addCount = [&text](const wchar_t* key, int n)
    {
        if (n > 0)
            text += L"\n" + FormatText(key, {Count(n)});
    };
    addCount(L"%1 {%1|file|files} repaired", counts.repaired);
    addCount(L"%1 {%1|file|files} partly repaired", counts.partial);
    addCount(L"%1 {%1|file|files} failed", counts.failed);
    addCount(L"%1 {%1|file|files} not started", counts.notStarted);
    return text + L"\n" + TranslateText(L"The results have been saved to the following location:");
}

std::string ResultJson(const FileResult& result, bool withOutputFolder)
{
    const Candidate* recommended = result.Recommended();
    std::string json = "{" + JsonPathField("source", result.source) +
                       ",\"source_bytes\":" + std::to_string(result.sourceBytes) + ",\"source_sha256\":" +
                       (result.sourceSha256.empty() ? "null" : "\"" + result.sourceSha256 + "\"") +
                       ",\"verdict\":\"" + VerdictName(result.verdict) + "\",\"finished\":" +
                       JsonBool(result.finished) + ",\"source_intact\":" + JsonBool(result.sourceIntact) +
                       ",\"failure\":" +
                       (result.failure ? "\"" + std::string(NoteCodeName(*result.failure)) + "\"" : "null") + ",";
    json += recommended ? JsonPathField("recommended", recommended->file.filename()) : "\"recommended\":null";
    json += ",\"engine_message\":" + JsonString(result.engineMessage) +
            ",\"status\":" + JsonString(StatusText(result));
    if (result.sourceInspection == InspectionState::Measured)
        json += ",\"source_measures\":{" + MeasuresJson(result.sourceMeasures) + "}";
    json += ",\"candidates\":[";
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
        const ResultNote& note = result.warnings[i];
        if (i > 0)
            json += ',';
        json += "{\"code\":\"" + std::string(NoteCodeName(note.code)) + "\",\"text\":" +
                JsonString(NoteText(note)) + ",\"detail\":" + JsonUtf8(note.detail) + "}";
    }
    json += "]";
    if (withOutputFolder)
        json += "," + JsonPathField("output_folder", result.outputFolder);
    return json + "}";
}

bool IsReservedFileName(const fs::path& name)
{
    // Compared without case: the folder may sit on a file system that ignores it.
    return QString::fromStdString(name.filename().native()).compare(QLatin1String(kReportFileName),
                                                                     Qt::CaseInsensitive) == 0;
}

bool WriteRepairReport(const FileResult& result)
{
    std::error_code ec;
    if (result.outputFolder.empty() || !fs::is_directory(result.outputFolder, ec))
        return false;
    // Staged beside its final name and renamed over it when complete. Opened by its bytes: a folder
    // name that is not UTF-8 does not survive a QString.
    StagedFile staged(result.outputFolder / kReportFileName, Durability::SurvivesCrash, StagedFile::Kind::File,
                      OutputPermissions(result.source));
    if (!staged.IsReady())
        return false;
    QFile file;
    const int fd = ::open(staged.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const std::string json = ResultJson(result, false) + "\n";
    const bool written =
        fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
        file.write(json.data(), static_cast<qint64>(json.size())) == static_cast<qint64>(json.size()) &&
        file.flush();
    if (fd >= 0 && !file.isOpen())
        ::close(fd);
    file.close();
    return written && staged.Commit();
}

namespace
{
// The file's hash in lower-case hex, and its size into `bytes`; empty when it cannot be read.
std::string HashFile(const fs::path& path, QCryptographicHash::Algorithm algorithm, std::uintmax_t& bytes,
                     std::stop_token stop = {})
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
    // Piece by piece, so that a stop is answered while a source of many gigabytes is read.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;)
    {
        if (stop.stop_requested())
            return {};
        const qint64 count = file.read(piece.data(), piece.size());
        if (count < 0)
            return {};
        if (count == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), count));
    }
    bytes = static_cast<std::uintmax_t>(file.size());
    return hash.result().toHex().toStdString();
}
} // namespace

FileDigest DigestFile(const fs::path& path, std::stop_token stop)
{
    FileDigest digest;
    digest.sha256 = HashFile(path, QCryptographicHash::Sha256, digest.bytes, stop);
    return digest;
}

std::string FingerprintFile(const fs::path& path)
{
    std::uintmax_t bytes = 0;
    return HashFile(path, QCryptographicHash::Blake2b_256, bytes);
}
