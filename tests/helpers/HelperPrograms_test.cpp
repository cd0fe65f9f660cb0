// sorvane-page-images and sorvane-repaired-copy run as the pipeline runs them, on small PDFs carrying typical damage.
#include <fcntl.h>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "HelperProtocol.h"
#include "HelperTestSupport.h"
#include "PdfFixtures.h"

namespace fs = std::filesystem;

namespace
{

// The result of one helper run: its exit status as a shell would report it, and what it wrote to
// each stream.
struct ProgramRun
{
    int exitStatus = -1;
    std::string output;         // standard output, then standard error
    std::string standardOutput; // alone
    std::string standardError;  // alone
};

// Forks a child that runs the program with argv[0] set to its path and the args after it. Standard
// output goes to logFile and standard error to logFile plus ".err". The parent waits, reads both
// files, then deletes them. If execv fails, the child exits with 127.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& logFile)
{
    // argv is built before the fork, so the child only redirects and execs. The const_cast is
    // there because execv takes char* pointers, and the strings outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0)
    {
        // The files are opened in the child with O_TRUNC, so each run starts from empty logs even
        // if an earlier run left them behind.
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open((logFile.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ProgramRun run;
    // A normal exit gives its code. A death by signal is reported as 128 plus the signal number:
    // SIGSEGV (11) becomes 139. No test expects that, so a crash fails the status checks.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.standardOutput = fixtures::ReadFile(logFile);
    run.standardError = fixtures::ReadFile(logFile.string() + ".err");
    // Both streams are joined, so a check that output is exactly one line also proves the other
    // stream stayed empty.
    run.output = run.standardOutput + run.standardError;
    fs::remove(logFile);
    fs::remove(logFile.string() + ".err");
    return run;
}

// Adds runners for the two helpers to the scratch-folder fixture.
class HelperProgramsTest : public ScratchFolderTest
{
protected:
    ProgramRun RunPageImages(const std::vector<std::string>& args) const
    {
        // The log sits beside the scratch folder and is named after it, so it never shows up in
        // Entries() and no two tests share one.
        return RunProgram(PAGE_IMAGES_PATH, args,
                          m_folder.parent_path() / (m_folder.filename().string() + ".log"));
    }
    ProgramRun RunRepairedCopy(const std::vector<std::string>& args) const
    {
        return RunProgram(REPAIRED_COPY_PATH, args,
                          m_folder.parent_path() / (m_folder.filename().string() + ".log"));
    }
};

// Output without its "page origin K OBJ" lines; `origins` gets their objects, and K must count from 1.
std::string WithoutOriginLines(const std::string& output, std::vector<std::uint32_t>& origins)
{
    // getline drops each newline and the kept lines get one back. For example, "page 1 of 3\npage
    // origin 1 7\n" returns "page 1 of 3\n" and appends 7 to origins.
    std::istringstream lines(output);
    std::string rest;
    for (std::string line; std::getline(lines, line);)
        if (const auto origin = helper_protocol::ParsePageOriginLine(line))
        {
            // The K-th origin line must carry page K, so a skipped, repeated or out-of-order page
            // number fails here.
            EXPECT_EQ(origin->page, static_cast<int>(origins.size()) + 1) << line;
            origins.push_back(origin->object);
        }
        else
            rest += line + "\n";
    return rest;
}

// One kind of damage, and what each helper is expected to make of it.
struct DamageCase
{
    const char* name;
    // A function that builds the input bytes afresh for each run of the case.
    std::string (*make)();
    int pageImages;                  // PNG files sorvane-page-images writes
    int copyPages;                   // pages of sorvane-repaired-copy's copy, read by libqpdf without recovery
    int pagesFound = 3;              // pages sorvane-page-images reports progress for, drawn or not
    std::set<int> damagedPages = {}; // pages drawn although MuPDF reported a fault while drawing them
};

// sorvane-page-images's whole standard output: one progress line per page, after it "damaged page N" when the
// page was drawn with a fault, nothing else.
std::string ProgressLines(int pageCount, const std::set<int>& damagedPages = {})
{
    // Example: pageCount 3 with damagedPages {1} gives "damaged page 1\npage 1 of 3\npage 2 of
    // 3\npage 3 of 3\n".
    std::string lines;
    for (int page = 1; page <= pageCount; ++page)
    {
        // A page's damage line comes before that page's progress line.
        if (damagedPages.contains(page))
            lines += "damaged page " + std::to_string(page) + "\n";
        lines += "page " + std::to_string(page) + " of " + std::to_string(pageCount) + "\n";
    }
    return lines;
}

// Each case starts from the three-page fixture. Cases that leave pagesFound and damagedPages out
// expect three progress lines and no damage lines.
const DamageCase kDamageCases[] = {
    {"intact", [] { return fixtures::ThreePagePdf(); }, 3, 3},
    {"xref_overwritten", [] { return fixtures::WithXrefOverwritten(fixtures::ThreePagePdf()); }, 3, 3},
    {"trailer_cut_off", [] { return fixtures::WithTrailerCutOff(fixtures::ThreePagePdf()); }, 3, 3},
    // The copy stands a blank page in for the lost third one.
    {"third_page_cut_off", [] { return fixtures::WithThirdPageCutOff(fixtures::ThreePagePdf()); }, 2, 3, 2},
    {"object_streams", [] { return fixtures::WithObjectStreams(fixtures::ThreePagePdf()); }, 3, 3},
    // MuPDF keeps nothing of the broken stream: a blank picture, which is no damaged page to report.
    {"first_page_content_data_corrupted",
     [] { return fixtures::WithContentDataCorrupted(fixtures::ThreePagePdf()); }, 3, 3},
    {"first_page_content_garbled",
     [] { return fixtures::WithContentGarbled(fixtures::ThreePagePdf()); },
     3,
     3,
     3,
     {1}},
    {"catalog_and_tree_overwritten",
     [] { return fixtures::WithCatalogAndTreeOverwritten(fixtures::ThreePagePdf()); }, 3, 3},
    {"trailer_cut_off_font_in_broken_object_stream",
     [] {
         return fixtures::WithTrailerCutOff(fixtures::WithFontInBrokenObjectStream(fixtures::ThreePagePdf()));
     },
     3,
     3,
     3,
     {1, 2, 3}}, // the font is lost: a substitute draws the text
    {"object_streams_xref_stream_damaged",
     [] { return fixtures::WithXrefStreamDamaged(fixtures::WithObjectStreams(fixtures::ThreePagePdf())); }, 3,
     3},
};

TEST_F(HelperProgramsTest, RecoverThePagesOfDamagedFiles)
{
    for (const DamageCase& damage : kDamageCases)
    {
        SCOPED_TRACE(damage.name);
        // The bytes are kept so that the input can be compared afterwards, proving neither helper
        // changed it.
        const std::string source = damage.make();
        const fs::path input = Write("input.pdf", source);

        const ProgramRun images = RunPageImages({"quorinposter", input, m_folder / "pages"});
        EXPECT_EQ(images.exitStatus, 0) << images.output;
        std::vector<std::uint32_t> origins;
        EXPECT_EQ(WithoutOriginLines(images.output, origins),
                  ProgressLines(damage.pagesFound, damage.damagedPages));
        // Each PNG written must be matched by exactly one origin line.
        EXPECT_EQ(origins.size(), static_cast<std::size_t>(damage.pageImages));
        std::vector<std::string> expected;
        // Builds page-0001.png and so on. The fixed prefix fits page numbers below 10, and these
        // cases use at most 3.
        for (int page = 1; page <= damage.pageImages; ++page)
            expected.push_back("page-000" + std::to_string(page) + ".png");
        // PageImages returns names in sorted order, so the two vectors line up.
        EXPECT_EQ(PageImages(m_folder / "pages"), expected);

        const ProgramRun copy = RunRepairedCopy({"quorinposter", input, m_folder / "copy.pdf"});
        EXPECT_EQ(copy.exitStatus, 0) << copy.output;
        // Progress, one line per page, is all that goes to standard output; what was mended is one line.
        std::string progress;
        // Unlike sorvane-page-images, the copy's progress carries no damage lines.
        for (int page = 1; page <= damage.copyPages; ++page)
            progress += "page " + std::to_string(page) + " of " + std::to_string(damage.copyPages) + "\n";
        origins.clear();
        EXPECT_EQ(WithoutOriginLines(copy.standardOutput, origins), progress);
        EXPECT_EQ(origins.size(), static_cast<std::size_t>(damage.copyPages));
        // Standard error may be empty. If it is not, it must be one line starting with the mended
        // prefix.
        if (!copy.standardError.empty())
        {
            // rfind with a start position of 0 only matches at the beginning, so this is a prefix
            // test.
            EXPECT_EQ(copy.standardError.rfind("sorvane-repaired-copy: mended: ", 0), 0u) << copy.standardError;
            // The first newline being the last character means exactly one line, ending in a
            // newline.
            EXPECT_EQ(copy.standardError.find('\n'), copy.standardError.size() - 1) << copy.standardError;
        }
        // The copy must open without recovery and hold the expected number of pages.
        EXPECT_EQ(fixtures::StrictPageCount(m_folder / "copy.pdf"), damage.copyPages);

        EXPECT_EQ(fixtures::ReadFile(input), source) << "the input was changed";
        // The logs live outside the folder, so only the input and the two outputs may be present.
        EXPECT_EQ(Entries(), (std::set<std::string>{"input.pdf", "pages", "copy.pdf"}));
        // Both outputs are removed so the next case starts clean. An existing pages folder would
        // make sorvane-page-images refuse the next case.
        fs::remove_all(m_folder / "pages");
        fs::remove(m_folder / "copy.pdf");
    }
}

struct UnreadableCase
{
    const char* name;
    std::string bytes;
};

TEST_F(HelperProgramsTest, UnreadableInputFailsAndLeavesNothing)
{
    const UnreadableCase cases[] = {
        {"garbage", fixtures::Garbage()},
        {"header_only", fixtures::HeaderOnly()},
        {"empty", ""},
    };
    for (const UnreadableCase& unreadable : cases)
    {
        SCOPED_TRACE(unreadable.name);
        const fs::path input = Write("input.pdf", unreadable.bytes);
        // Both programs get the same unreadable input. Each must exit with 1 and write one line
        // naming itself.
        for (const ProgramRun& run : {RunPageImages({"quorinposter", input, m_folder / "pages"}),
                                      RunRepairedCopy({"quorinposter", input, m_folder / "copy.pdf"})})
        {
            EXPECT_EQ(run.exitStatus, 1) << run.output;
            // One line naming the program and the reason.
            EXPECT_EQ(run.output.find("sorvane-"), 0u) << run.output;
            EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
        }
        // A failed run must leave no partial pages folder or copy behind.
        EXPECT_EQ(Entries(), std::set<std::string>{"input.pdf"});
    }
}

TEST_F(HelperProgramsTest, MalformedCommandLineExitsWithUsage)
{
    const fs::path input = Write("input.pdf", fixtures::ThreePagePdf());
    const std::string out = m_folder / "out";
    // These cases give too few words, the first word misspelt or in other case, an extra word, or
    // an empty input or output path. Each one must get exit 2 and a usage line.
    const std::vector<std::string> cases[] = {
        {},
        {"quorinposter"},
        {"quorinposter", input},
        {"quorinposer", input, out},
        {"QUORINPOSTER", input, out},
        {"quorinposter", input, out, "extra"},
        {"quorinposter", "", out},
        {"quorinposter", input, ""},
    };
    for (const auto& args : cases)
    {
        // Prints the argument list so a failure shows which case it was.
        SCOPED_TRACE(testing::PrintToString(args));
        for (const ProgramRun& run : {RunPageImages(args), RunRepairedCopy(args)})
        {
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_EQ(run.output.rfind("usage: sorvane-", 0), 0u) << run.output;
        }
    }
    // No malformed call may create the output.
    EXPECT_EQ(Entries(), std::set<std::string>{"input.pdf"});
}

TEST_F(HelperProgramsTest, RefusesToWriteOverTheInput)
{
    const std::string source = fixtures::ThreePagePdf();
    const fs::path input = Write("input.pdf", source);
    // The hard link is the same file under another name. The test expects the link to be refused
    // just as the path itself is, so comparing path text alone would not pass.
    fs::create_hard_link(input, m_folder / "link.pdf");
    for (const fs::path& output : {input, m_folder / "link.pdf"})
    {
        EXPECT_EQ(RunRepairedCopy({"quorinposter", input, output}).exitStatus, 1);
        // sorvane-page-images must also refuse to write to an existing input file, with exit 1.
        EXPECT_EQ(RunPageImages({"quorinposter", input, output}).exitStatus, 1);
    }
    // Refusing must happen before anything is written, so the input keeps its bytes.
    EXPECT_EQ(fixtures::ReadFile(input), source);
    EXPECT_EQ(Entries(), (std::set<std::string>{"input.pdf", "link.pdf"}));
}

TEST_F(HelperProgramsTest, KeepsAFolderThatIsAlreadyInUse)
{
    const fs::path input = Write("input.pdf", fixtures::ThreePagePdf());
    // A pages folder that already holds a file of the user's must be left exactly as it was.
    fs::create_directory(m_folder / "pages");
    Write("pages/mine.txt", "kept");
    EXPECT_EQ(RunPageImages({"quorinposter", input, m_folder / "pages"}).exitStatus, 1);
    EXPECT_EQ(fixtures::ReadFile(m_folder / "pages/mine.txt"), "kept");
    // The file must still be the only entry: nothing added, nothing removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder / "pages"), fs::directory_iterator()), 1);
    EXPECT_EQ(Entries(), (std::set<std::string>{"input.pdf", "pages"}));
}

TEST_F(HelperProgramsTest, RepairedCopyTellsTheReportThroughWarningLines)
{
    struct WarningCase
    {
        const char* name;
        std::string source;
        int exitStatus;
        const char* warning; // the one "warning: CODE" line expected
        // Whether copy.pdf should exist after the run.
        bool written;
    };
    const WarningCase cases[] = {
        {"pages_from_orphan_content", fixtures::WithPageObjectsCutOff(fixtures::ManualPdfPagesLast()), 0,
         "warning: pages-from-orphan-content\n", true},
        {"encrypted_key_lost",
         fixtures::WithCutBeforeTrailer(
             fixtures::Encrypted(fixtures::ManualPdf(), fixtures::Encryption::Aes128Packed)),
         3, "warning: encrypted-key-lost\n", false},
        {"intact", fixtures::ManualPdf(), 0, "", true},
    };
    for (const WarningCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write("input.pdf", c.source);
        const ProgramRun run = RunRepairedCopy({"quorinposter", input, m_folder / "copy.pdf"});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
        std::string warnings;
        std::istringstream lines(run.standardError);
        // Only lines that ParseWarningLine recognises count, each rebuilt with WarningLine. Other
        // standard-error lines are ignored, and the intact case expects none.
        for (std::string line; std::getline(lines, line);)
            if (const auto code = helper_protocol::ParseWarningLine(line))
                warnings += helper_protocol::WarningLine(*code) + "\n";
        EXPECT_EQ(warnings, c.warning) << run.standardError;
        // The encrypted case must exit with 3 and write no copy.
        EXPECT_EQ(fs::exists(m_folder / "copy.pdf"), c.written);
        fs::remove(m_folder / "copy.pdf");
    }
}

// Each helper names, for every page it writes, the input's page object it shows, as libqpdf numbers
// the objects of the file before the damage; a page made up from orphan content names none.
TEST_F(HelperProgramsTest, NameTheInputPageObjectOfEveryPageWritten)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string numbered;          // the same objects, undamaged
        std::vector<int> imagePages;   // 0-based pages of `numbered` the page images show
        std::vector<int> copyPages;    // and the repaired copy
        std::uint32_t unnamedPage = 0; // a page object no tree names, found by the repair: the last page
    };
    const std::string three = fixtures::ThreePagePdf();
    const std::string orphan = fixtures::ThreePagePdfWithOrphanPage();
    const std::string objectStreams = fixtures::WithObjectStreams(three);
    const Case cases[] = {
        {"intact", three, three, {0, 1, 2}, {0, 1, 2}},
        // The copy's blank stand-in for the lost page names the page it stands for.
        {"third_page_cut_off", fixtures::WithThirdPageCutOff(three), three, {0, 1}, {0, 1, 2}},
        {"object_streams", objectStreams, objectStreams, {0, 1, 2}, {0, 1, 2}},
        {"catalog_and_tree_overwritten",
         fixtures::WithCatalogAndTreeOverwritten(three),
         three,
         {0, 1, 2},
         {0, 1, 2}},
        // MuPDF's repair finds the page no tree names and adds it last.
        {"orphan_page_found", fixtures::WithXrefOverwritten(orphan), orphan, {0, 1, 2, 3}, {0, 1, 2, 3}, 10},
        {"pages_from_orphan_content",
         fixtures::WithPageObjectsCutOff(fixtures::ManualPdfPagesLast()),
         fixtures::ManualPdfPagesLast(),
         {},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Object numbers come from the undamaged file. A page found only by repair is appended
        // last, because that is where the repair puts it.
        std::vector<std::uint32_t> numbers = fixtures::PageObjectNumbers(c.numbered);
        if (c.unnamedPage != 0)
            numbers.push_back(c.unnamedPage);
        // Maps 0-based page indices to object numbers. at() throws on an index past the list,
        // which fails the test.
        const auto expected = [&numbers](const std::vector<int>& pages)
        {
            std::vector<std::uint32_t> objects;
            for (const int page : pages)
                objects.push_back(numbers.at(static_cast<std::size_t>(page)));
            return objects;
        };
        const fs::path input = Write("input.pdf", c.input);
        const ProgramRun images = RunPageImages({"quorinposter", input, m_folder / "pages"});
        std::vector<std::uint32_t> imageOrigins;
        WithoutOriginLines(images.standardOutput, imageOrigins);
        // An empty imagePages leaves sorvane-page-images unchecked, and only the copy is checked.
        if (!c.imagePages.empty())
        {
            EXPECT_EQ(images.exitStatus, 0) << images.output;
            EXPECT_EQ(imageOrigins, expected(c.imagePages));
            EXPECT_EQ(PageImages(m_folder / "pages").size(), imageOrigins.size());
        }
        const ProgramRun copy = RunRepairedCopy({"quorinposter", input, m_folder / "copy.pdf"});
        EXPECT_EQ(copy.exitStatus, 0) << copy.output;
        std::vector<std::uint32_t> copyOrigins;
        WithoutOriginLines(copy.standardOutput, copyOrigins);
        // For pages_from_orphan_content, the copy must carry no origin lines at all.
        EXPECT_EQ(copyOrigins, expected(c.copyPages));
        fs::remove_all(m_folder / "pages");
        fs::remove(m_folder / "copy.pdf");
    }
}

TEST_F(HelperProgramsTest, AssemblesPagesOfOtherFiles)
{
    const fs::path small = Write("small.pdf", fixtures::ThreePagePdf());
    const fs::path manual = Write("manual.pdf", fixtures::ManualPdf());
    const std::string best = m_folder / "best.pdf";
    // --assemble takes the output path, then pairs of a file and a 1-based page: page 3 of small
    // and page 1 of manual make 2 pages. A successful assembly prints nothing.
    const ProgramRun run = RunRepairedCopy({"--assemble", best, small, "3", manual, "1"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(fixtures::StrictPageCount(best), 2);
    fs::remove(best);

    // Page 4 of a three-page file fails with one line, and best.pdf is not left behind.
    const ProgramRun missingPage = RunRepairedCopy({"--assemble", best, small, "4"});
    EXPECT_EQ(missingPage.exitStatus, 1);
    EXPECT_EQ(missingPage.output.find("sorvane-repaired-copy: "), 0u) << missingPage.output;
    EXPECT_EQ(missingPage.output.find('\n'), missingPage.output.size() - 1) << missingPage.output;
    // Writing the assembly over one of its own sources is refused.
    const ProgramRun overSource = RunRepairedCopy({"--assemble", small, small, "1"});
    EXPECT_EQ(overSource.exitStatus, 1);
    // A file with no page after it is a usage error, exit 2.
    const ProgramRun usage = RunRepairedCopy({"--assemble", best, small});
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_EQ(usage.output.rfind("usage: sorvane-repaired-copy --assemble", 0), 0u) << usage.output;
    EXPECT_EQ(Entries(), (std::set<std::string>{"small.pdf", "manual.pdf"}));
    // The refused overwrite left the source's bytes unchanged.
    EXPECT_EQ(fixtures::ReadFile(small), fixtures::ThreePagePdf());
}

TEST_F(HelperProgramsTest, OutputInAMissingFolderFails)
{
    const fs::path input = Write("input.pdf", fixtures::ThreePagePdf());
    // The missing parent folder must not be created by either helper.
    EXPECT_EQ(RunPageImages({"quorinposter", input, m_folder / "missing" / "pages"}).exitStatus, 1);
    EXPECT_EQ(RunRepairedCopy({"quorinposter", input, m_folder / "missing" / "copy.pdf"}).exitStatus, 1);
    EXPECT_EQ(Entries(), std::set<std::string>{"input.pdf"});
}

} // namespace
