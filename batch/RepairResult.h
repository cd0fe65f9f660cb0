#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "SourceEvidence.h"

// The result of one file of a run, as data: what the engine said, every candidate the pipeline made
// with what the inspector measured in it, the recommended candidate and the verdict that follows from
// it. RepairRow produces it; the grid, the command-line tool, the report and the tests only show it.
// Nothing here throws except on allocation failure.

// Where a candidate came from; its file name is the output file's name plus the route's suffix.
enum class CandidateRoute
{
    Engine,    // the engine's output, under the source's own name
    Image,     // page images of the source, rebuilt as a PDF: NAME_image_Rep.pdf
    Repaired,  // the repairer helper's copy of the source: NAME_Rep1.pdf
    Image2,    // page images of the engine's output: NAME_image2_Rep.pdf
    Repaired2, // the repairer helper's copy of the engine's output: NAME_Rep2.pdf
    Best,      // the readable pages of several candidates in one file: NAME_Best.pdf
};

const char* RouteName(CandidateRoute route); // "engine", "image", "repaired", "image2", "repaired2", "best"
bool IsImageRoute(CandidateRoute route);
// What the link shows for a candidate of this route, as a text table key, in a user's words:
// "Rebuilt by Sorvane", "Repaired copy", "Page pictures", "Best pages".
const wchar_t* RouteLabelKey(CandidateRoute route);

// What the inspector reports about one candidate (or the source). A page is readable when a reader
// loads and draws it to the end; clean when, besides, nothing at all was reported on it. Pages past
// the inspection's budget are neither: examinedPages says how many were looked at.
struct CandidateMeasures
{
    int pages = 0;
    int readablePages = 0;
    int cleanPages = 0;
    int lostPages = 0;    // content named or drawn, but lost
    int damagedPages = 0; // drawn, but fonts or resources their content names are lost (states d and g)
    int markedPages = 0;  // pages that put any mark on the page, lost ones among them
    int examinedPages = 0;
    std::int64_t textChars = 0;
    bool imageOnly = false;
    bool opensWithoutRecovery = false;
    bool readerRepaired = false; // a reader had to repair the file, on opening it or while drawing it
    bool hasFormFields = false;
    int warnings = 0;
    // One of "crbdglu" per examined page: clean, readable, blank, damaged (its text drawn, resources
    // lost), garbled (drawn, its text in lost fonts), lost, unreadable.
    std::string pageStates;
    std::vector<std::uint32_t> pageObjects; // per page state, its page object's number (0: none)
    std::string limit;      // "", "page-cap" or "time-budget": why examinedPages < pages

    int NotExamined() const { return pages > examinedPages ? pages - examinedPages : 0; }
    bool EveryPageReadable() const { return pages > 0 && readablePages + NotExamined() >= pages; }
    // Every page readable, and none lost or damaged: all the file holds is there.
    bool Whole() const { return EveryPageReadable() && lostPages == 0 && damagedPages == 0; }
    // Pages worth opening the file for: readable ones, and damaged ones that still draw.
    int DrawnPages() const { return readablePages + static_cast<int>(std::count(pageStates.begin(), pageStates.end(), 'g')); }
};

enum class InspectionState
{
    NotInspected, // no inspector installed, or the run was stopped first
    Measured,
    Unreadable, // the inspector crashed, ran out of time, failed or answered nonsense
};

struct Candidate
{
    CandidateRoute route = CandidateRoute::Engine;
    std::filesystem::path file; // full path in the output folder
    std::uintmax_t bytes = 0;
    InspectionState inspection = InspectionState::NotInspected;
    CandidateMeasures measures; // zero unless Measured
    // Set when this candidate came out byte for byte like an earlier one: the earlier one's file name.
    // Its own file is then not kept (not written), and it is never recommended.
    std::wstring sameAs;
    // For a best-pages file: per page, the route of the candidate it was taken from.
    std::vector<CandidateRoute> pageSources;
    // Per page, the number of the source's page object it came from (0: made on the way); empty when
    // its maker did not say. For the helpers' rebuilds of the engine's output these are the engine
    // output's numbers, which are the source's.
    std::vector<std::uint32_t> pageOrigins;
};

enum class FileVerdict
{
    Repaired, // the recommended candidate has every page readable, and as many pages as any candidate
    Partial,  // some pages are readable: the recommended candidate is worth opening, but pages are missing
    Failed,   // no candidate has a readable page
    Stopped,    // the run was stopped before this file's candidates could be judged
    NotStarted, // the run ended before this file, or the row had no source path
};

