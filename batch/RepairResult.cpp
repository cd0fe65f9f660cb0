/*
 * Judges the candidate files that a repair run made for one source, and turns that judgement into
 * a verdict, a status line, a tooltip, notes and a JSON report. DecideVerdict is the centre. It
 * picks a recommended candidate through ChooseRecommended and RanksBefore, sets Repaired, Partial,
 * Failed or Stopped from page counts and source evidence, adds notes, and sets the failure code
 * and message key. StatusText, ResultToolTip and ResultJson only read what DecideVerdict left in
 * FileResult, so they belong after it. Note texts come from kNotes and are filled by FormatText
 * with subject, count and total; WriteRepairReport stages and commits the report, and HashFile
 * reads files in 1 MiB pieces.
 */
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

// A candidate takes part in ranking only when the inspector measured it and it was written. A
// same-as candidate was not written because it matches another file, so judging it as well would
// count that file twice.
bool Judged(const Candidate& candidate)
{
    return candidate.inspection == InspectionState::Measured && candidate.sameAs.empty();
}

// JSON text of a string. Paths that are not valid UTF-8 show the replacement character here; the
// report is for reading, the files themselves keep their names.
std::string JsonString(const QString& text)
{
    std::string out = "\"";
    // Escaping works on the UTF-8 bytes. Bytes of multibyte sequences are 0x80 and up, match none
    // of the cases and pass through unchanged.
    for (const char c : text.toStdString())
    {
        // The unsigned copy keeps multibyte bytes, which are negative as a signed char, from being
        // taken for control characters by the < 0x20 test.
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

// Decodes the whole buffer in one stateless pass and keeps only the error flag; the decoded text
// is thrown away. An empty string has no error and counts as UTF-8.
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
    // On this platform native() is the raw byte name. fromUtf8 turns invalid bytes into
    // replacement characters, so the readable field can differ from the real name, which is why
    // the _b64 field carries the bytes.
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

// Returns fields without surrounding braces, so CandidateJson can splice them into a candidate
// object and ResultJson can wrap them for source_measures.
std::string MeasuresJson(const CandidateMeasures& m)
{
    return "\"pages\":" + std::to_string(m.pages) + ",\"readable_pages\":" + std::to_string(m.readablePages) +
           ",\"clean_pages\":" + std::to_string(m.cleanPages) + ",\"lost_pages\":" + std::to_string(m.lostPages) +
           ",\"damaged_pages\":" + std::to_string(m.damagedPages) + ",\"marked_pages\":" + std::to_string(m.markedPages) +
           ",\"not_examined\":" + std::to_string(m.NotExamined()) + ",\"text_chars\":" +
           std::to_string(m.textChars) + ",\"image_only\":" + JsonBool(m.imageOnly) +
           ",\"has_form_fields\":" + JsonBool(m.hasFormFields) +
           ",\"opens_without_recovery\":" + JsonBool(m.opensWithoutRecovery) +
           ",\"reader_repaired\":" + JsonBool(m.readerRepaired) + ",\"warnings\":" + std::to_string(m.warnings);
}

// An expected size or cut share of zero is written as null, because zero here means unknown rather
// than none.
std::string EvidenceJson(const SourceEvidence& e)
{
    const auto number = [](auto value) { return std::to_string(value); };
    return "{\"bytes\":" + number(e.bytes) + ",\"header_found\":" + JsonBool(e.headerFound) +
           ",\"header_offset\":" + number(e.headerOffset) + ",\"end_marker\":" + JsonBool(e.endMarker) +
           ",\"cross_reference\":" + JsonBool(e.crossReference) +
           ",\"last_object_whole\":" + JsonBool(e.lastObjectWhole) + ",\"cut_short\":" + JsonBool(e.cutShort) +
           ",\"expected_bytes\":" + (e.expectedBytes > 0 ? number(e.expectedBytes) : std::string("null")) +
           ",\"cut_percent\":" + (e.CutPercent() > 0 ? number(e.CutPercent()) : std::string("null")) +
           ",\"claimed_pages\":" + number(e.claimedPages) + ",\"page_objects\":" + number(e.pageObjects) +
           ",\"missing_kids\":" + number(e.missingKids) + ",\"known_pages\":" + number(e.KnownPages()) +
           ",\"objects\":" + number(e.objects) + ",\"missing_objects\":" + number(e.missingObjects) +
           ",\"pages_content_missing\":" + number(e.PagesContentMissing()) +
           ",\"pages_resources_missing\":" + number(e.PagesResourcesMissing()) +
           ",\"orphan_content_streams\":" + number(e.orphanContentStreams) +
           ",\"xref_offsets_wrong\":" + JsonBool(e.xrefOffsetsWrong) + ",\"zeroed_bytes\":" + number(e.zeroedBytes) +
           ",\"object_streams_unread\":" + JsonBool(e.objectStreamsUnread) + "}";
}

// A same-as candidate reports 0 bytes and written false, since no file of its own exists.
std::string CandidateJson(const Candidate& candidate)
{
    const CandidateMeasures& m = candidate.measures;
    std::string json = "{" + JsonPathField("file", candidate.file.filename()) + ",\"route\":\"" +
                       RouteName(candidate.route) + "\",\"written\":" + JsonBool(candidate.sameAs.empty()) +
                       ",\"bytes\":" + std::to_string(candidate.sameAs.empty() ? candidate.bytes : 0);
    // Without measures the main fields are written as null, so a reader can tell unknown apart
    // from a measured zero.
    if (candidate.inspection == InspectionState::Measured)
        json += "," + MeasuresJson(m);
    else
        json += ",\"pages\":null,\"readable_pages\":null,\"clean_pages\":null,\"text_chars\":null,"
                "\"image_only\":null,\"opens_without_recovery\":null,\"warnings\":null";
    // Any state other than Measured or Unreadable is reported as "not inspected".
    const char* inspection = candidate.inspection == InspectionState::Measured     ? "measured"
                             : candidate.inspection == InspectionState::Unreadable ? "unreadable"
                                                                                   : "not inspected";
    json += ",\"inspection\":\"" + std::string(inspection) + "\"";
    if (!candidate.sameAs.empty())
        json += ",\"reason\":\"same-as\",\"same_as\":" + JsonString(candidate.sameAs);
    // page_sources is written only when the candidate records which route each page came from;
    // otherwise the key is absent.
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

// These names are the stable identifiers in the JSON report. A value outside the switch falls back
// to "engine".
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

// Returns a text-table key for the route's label. Engine breaks out of the switch and shares the
// fallback key at the end with any unlisted value.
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
        return L"Page pictures";
    case CandidateRoute::Best:
        return L"Best pages";
    }
    return L"Rebuilt by Sorvane";
}

// Stable verdict names for the report; an unlisted value reads as "failed".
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
// Links a note code to its stable report name and its text-table key.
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
     L"%1 rebuilt pages from content that no page named"},
    {NoteCode::ReportNotWritten, "report-not-written", L"repair-report.json could not be written"},
    {NoteCode::CutShort, "cut-short", L"The file was cut short at about %2 %: pages after page %3 may be lost"},
    {NoteCode::PagesMissing, "pages-missing", L"The file names at least %3 {%3|page|pages}; %2 could be recovered"},
    {NoteCode::ContentMissing, "content-missing", L"%2 {%2|page has|pages have} lost content"},
    {NoteCode::ResourcesMissing, "resources-missing",
     L"%2 {%2|page has|pages have} lost fonts, images or other resources"},
    {NoteCode::HeaderDamaged, "header-damaged", L"The file's header is missing or damaged"},
    {NoteCode::JunkBeforeHeader, "junk-before-header", L"The file has stray data before its header"},
    {NoteCode::XrefRebuilt, "xref-rebuilt", L"Readers must rebuild the file's cross-reference table"},
    {NoteCode::ObjectsMissing, "objects-missing", L"%2 {%2|object|objects} the pages name {%2|is|are} missing"},
    {NoteCode::DataZeroed, "data-zeroed", L"%2 bytes of the file were overwritten with zeros"},
    {NoteCode::RestrictionsDropped, "restrictions-dropped",
     L"%1 is not encrypted: the source's password and restrictions do not apply to it"},
};

