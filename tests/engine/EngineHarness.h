#pragma once
#include "PdfRebuilder.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

// Runs the engine on fixtures held in memory and records what it shows, so tests can compare bytes and
// check the result with an independent reader.

// Everything the engine did to the cells, in order ("colour 0,0,255", "text Opening File..", "value 5").
// When stopAtEvent is set, the first event that starts with it asks stop for a stop.
class CRecordingCells : public IStatusCell, public IProgressCell
{
public:
    void SetTextColour(CRgb colour) override;
    void SetText(const std::wstring& text) override;
    void SetValue(int value) override;
    std::vector<std::string> events;
    std::vector<std::string> Texts() const;

    std::string stopAtEvent;
    std::stop_source* stop = nullptr;

private:
    void Record(std::string event);
};

// When a run is asked to stop. A stop at an event follows what a person sees (a step text, a
// percentage); a stop at a check pins a point that shows nothing, such as the very end of the run.
struct CStopAt
{
    bool beforeStart = false;
    std::string event; // the first event that starts with this text ("text Step 3 of 5", "value ")
    int check = 0;     // the engine's n-th stop check (1 = the first); 0: none

    static CStopAt BeforeStart() { return {true, {}, 0}; }
    static CStopAt AtEvent(std::string event) { return {false, std::move(event), 0}; }
    static CStopAt AtCheck(int check) { return {false, {}, check}; }
};

struct CRunResult
{
    bool ok = false;
    std::wstring message;
    bool targetExists = false;
    std::string output;
    std::vector<std::string> events;
    int checks = 0; // stop checks the engine made
};

class CEngineHarness
{
public:
    CEngineHarness();
    ~CEngineHarness();
    std::filesystem::path Folder() const { return m_folder; }
    std::filesystem::path WriteSource(const std::string& bytes, const std::string& name = "source.pdf");
    CRunResult Run(const std::string& source, const CStopAt& stopAt = {}, std::uint64_t offsetLimit = 0);
    CRunResult RunPaths(const std::filesystem::path& source, const std::filesystem::path& target,
                        const CStopAt& stopAt = {}, std::uint64_t offsetLimit = 0);

private:
    std::filesystem::path m_folder;
};

std::string ReadAll(const std::filesystem::path& path);

// Page count as libqpdf sees the file with its recovery off, or -1 when it cannot read the file, a page
// or any object without a warning.
int QpdfPageCount(const std::string& pdf);

// For each page as libqpdf reads it (recovery off), what it inherits or holds, as
// "<BaseFont of font F1> <MediaBox> <Rotate> <CropBox>" with "-" for what it lacks; empty when the file
// cannot be read.
std::vector<std::string> QpdfPageAttributes(const std::string& pdf);

// The /Title of the trailer's /Info as libqpdf reads it (recovery off); empty when there is none.
std::string QpdfInfoTitle(const std::string& pdf);

// A small PDF: header line, the objects in order (each followed by a line feed), and an old trailer that
// the engine ignores.
std::string MakePdf(const std::vector<std::string>& objects, const std::string& header = "%PDF-1.4");