const char* VerdictName(FileVerdict verdict); // "repaired", "partial", "failed", "stopped", "not-started"

// Why a file failed, or what the user should know about it: a stable code for reports and scripts;
// the words come from the text table in the reader's language.
enum class NoteCode
{
    NotAPdf,                // the engine found no PDF data
    NoPagesFound,           // candidates were made, none has a readable page
    EncryptedNeedsPassword, // no candidate opens without a password
    EncryptedKeyLost,       // encrypted, and the key cannot be made from what survives
    SourceUnreadable,       // the source cannot be opened or read
    TargetUnwritable,       // the output folder or file cannot be written
    TargetTooLarge,         // the engine's output would pass its size limit
    DiskFull,
    TempUnwritable,  // the temporary folder cannot be written
    Stopped,         // the run was stopped before the file's candidates were all made
    HelperFailed,    // a helper ended with a failure and made nothing
    HelperCrashed,
    HelperTimeout,   // a helper ran past its time limit
    HelperOutOfMemory,
    HelperNotStarted,
    InspectorFailed,   // a candidate could not be measured
    InspectionLimit,   // pages past the inspection's budget were not examined
    PageLimit,         // the image rebuild stopped at its page cap
    FewerPages,        // a candidate has fewer pages than the source or another candidate
    DamagedImagePages, // an image rebuild drew pages from damaged content
    PagesFromOrphanContent, // pages were rebuilt from content no page named
    ReportNotWritten,
    // What the source's own bytes tell (SourceEvidence.h):
    CutShort,         // the file ends early: pages after the last one recovered may be lost
    PagesMissing,     // the file names more pages than any candidate holds
    ContentMissing,   // pages whose content the file lost
    ResourcesMissing, // pages whose fonts, images or other resources the file lost
    HeaderDamaged,    // no "%PDF-" header where readers look for it
    JunkBeforeHeader, // bytes before the header
    XrefRebuilt,      // readers must rebuild the cross-reference data to read the file
    ObjectsMissing,   // objects the pages name are not in the file
    DataZeroed,       // a block of the file was overwritten with zeros
    RestrictionsDropped, // a candidate of an encrypted source is written without its encryption
};

const char* NoteCodeName(NoteCode code); // "not-a-pdf", "helper-timeout" ...

struct ResultNote
{
    NoteCode code = NoteCode::HelperFailed;
    std::wstring subject; // the candidate file or the helper it concerns (%1), may be empty
    long long count = 0;  // pages (or a share in percent), where the text speaks of them (%2, plural form)
    long long total = 0;  // the pages it is measured against (%3)
    std::string detail;   // a helper's own words (UTF-8, scratch paths replaced): the report only
};

// The note's text in the current language ("The repairer ran out of time", "NAME: 3 pages were not
// examined").
std::wstring NoteText(const ResultNote& note);

struct FileResult
{
    std::filesystem::path source;
    std::uintmax_t sourceBytes = 0;
    std::string sourceSha256; // lower-case hex; empty when the source could not be read
    std::filesystem::path outputFolder;
    bool engineSucceeded = false;
    std::wstring engineMessage; // the engine's failure text, English, empty when it gave none
    std::vector<Candidate> candidates;
    std::optional<std::size_t> recommended; // index into candidates
    bool measured = false;                  // the inspector was installed and judged the candidates
    // The source as the inspector sees it: the baseline of what each page should hold. Never a candidate.
    InspectionState sourceInspection = InspectionState::NotInspected;
    CandidateMeasures sourceMeasures;
    // What the source's bytes say it held, read whether or not a reader opens it (read false: unknown).
    SourceEvidence sourceEvidence;
    // The source has no damage: it opens without recovery and no reader repairs it later, its header
    // stands at byte 0, its cross-reference offsets are right, nothing its pages name is missing, and
    // every page draws whole.
    bool sourceIntact = false;
    bool finished = false;     // every step ran; false after a stop or when the workspace failed
    FileVerdict verdict = FileVerdict::NotStarted;
    std::optional<NoteCode> failure; // why nothing (or not everything) could be recovered
    std::wstring messageKey;         // the status text's key in the text table ("Done", "Fail", ...)
    std::vector<ResultNote> warnings; // what went wrong on the way: helpers, limits hit, disk
    std::filesystem::path thumbnail;  // a picture of the recommended candidate's first page, or empty