// A cut-short file's note, when the share or the pages are not known.
constexpr const wchar_t* kCutShortNoShare = L"The file was cut short: pages after page %3 may be lost";
// NoteText picks this text for a cut-short note whose total is 0, meaning every page the file
// names was held.
constexpr const wchar_t* kCutShortWhole = L"The file was cut short, but every page it names was recovered";
// Used when the total is negative, meaning no candidate was recommended, so nothing can be said
// about pages.
constexpr const wchar_t* kCutShortNothing = L"The file was cut short";

// Linear search over kNotes. A code missing from the table gets the first entry, so it reads as
// not-a-pdf rather than crashing.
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

// Fills the note's text with the subject as %1, the count as %2 and the total as %3.
std::wstring NoteText(const ResultNote& note)
{
    // A subject is a file name or a helper's role; a role is a key of the text table. A note that
    // names no subject still reads as a sentence.
    const std::wstring subject =
        TranslateText(note.subject.empty() ? std::wstring(L"A helper program") : DisplayText(note.subject));
    const wchar_t* text = Info(note.code).text;
    // The cut-short text depends on what is known. Example: AddEvidenceNotes passes count 40 (the
    // cut share) and total 12 (the recommended candidate's pages), giving "cut short at about 40
    // %: pages after page 12 may be lost". A count of 0 means the share is unknown and drops the
    // percentage.
    if (note.code == NoteCode::CutShort)
        text = note.total < 0    ? kCutShortNothing
               : note.total == 0 ? kCutShortWhole
               : note.count == 0 ? kCutShortNoShare
                                 : text;
    return FormatText(text, {subject, Count(note.count), Count(note.total)});
}

