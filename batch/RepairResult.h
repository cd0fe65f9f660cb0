#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
};

const char* RouteName(CandidateRoute route); // "engine", "image", "repaired", "image2", "repaired2"
bool IsImageRoute(CandidateRoute route);

// What the inspector reports about one candidate.
struct CandidateMeasures
{
    int pages = 0;
    int cleanPages = 0; // load, run their content to the end without complaint, and draw something
    std::int64_t textChars = 0;
    bool imageOnly = false;
    bool opensWithoutRecovery = false;
    int warnings = 0;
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
    // Its own file is then not kept, and it is never recommended.
    std::wstring sameAs;
};

enum class FileVerdict
{
    Repaired, // the recommended candidate has every page readable, and as many pages as any candidate
    Partial,  // some pages are readable: the recommended candidate is worth opening, but pages are missing
    Failed,   // no candidate has a readable page
    Stopped,    // the run was stopped before this file's candidates could be judged
    NotStarted, // the run ended before this file, or the row had no source path
};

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
    FileVerdict verdict = FileVerdict::NotStarted;
    std::wstring messageKey;           // the status text's key in the text table ("Done", "Fail", ...)
    std::vector<std::string> warnings; // what went wrong on the way: a helper's last words, caps hit
    std::filesystem::path thumbnail;   // a picture of the recommended candidate's first page, or empty

    const Candidate* Recommended() const { return recommended ? &candidates[*recommended] : nullptr; }
};

// Strict weak order of the candidates, best first: more clean pages, more text, opens without
// recovery, fewer warnings; on equal measures a text candidate before an image rebuild, and the
// engine's output before the rest. Measured candidates come before unreadable and unmeasured ones.
bool RanksBefore(const Candidate& a, const Candidate& b);

// The best candidate that may be recommended: measured, not a duplicate, and an image rebuild only
// when it has more clean pages than every text candidate. None when nothing was measured.
std::optional<std::size_t> ChooseRecommended(const std::vector<Candidate>& candidates);

// Fills recommended, verdict and messageKey from the candidates. When the inspector was not
// installed (measured false) the engine's own result decides, as before candidates were judged, and
// its output is the one to open. stopped: the run was stopped before the candidates were judged.
void DecideVerdict(FileResult& result, bool stopped);

// One line per candidate, each translated: "NAME: 3 clean of 4 pages, 1200 characters of text",
// "(recommended)" after the recommended one, "same as NAME" for duplicates; then the engine's message
// and the warnings.
std::wstring ResultToolTip(const FileResult& result);

// The completion notice's text for a whole run, translated.
std::wstring CompletionText(int repairedCount, int fileCount);

// The report's content as one JSON object (compact, one line). withOutputFolder adds "output_folder"
// (the command-line tool's --json lines).
std::string ResultJson(const FileResult& result, bool withOutputFolder);

// repair-report.json in the output folder, written under a temporary name and renamed into place, so
// a reader never sees half a report. Returns whether it was written.
inline constexpr const char* kReportFileName = "repair-report.json";
bool WriteRepairReport(const FileResult& result);

// Size and SHA-256 of a file (lower-case hex), empty digest when it cannot be read.
struct FileDigest
{
    std::uintmax_t bytes = 0;
    std::string sha256;
};
FileDigest DigestFile(const std::filesystem::path& file);

// A file's contents as a fingerprint (BLAKE2b-256, lower-case hex) for telling the files of one run apart,
// such as two rebuilds' page images: four times faster than SHA-256 here. Empty when it cannot be read.
std::string FingerprintFile(const std::filesystem::path& file);