    const Candidate* Recommended() const { return recommended ? &candidates[*recommended] : nullptr; }
    bool HasWarning(NoteCode code) const;
};

// Strict weak order of the candidates, best first: more readable pages, more pages drawn at all, fewer
// damaged pages (fonts or resources lost), more clean pages, form fields
// kept, more text, opens without recovery, fewer warnings; on equal measures a text candidate before an
// image rebuild, and the engine's output before the rest. Measured candidates come before unreadable
// and unmeasured ones.
bool RanksBefore(const Candidate& a, const Candidate& b);

// The best candidate that may be recommended: measured, not a duplicate, and an image rebuild only
// when it has more readable pages than every text candidate. When the source is intact, the text
// candidate closest to it (all its pages, its form fields, its text). None when nothing was measured.
std::optional<std::size_t> ChooseRecommended(const std::vector<Candidate>& candidates,
                                             const CandidateMeasures* intactSource);

// Fills recommended, verdict and messageKey from the candidates. "Repaired" needs evidence that the
// recommended candidate holds all the file held: every page readable and none lost or damaged, as many
// pages as any candidate, the source and the pages the source's bytes name, and a file that was not
// cut short unless a surviving page count shows every page recovered. What the source's bytes tell
// (cut short, pages, content or resources lost, header and cross-reference damage) is added to the
// warnings. When the inspector was not
// installed (measured false) the engine's own result decides, as before candidates were judged, and
// its output is the one to open. stopped: the run was stopped before the candidates were judged.
void DecideVerdict(FileResult& result, bool stopped);

// One line per candidate, each translated: "NAME: 3 of 4 pages readable, 1200 characters of text",
// "(recommended)" after the recommended one, "not written: same as NAME" for duplicates; then the
// failure and the warnings, in the reader's words (never a helper's raw message).
std::wstring ResultToolTip(const FileResult& result);

// The row's status in the current language: "Done", "No damage found", "3 of 4 pages readable",
// "Stopped", the failure's text ...
std::wstring StatusText(const FileResult& result);

// How a run ended, counted by verdict.
struct RunCounts
{
    int repaired = 0;
    int partial = 0;
    int failed = 0;
    int notStarted = 0;
    int stopped = 0; // stopped before their candidates were judged
};
RunCounts CountVerdicts(const std::vector<FileResult>& results);

// The completion notice's text for a whole run, translated: "stopped" rather than "completed" when
// files were stopped or never started, each state counted apart.
std::wstring CompletionText(const RunCounts& counts);

// "3 of 4 pages readable", translated, with the plural forms of the language; "3 of at least 4 pages
// readable" when the pages are only known to be at least that many.
std::wstring ReadablePagesText(int readable, int pages, bool atLeast = false);

// Whether the source, by what it showed the inspector and what its bytes say, has no damage at all.
bool SourceWithoutDamage(const CandidateMeasures& source, const SourceEvidence& evidence);

// The version of the report's layout, its "format" field: raised when a field is removed or changes its
// meaning; fields may be added without a change. docs/json-reference.md describes every field.
inline constexpr int kReportFormat = 1;

// The report's content as one JSON object (compact, one line). withOutputFolder adds "output_folder"
// (the command-line tool's --json lines). Names keep their bytes: a path field X whose bytes are not
// UTF-8 is shown with U+FFFD in X and stored exactly, base64-coded, in "X_b64".
std::string ResultJson(const FileResult& result, bool withOutputFolder);

// repair-report.json in the output folder, written under a temporary name and renamed into place, so
// a reader never sees half a report. Returns whether it was written. No candidate takes this name
// (ReservedFileName).
inline constexpr const char* kReportFileName = "repair-report.json";
bool IsReservedFileName(const std::filesystem::path& name);
bool WriteRepairReport(const FileResult& result);

// Size and SHA-256 of a file (lower-case hex), empty digest when it cannot be read or a stop came first.
struct FileDigest
{
    std::uintmax_t bytes = 0;
    std::string sha256;
};
FileDigest DigestFile(const std::filesystem::path& file, std::stop_token stop = {});

// A file's contents as a fingerprint (BLAKE2b-256, lower-case hex) for telling the files of one run apart,
// such as two rebuilds' page images: four times faster than SHA-256 here. Empty when it cannot be read.
std::string FingerprintFile(const std::filesystem::path& file);