// True when any warning carries the code, whatever its subject or numbers.
bool FileResult::HasWarning(NoteCode code) const
{
    return std::any_of(warnings.begin(), warnings.end(), [code](const ResultNote& n) { return n.code == code; });
}

// With atLeast set the total is a floor. Example: 3 readable out of a known 10 reads "3 of at
// least 10 pages readable".
std::wstring ReadablePagesText(int readable, int pages, bool atLeast)
{
    return FormatText(atLeast ? L"%1 of at least %2 {%2|page|pages} readable" : L"%1 of %2 {%2|page|pages} readable",
                      {Count(readable), Count(pages)});
}

// Without byte evidence, a whole reading with nothing left unexamined is enough. With evidence,
// every byte-level sign must also be clean: the header at offset 0, correct cross-reference
// offsets, not cut short, no zeroed bytes, no missing objects, and no pages lacking content or
// resources.
bool SourceWithoutDamage(const CandidateMeasures& source, const SourceEvidence& evidence)
{
    const bool readsWhole = source.opensWithoutRecovery && !source.readerRepaired && source.Whole() &&
                            source.NotExamined() == 0;
    if (!readsWhole || !evidence.read)
        return readsWhole;
    return evidence.headerFound && evidence.headerOffset == 0 && !evidence.xrefOffsetsWrong && !evidence.cutShort &&
           evidence.zeroedBytes == 0 &&
           evidence.missingObjects == 0 && evidence.PagesContentMissing() == 0 &&
           evidence.PagesResourcesMissing() == 0;
}

bool IsImageRoute(CandidateRoute route)
{
    return route == CandidateRoute::Image || route == CandidateRoute::Image2;
}

