#pragma once
#include "PdfRebuilder.h"

#include <filesystem>
#include <string>
#include <vector>

// Runs the engine on fixtures held in memory and records what it shows, so tests can compare bytes and
// check the result with an independent reader.

// Everything the engine did to the cells, in order ("colour 0,0,255", "text Opening File..", "value 5").
class CRecordingCells : public IStatusCell, public IProgressCell
{
public:
    void SetTextColour(CRgb colour) override;
    void SetText(const std::wstring& text) override;
    void SetValue(int value) override;
    std::vector<std::string> events;
    std::vector<std::string> Texts() const;
};

// Answers "stop" from the given call on (1 = the first call); like the view's flag, it stays set.
struct CStopAfter
{
    int stopAtCall = 0; // 0: never
    int calls = 0;
    static bool Poll(void* data, int reserved);
};

struct CRunResult
{
    bool ok = false;
    std::wstring message;
    bool targetExists = false;
    std::string output;
    std::vector<std::string> events;
    int polls = 0;
};

class CEngineHarness
{
public:
    CEngineHarness();
    ~CEngineHarness();
    std::filesystem::path Folder() const { return m_folder; }
    std::filesystem::path WriteSource(const std::string& bytes, const std::string& name = "source.pdf");
    CRunResult Run(const std::string& source, int stopAtCall = 0, std::uint64_t offsetLimit = 0);
    CRunResult RunPaths(const std::wstring& source, const std::wstring& target, int stopAtCall = 0,
                        std::uint64_t offsetLimit = 0);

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
