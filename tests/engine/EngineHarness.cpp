/*
 * Runs the engine on real files in a private temporary folder and records what it showed, so tests
 * can compare outcomes and bytes. Each CEngineHarness makes its own folder and removes it when
 * destroyed; Run writes the fixture as source.pdf, clears target.pdf, calls RunPaths and reads the
 * target back. RunPaths gives one CRecordingCells to the rebuilder as both status and progress
 * cell, and shares one std::stop_source among those cells, the stop-check callback and the
 * before-start flag, any of which can end the run. The Qpdf helpers read the output in memory with
 * libqpdf's recovery off, as a second reader.
 */
#include "EngineHarness.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace
{
// Keeps only the low byte of each wide character; the step texts are plain ASCII, so they come out
// unchanged and compare with narrow strings.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}
} // namespace

void CRecordingCells::SetTextColour(CRgb colour)
{
    Record("colour " + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," +
           std::to_string(colour.b));
}

void CRecordingCells::SetText(const std::wstring& text)
{
    Record("text " + Narrow(text));
}

void CRecordingCells::SetValue(int value)
{
    Record("value " + std::to_string(value));
}

void CRecordingCells::Record(std::string event)
{
    // rfind(prefix, 0) == 0 is a starts-with test, and an empty prefix would match every event,
    // hence the emptiness check; later matching events ask again, which a stopped std::stop_source
    // ignores.
    if (stop != nullptr && !stopAtEvent.empty() && event.rfind(stopAtEvent, 0) == 0)
        stop->request_stop();
    events.push_back(std::move(event));
}

std::vector<std::string> CRecordingCells::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& event : events)
    {
        if (event.rfind("text ", 0) == 0)
            texts.push_back(event.substr(5));
    }
    return texts;
}

CEngineHarness::CEngineHarness()
{
    // The process id keeps the folders of test processes running side by side apart, and the
    // shared atomic counter keeps the harnesses of one process apart, even across threads.
    static std::atomic<int> counter{0};
    m_folder = std::filesystem::temp_directory_path() /
               ("sorvane-engine-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_folder);
}

CEngineHarness::~CEngineHarness()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::filesystem::path CEngineHarness::WriteSource(const std::string& bytes, const std::string& name)
{
    const auto path = m_folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

CRunResult CEngineHarness::Run(const std::string& source, const CStopAt& stopAt, std::uint64_t offsetLimit)
{
    const auto sourcePath = WriteSource(source);
    const auto targetPath = m_folder / "target.pdf";
    // Without this, a target left by an earlier Run on the same harness would make targetExists
    // and output describe that run; remove does nothing when the file is absent.
    std::filesystem::remove(targetPath);
    CRunResult result = RunPaths(sourcePath, targetPath, stopAt, offsetLimit);
    if (result.targetExists)
        result.output = ReadAll(targetPath);
    return result;
}

CRunResult CEngineHarness::RunPaths(const std::filesystem::path& source, const std::filesystem::path& target,
                                    const CStopAt& stopAt, std::uint64_t offsetLimit)
{
    std::stop_source stop;
    CRecordingCells cells;
    cells.stopAtEvent = stopAt.event;
    cells.stop = &stop;
    if (stopAt.beforeStart)
        stop.request_stop();
    CRunResult result;
    {
        // The rebuilder lives in this block so that it is destroyed before the target is checked,
        // and whatever its destruction does to the files is already done.
        CPdfRebuilder rebuilder;
        rebuilder.m_stop = stop.get_token();
        // Counts every stop check from 1 and asks for the stop at the check whose count equals
        // stopAt.check, so AtCheck(4) stops the run at its fourth check and a check of 0 never
        // stops it.
        rebuilder.m_onStopCheck = [&]
        {
            if (++result.checks == stopAt.check)
                stop.request_stop();
        };
        if (offsetLimit != 0)
            rebuilder.m_offsetLimit = offsetLimit;
        result.ok = rebuilder.RepairFile(source, target, &cells, &cells, result.message);
    }
    result.targetExists = std::filesystem::exists(target);
    result.events = cells.events;
    return result;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int QpdfPageCount(const std::string& pdf)
{
    try
    {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.setAttemptRecovery(false);
        qpdf.processMemoryFile("repaired", pdf.data(), pdf.size());
        const auto pages = QPDFPageDocumentHelper(qpdf).getAllPages().size();
        // Writing touches every object through the cross-reference table.
        QPDFWriter writer(qpdf);
        writer.setOutputMemory();
        writer.write();
        // A warning, even one raised only while writing, counts as unreadable, so -1 stands both
        // for a thrown error and for a file that libqpdf reads only with warnings.
        return qpdf.anyWarnings() ? -1 : static_cast<int>(pages);
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

std::vector<std::string> QpdfPageAttributes(const std::string& pdf)
{
    std::vector<std::string> pages;
    try
    {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.setAttemptRecovery(false);
        qpdf.processMemoryFile("repaired", pdf.data(), pdf.size());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages())
        {
            const auto shown = [&page](const char* key)
            {
                QPDFObjectHandle value = page.getAttribute(key, false);
                return value.isNull() ? std::string("-") : value.unparseResolved();
            };
            QPDFObjectHandle font = page.getAttribute("/Resources", false);
            // Follows /Font, /F1 and /BaseFont only from a /Resources dictionary; when the page
            // has no /Resources the handle stays null and is shown as "-".
            font = font.isDictionary() ? font.getKey("/Font").getKey("/F1").getKey("/BaseFont") : font;
            pages.push_back((font.isName() ? font.getName() : "-") + " " + shown("/MediaBox") + " " +
                            shown("/Rotate") + " " + shown("/CropBox"));
        }
    }
    catch (const std::exception&)
    {
        pages.clear();
    }
    return pages;
}

std::string QpdfInfoTitle(const std::string& pdf)
{
    try
    {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.setAttemptRecovery(false);
        qpdf.processMemoryFile("repaired", pdf.data(), pdf.size());
        QPDFObjectHandle title = qpdf.getTrailer().getKey("/Info").getKey("/Title");
        return title.isString() ? title.getUTF8Value() : std::string();
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::string MakePdf(const std::vector<std::string>& objects, const std::string& header)
{
    std::string pdf = header + "\n";
    for (const auto& object : objects)
        pdf += object + "\n";
    return pdf + "trailer\n<< /Size 9 >>\n%%EOF\n";
}