// The tuples compare field by field. Judged candidates come first, then more readable, drawn and
// marked pages. Damaged pages and warnings are negated, so fewer rank higher. Example: two
// candidates with 10 readable pages are split by drawn pages, then marked pages, then fewer
// damaged pages.
bool RanksBefore(const Candidate& a, const Candidate& b)
{
    // Larger tuples rank first; the last two fields break ties between equal measures.
    const auto key = [](const Candidate& c)
    {
        const CandidateMeasures& m = c.measures;
        return std::make_tuple(Judged(c), m.readablePages, m.DrawnPages(), m.markedPages, -m.damagedPages, m.cleanPages,
                               m.hasFormFields, m.textChars,
                               m.opensWithoutRecovery, -m.warnings, !IsImageRoute(c.route),
                               c.route == CandidateRoute::Engine);
    };
    // The comparison is strict, so equal keys do not rank before each other and the caller keeps
    // the earlier candidate.
    return key(a) > key(b);
}

std::optional<std::size_t> ChooseRecommended(const std::vector<Candidate>& candidates,
                                             const CandidateMeasures* intactSource)
{
    // An image rebuild flattens text and forms into pictures, and a best-pages file mixes candidates:
    // each is only worth it with more readable pages than every plain text candidate.
    int bestPlainReadable = -1;
    // Despite its name, this holds only the best image-route count; Best candidates are not
    // counted here.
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
        // Example: if the best plain candidate reads 8 pages, an image candidate with 8 is skipped
        // and one with 10 is kept.
        if (IsImageRoute(c.route) && c.measures.readablePages <= bestPlainReadable)
            continue;
        // A Best candidate must beat both plain and image candidates. Example: with plain 8 and
        // image 10, a Best with 10 is skipped and one with 11 is kept.
        if (c.route == CandidateRoute::Best &&
            c.measures.readablePages <= std::max(bestPlainReadable, bestOtherReadable))
            continue;
        // The earliest candidate wins ties, because RanksBefore is strict.
        if (!best || RanksBefore(c, candidates[*best]))
            best = i;
    }

    // When the source itself reads intact, closeness to the source replaces the ranking. The
    // fallback to best applies only when no text candidate has the source's page count and is
    // whole.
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
                c.measures.pages != intactSource->pages || !c.measures.Whole())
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
// Only an exact match of the whole engine message maps to a code. Two wordings both give
// TargetUnwritable, and any other message gives no code.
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

namespace
{
// The pages the source's bytes name, when they count: a source without damage is read as readers read it.
int KnownPages(const FileResult& result)
{
    return result.sourceEvidence.read && !result.sourceIntact ? result.sourceEvidence.KnownPages() : 0;
}

// A file cut short may have lost pages no surviving record names, unless the page tree's own count
// (or a linearization dictionary's) survives and the candidate holds that many.
bool PagesMayBeLost(const FileResult& result, const Candidate& candidate)
{
    const SourceEvidence& e = result.sourceEvidence;
    // A claimed count of 0 means no count survived, so any cut-short file may have lost pages
    // whatever the candidate holds.
    return e.read && e.cutShort && (e.claimedPages == 0 || candidate.measures.pages < e.claimedPages);
}

// Notes added here carry no subject. A code already present is skipped, so the first note with
// that code keeps its numbers.
void AddNoteOnce(FileResult& result, NoteCode code, long long count = 0, long long total = 0)
{
    if (!result.HasWarning(code))
        result.warnings.push_back({code, {}, count, total, {}});
}

// What the source's bytes and the source's reading tell about its damage, for the report and tooltip.
void AddEvidenceNotes(FileResult& result, const Candidate* best)
{
    const SourceEvidence& e = result.sourceEvidence;
    if (!e.read || result.sourceIntact)
        return;
    // With no recommended candidate, recovered is 0, so any known page count exceeds it.
    const int recovered = best != nullptr ? best->measures.pages : 0;
    // The page after which pages may be lost; 0: none were (the page count survives); -1: none recovered.
    if (e.cutShort)
        AddNoteOnce(result, NoteCode::CutShort, e.CutPercent(),
                    best == nullptr ? -1 : PagesMayBeLost(result, *best) ? std::max(recovered, 1) : 0);
    // The page-count note needs a recommended candidate; without one, the failure status already
    // says no pages were found.
    if (e.KnownPages() > recovered && best != nullptr)
        AddNoteOnce(result, NoteCode::PagesMissing, recovered, e.KnownPages());
    // The larger of the byte evidence and the candidate's own lost-page count, so neither source
    // of damage is underreported.
    if (const int pages = std::max(e.PagesContentMissing(), best != nullptr ? best->measures.lostPages : 0); pages > 0)
        AddNoteOnce(result, NoteCode::ContentMissing, pages);
    if (const int pages = std::max(e.PagesResourcesMissing(), best != nullptr ? best->measures.damagedPages : 0);
        pages > 0)
        AddNoteOnce(result, NoteCode::ResourcesMissing, pages);
    // A missing header and stray leading data exclude each other; a missing header takes
    // precedence.
    if (!e.headerFound)
        AddNoteOnce(result, NoteCode::HeaderDamaged);
    else if (e.headerOffset > 0)
        AddNoteOnce(result, NoteCode::JunkBeforeHeader);
    const bool sourceMeasured = result.sourceInspection == InspectionState::Measured;
    // The cross-reference note follows from wrong offsets in the bytes, or from a measured source
    // that needed recovery or repair by the reader.
    if (e.xrefOffsetsWrong ||
        (sourceMeasured && (!result.sourceMeasures.opensWithoutRecovery || result.sourceMeasures.readerRepaired)))
        AddNoteOnce(result, NoteCode::XrefRebuilt);
    if (e.missingObjects > 0)
        AddNoteOnce(result, NoteCode::ObjectsMissing, e.missingObjects);
    if (e.zeroedBytes > 0)
        AddNoteOnce(result, NoteCode::DataZeroed, static_cast<long long>(e.zeroedBytes));
}
} // namespace

