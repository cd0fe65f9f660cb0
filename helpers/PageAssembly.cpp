#include "PageAssembly.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "HelperCommandLine.h"
#include "StagedFile.h"

namespace fs = std::filesystem;

namespace
{

// A source file read once, however many of its pages are taken; it stays open until the output is
// written, since libqpdf copies stream data from it then.
struct OpenSource
{
    std::unique_ptr<QPDF> pdf;
    std::vector<QPDFPageObjectHelper> pages;
};

std::string ReadSource(const fs::path& path, OpenSource& source)
{
    try
    {
        source.pdf = std::make_unique<QPDF>();
        source.pdf->setSuppressWarnings(true);
        source.pdf->setAttemptRecovery(true);
        source.pdf->processFile(path.c_str());
        // A page keeps what it inherits from its tree when it leaves the tree.
        source.pdf->pushInheritedAttributesToPage();
        source.pages = QPDFPageDocumentHelper(*source.pdf).getAllPages();
        return {};
    }
    catch (const std::exception& error)
    {
        source.pdf.reset();
        return std::string("cannot read ") + path.string() + ": " + error.what();
    }
}

} // namespace

bool ParseAssembleCommandLine(std::span<const std::string_view> args, AssemblyJob& job)
{
    if (args.size() < 4 || args[0] != helper_protocol::kAssembleOption || args[1].empty() ||
        args.size() % 2 != 0)
        return false;
    job.output = fs::path(args[1]);
    job.pages.clear();
    for (std::size_t at = 2; at + 1 < args.size(); at += 2)
    {
        const std::string_view file = args[at];
        const std::string_view number = args[at + 1];
        int page = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), page);
        if (file.empty() || number.empty() || error != std::errc() || end != number.data() + number.size() ||
            page < 1)
            return false;
        job.pages.push_back({fs::path(file), page});
    }
    return true;
}

std::string CheckAssemblyPaths(const AssemblyJob& job)
{
    std::set<fs::path> checked;
    for (const PageSource& source : job.pages)
    {
        if (!checked.insert(source.file).second)
            continue;
        // The output must never replace one of the files it is made from.
        const std::string reason = CheckHelperPaths({source.file, job.output});
        if (!reason.empty())
            return reason;
    }
    return {};
}

HelperOutcome AssemblePages(const AssemblyJob& job)
{
    std::map<fs::path, OpenSource> sources;
    QPDF assembled;
    try
    {
        assembled.emptyPDF();
        QPDFPageDocumentHelper pages(assembled);
        std::set<std::pair<fs::path, int>> taken;
        for (const PageSource& wanted : job.pages)
        {
            OpenSource& source = sources[wanted.file];
            if (source.pdf == nullptr)
                if (std::string failure = ReadSource(wanted.file, source); !failure.empty())
                    return {false, std::move(failure)};
            if (wanted.page > static_cast<int>(source.pages.size()))
                return {false, wanted.file.string() + " has no page " + std::to_string(wanted.page)};
            QPDFObjectHandle page =
                assembled.copyForeignObject(source.pages[wanted.page - 1].getObjectHandle());
            // The same page twice needs an object of its own: a page tree names each page once.
            if (!taken.insert({wanted.file, wanted.page}).second)
                page = assembled.makeIndirectObject(page.shallowCopy());
            pages.addPage(QPDFPageObjectHelper(page), false);
        }
    }
    catch (const std::exception& error)
    {
        return {false, std::string("cannot copy the pages: ") + error.what()};
    }

    StagedFile staged(job.output, Durability::LostOnCrash);
    if (!staged.IsReady())
        return {false, staged.Reason()};
    try
    {
        QPDFWriter writer(assembled, staged.Path().c_str());
        // Pages of an encrypted file stay under its passwords and restrictions: the first encrypted
        // source lends them (all candidates of one source share them). libqpdf cannot derive an
        // encrypted file's /ID from its content, so only a plain one comes out byte for byte the same.
        const auto encrypted = std::find_if(sources.begin(), sources.end(),
                                            [](const auto& source) { return source.second.pdf->isEncrypted(); });
        if (encrypted != sources.end())
            writer.copyEncryptionParameters(*encrypted->second.pdf);
        else
            writer.setDeterministicID(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    }
    catch (const std::exception& error)
    {
        return {false, std::string("cannot write the assembled file: ") + error.what()};
    }
    if (!staged.Commit())
        return {false, staged.Reason()};
    return {true, {}};
}

int RunAssembleMain(int argc, char** argv, std::string_view programName)
{
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    AssemblyJob job;
    if (!ParseAssembleCommandLine(args, job))
    {
        std::cerr << "usage: " << programName << ' ' << helper_protocol::kAssembleOption
                  << " OUTPUT FILE PAGE [FILE PAGE]...\n";
        return kExitUsage;
    }
    HelperReport report{{false, CheckAssemblyPaths(job)}, {}};
    if (report.outcome.reason.empty())
    {
        StagedFile::BeginRun();
        const RunDeadline deadline(programName, kHelperTimeLimit,
                                   [] { StagedFile::AbandonAllAndExit(kExitFailed); });
        report.outcome = AssemblePages(job);
    }
    return ReportOutcome(programName, report);
}