// The recommendation and failure are cleared first, so the verdict is recomputed from the current
// candidates on every call. Notes are guarded against duplicates, so repeated calls do not stack
// them.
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
        // Intact counts only when the source was also measured, since the closeness test in
        // ChooseRecommended needs its measures.
        const bool intact = result.sourceIntact && result.sourceInspection == InspectionState::Measured;
        result.recommended = ChooseRecommended(result.candidates, intact ? &result.sourceMeasures : nullptr);
        const Candidate* best = result.Recommended();
        // A file fails only when no candidate shows anything: a page that lost part of its content
        // may still show the rest.
        if (best == nullptr || (best->measures.DrawnPages() < 1 && best->measures.markedPages < 1))
            result.recommended.reset();
        best = result.Recommended();
        // As many pages as any candidate, and as the source shows: fewer is never a whole repair.
        int mostPages = result.sourceInspection == InspectionState::Measured ? result.sourceMeasures.pages : 0;
        for (const Candidate& c : result.candidates)
            if (Judged(c))
                mostPages = std::max(mostPages, c.measures.pages);
        if (best == nullptr)
            result.verdict = FileVerdict::Failed;
        else if (best->measures.Whole() && best->measures.pages >= mostPages &&
                 best->measures.pages >= KnownPages(result) && !PagesMayBeLost(result, *best))
            result.verdict = FileVerdict::Repaired;
        else
            result.verdict = FileVerdict::Partial;
        if (best != nullptr && best->measures.pages < mostPages &&
            !result.HasWarning(NoteCode::FewerPages))
            result.warnings.push_back(
                {NoteCode::FewerPages, DisplayText(best->file.filename()), best->measures.pages, mostPages, {}});
        // After a stop the source evidence may be incomplete, so its notes are not added.
        if (!stopped)
            AddEvidenceNotes(result, best);
        // The note reports pages left unexamined against the candidate's total, with the
        // candidate's file name as subject.
        if (best != nullptr && best->measures.NotExamined() > 0 && !result.HasWarning(NoteCode::InspectionLimit))
            result.warnings.push_back({NoteCode::InspectionLimit, DisplayText(best->file.filename()),
                                       best->measures.NotExamined(), best->measures.pages, {}});
    }

    // A stop overrides any verdict reached above. The recommendation made before it is kept.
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
        // The no-damage message requires both an intact source and an inspector run.
        result.messageKey = result.sourceIntact && result.measured ? L"No damage found" : L"Done";
        return;
    case FileVerdict::Partial:
        result.messageKey = L"Partly repaired";
        return;
    default:
        break;
    }
    // Reached only for Failed. A recognised engine message becomes the status as it stands.
    if (const auto engineCode = EngineFailureCode(result))
    {
        // The engine's own words are the status: they say more than the code's text (a long name).
        result.failure = engineCode;
        result.messageKey = result.engineMessage;
        return;
    }
    // The first matching warning wins, in this order of priority. With no such warning,
    // NoPagesFound is used only when something was attempted; otherwise there is no failure code.
    if (result.HasWarning(NoteCode::EncryptedKeyLost))
        result.failure = NoteCode::EncryptedKeyLost;
    else if (result.HasWarning(NoteCode::TempUnwritable))
        result.failure = NoteCode::TempUnwritable;
    else if (result.HasWarning(NoteCode::DiskFull))
        result.failure = NoteCode::DiskFull;
    else if (result.engineSucceeded || !result.candidates.empty())
        result.failure = NoteCode::NoPagesFound;
    // The message key is the failure note's own text; it is translated later by StatusText. With
    // no failure code, the generic "Fail" key is used.
    result.messageKey = result.failure ? Info(*result.failure).text : L"Fail";
}

// Only a Partial verdict with a recommendation builds its own text; every other verdict translates
// the message key set by DecideVerdict.
std::wstring StatusText(const FileResult& result)
{
    if (result.verdict == FileVerdict::Partial)
        if (const Candidate* best = result.Recommended())
        {
            const CandidateMeasures& m = best->measures;
            // When the file was cut short but every page held is readable, the cut-short note says
            // more than a page count would.
            if (PagesMayBeLost(result, *best) && m.readablePages == m.pages)
                for (const ResultNote& note : result.warnings)
                    if (note.code == NoteCode::CutShort)
                        return NoteText(note);
            const int known = KnownPages(result);
            // Example: 10 pages with 7 readable and 3 damaged, and no larger known count, gives "7
            // of 10 pages readable, 3 damaged".
            if (known <= m.pages && m.damagedPages > 0)
                return FormatText(L"%1 of %2 {%2|page|pages} readable, %3 damaged",
                                  {Count(m.readablePages), Count(m.pages), Count(m.damagedPages)});
            // When the evidence names more pages than were held, the known count becomes the
            // total. Example: 7 readable of 10 held, with 12 known, gives "7 of at least 12 pages
            // readable".
            return ReadablePagesText(m.readablePages, std::max(m.pages, known), known > m.pages);
        }
    if (result.verdict == FileVerdict::NotStarted)
        return TranslateText(L"Not started");
    return TranslateText(result.messageKey);
}

std::wstring ResultToolTip(const FileResult& result)
{
    // Builds one line per candidate, then the engine's message or the failure, then the warnings,
    // separated by newlines.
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
    // The engine's message takes the failure's place. A stop adds no failure line of its own,
    // since the status already says so.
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
            ++counts.failed;
            break;
        case FileVerdict::Stopped:
            ++counts.stopped;
            break;
        }
    return counts;
}

std::wstring CompletionText(const RunCounts& counts)
{
    // A run that left files stopped or never reached was stopped: it says so, not "completed".
    const bool stopped = counts.stopped > 0 || counts.notStarted > 0;
    // A clean run gets a single sentence and no counts.
    if (!stopped && counts.partial == 0 && counts.failed == 0)
        return TranslateText(L"File repair process is completed. The repaired files have been saved to "
                             L"the following location:");
    // Example: 3 repaired and 1 failed gives the completed line, "3 files repaired", "1 file
    // failed" and the closing location line. Zero counts add no line.
    std::wstring text =
        TranslateText(stopped ? L"The repair run was stopped." : L"File repair process is completed.");
    const auto addCount = [&text](const wchar_t* key, int n)
    {
        if (n > 0)
            text += L"\n" + FormatText(key, {Count(n)});
    };
    addCount(L"%1 {%1|file|files} repaired", counts.repaired);
    addCount(L"%1 {%1|file|files} partly repaired", counts.partial);
    addCount(L"%1 {%1|file|files} failed", counts.failed);
    addCount(L"%1 {%1|file|files} stopped", counts.stopped);
    addCount(L"%1 {%1|file|files} not started", counts.notStarted);
    return text + L"\n" + TranslateText(L"The results have been saved to the following location:");
}

// With withOutputFolder false, the output folder is left out; WriteRepairReport uses this for the
// report stored inside that folder.
std::string ResultJson(const FileResult& result, bool withOutputFolder)
{
    const Candidate* recommended = result.Recommended();
    // A missing hash is written as null rather than an empty string.
    std::string json = "{\"format\":" + std::to_string(kReportFormat) + "," +
                       JsonPathField("source", result.source) +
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
    if (result.sourceEvidence.read)
        json += ",\"source_evidence\":" + EvidenceJson(result.sourceEvidence);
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

// Only the last component of the name is compared with the report's file name, so a candidate can
// be kept from taking that name.
bool IsReservedFileName(const fs::path& name)
{
    // Compared without case: the folder may sit on a file system that ignores it.
    return QString::fromStdString(name.filename().native()).compare(QLatin1String(kReportFileName),
                                                                     Qt::CaseInsensitive) == 0;
}

bool WriteRepairReport(const FileResult& result)
{
    std::error_code ec;
    // Without an existing output folder, there is nowhere to write, and nothing is attempted.
    if (result.outputFolder.empty() || !fs::is_directory(result.outputFolder, ec))
        return false;
    // Staged beside its final name and renamed over it when complete. Opened by its bytes: a folder
    // name that is not UTF-8 does not survive a QString.
    StagedFile staged(result.outputFolder / kReportFileName, Durability::SurvivesCrash, StagedFile::Kind::File,
                      OutputPermissions(result.source));
    if (!staged.IsReady())
        return false;
    QFile file;
    // The staged file is opened by its byte path and truncated before writing.
    const int fd = ::open(staged.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // The report ends with a newline after the single JSON object.
    const std::string json = ResultJson(result, false) + "\n";
    const bool written =
        fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
        file.write(json.data(), static_cast<qint64>(json.size())) == static_cast<qint64>(json.size()) &&
        file.flush();
    // If QFile did not take the descriptor, it is closed here; once QFile holds it,
    // AutoCloseHandle closes it on file.close().
    if (fd >= 0 && !file.isOpen())
        ::close(fd);
    file.close();
    // Commit runs only when every byte was written and flushed, so a partial report is never
    // committed under the final name.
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
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer.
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
        // A stop request discards the hash read so far and returns empty, as an unreadable file
        // does.
        if (stop.stop_requested())
            return {};
        const qint64 count = file.read(piece.data(), piece.size());
        // A read error also returns empty; a count of 0 marks the end of the file.
        if (count < 0)
            return {};
        if (count == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), count));
    }
    // The size is set only on success; every early return leaves the caller's value untouched.
    bytes = static_cast<std::uintmax_t>(file.size());
    return hash.result().toHex().toStdString();
}
} // namespace

// An unreadable or stopped file leaves sha256 empty, with bytes at the FileDigest default.
FileDigest DigestFile(const fs::path& path, std::stop_token stop)
{
    FileDigest digest;
    digest.sha256 = HashFile(path, QCryptographicHash::Sha256, digest.bytes, stop);
    return digest;
}

// Hashes with BLAKE2b-256 and discards the size. It takes no stop token, so it always reads the
// file to its end.
std::string FingerprintFile(const fs::path& path)
{
    std::uintmax_t bytes = 0;
    return HashFile(path, QCryptographicHash::Blake2b_256, bytes);
}
