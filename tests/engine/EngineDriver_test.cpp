// The engine driver: what a run shows, what it leaves on disk in every way it can end, and how stops
// and file errors leave it.
#include "EngineHarness.h"
#include "SettingsStore.h"
#include "TextTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const std::string kPage3 = "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj";
const std::string kPage4 = "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj";
const std::string kOldRoot = "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj";
const std::string kCatalog = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj";
const std::string kTwoPages = MakePdf({kCatalog, kOldRoot, kPage3, kPage4});
const std::string kNoPages = MakePdf({"5 0 obj\n<< /Producer (nothing here) >>\nendobj"});

TEST(EngineDriver, FullRunShowsBlueThenStepTextsAndSucceeds)
{
    CEngineHarness harness;
    const CRunResult run = harness.Run(kTwoPages);
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.message.empty());
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.front(), "colour 0,0,255");
    const std::vector<std::string> expected = {"Opening File..", "Opening File done..", "Step 1 of 5",
                                               "Step 2 of 5",    "Step 3 of 5",         "Step 4 of 5"};
    CRecordingCells cells;
    cells.events = run.events;
    EXPECT_EQ(cells.Texts(), expected);
    EXPECT_EQ(QpdfPageCount(run.output), 2);
}

// The run goes on beside the window, whose language may change meanwhile: the cell gets the key and
// whoever shows it translates.
TEST(EngineDriver, StepTextsReachTheCellAsEnglishKeysWhateverTheLanguage)
{
    ProcessTextTable().m_englishTexts = EnglishTextList();
    ProcessTextTable().LoadLanguageTexts(L"German");
    const std::wstring translated = TranslateText(L"Step 1 of 5");
    CEngineHarness harness;
    const CRunResult run = harness.Run(kTwoPages);
    ProcessTextTable().m_englishTexts.clear();
    ProcessTextTable().m_languageTexts.clear();
    ASSERT_EQ(translated, L"Schritt 1 von 5");
    CRecordingCells cells;
    cells.events = run.events;
    const std::vector<std::string> expected = {"Opening File..", "Opening File done..", "Step 1 of 5",
                                               "Step 2 of 5",    "Step 3 of 5",         "Step 4 of 5"};
    EXPECT_EQ(cells.Texts(), expected);
}

TEST(EngineDriver, PercentagesChangeWithinAPhaseAndStayInRange)
{
    CEngineHarness harness;
    const CRunResult run = harness.Run(kTwoPages);
    std::string previous;
    for (const auto& event : run.events)
    {
        if (event.rfind("value ", 0) != 0)
        {
            previous.clear();
            continue;
        }
        EXPECT_NE(event, previous);
        const int value = std::stoi(event.substr(6));
        EXPECT_GT(value, 0);
        EXPECT_LT(value, 100);
        previous = event;
    }
}

TEST(EngineDriver, ScanChecksForAStopEveryFewThousandBytes)
{
    // A stop must be seen soon during a long scan, without a check for every byte.
    const std::string source = MakePdf({kPage3, "5 0 obj\n(" + std::string(300000, 'x') + ")\nendobj"});
    CEngineHarness harness;
    const CRunResult run = harness.Run(source);
    EXPECT_GE(run.checks, static_cast<int>(source.size() / 4096));
    EXPECT_LT(run.checks, static_cast<int>(source.size() / 1000));
}

TEST(EngineDriver, StopBeforeStartTouchesNothing)
{
    CEngineHarness harness;
    const CRunResult run = harness.Run(kTwoPages, CStopAt::BeforeStart());
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.message.empty());
    EXPECT_TRUE(run.events.empty());
    EXPECT_FALSE(run.targetExists);
    EXPECT_EQ(run.checks, 1);
}

TEST(EngineDriver, UnopenableSourceCreatesNoTarget)
{
    CEngineHarness harness;
    const auto target = harness.Folder() / "target.pdf";
    for (const auto& source : {harness.Folder() / "missing.pdf", harness.Folder()})
    {
        const CRunResult run = harness.RunPaths(source, target);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.message, L"Unable to open source file");
        EXPECT_FALSE(run.targetExists);
    }
}

// A FIFO with no writer, a device and a folder are no source files: each is refused at once. The run
// goes on a thread so that an engine that waits for a writer fails here instead of hanging the suite.
TEST(EngineDriver, SourceThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    CEngineHarness harness;
    const auto fifo = harness.Folder() / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto target = harness.Folder() / "target.pdf";
    for (const std::filesystem::path& source : {fifo, std::filesystem::path("/dev/null"), harness.Folder()})
    {
        SCOPED_TRACE(source.string());
        auto pending = std::async(std::launch::async, [&] { return harness.RunPaths(source, target); });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            // Release the engine's blocked open so that the test can end.
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << "the engine waited for a writer";
        }
        const CRunResult run = pending.get();
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.message, L"Unable to open source file");
        EXPECT_FALSE(run.targetExists);
    }
}

struct TargetCase
{
    const char* name;
    std::size_t pathLength; // 0: the source itself
    const wchar_t* message;
};
const TargetCase kTargetCases[] = {
    {"short path in a missing folder", 60, L"Unable to create target file"},
    {"255 characters in a missing folder", 255, L"Unable to create target file"},
    {"256 characters in a missing folder", 256, L"Unable to create target file : Long file name"},
    {"300 characters in a missing folder", 300, L"Unable to create target file : Long file name"},
    {"the source itself", 0, L"Unable to create target file"},
};

TEST(EngineDriver, UncreatableTargetGivesItsTextAndKeepsTheSource)
{
    for (const auto& row : kTargetCases)
    {
        SCOPED_TRACE(row.name);
        CEngineHarness harness;
        const auto source = harness.WriteSource(kTwoPages);
        std::string target = source.native();
        if (row.pathLength != 0)
        {
            target = (harness.Folder() / "missing").native() + "/";
            target += std::string(row.pathLength - target.size() - 4, 'x') + ".pdf";
            ASSERT_EQ(target.size(), row.pathLength);
        }
        const CRunResult run = harness.RunPaths(source, target);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.message, row.message);
        EXPECT_EQ(ReadAll(source), kTwoPages);
    }
}

struct EmptyCase
{
    const char* name;
    std::string source;
};

TEST(EngineDriver, SourceWithoutPagesEndsAsNoDataFoundAndLeavesNoTarget)
{
    const EmptyCase cases[] = {
        {"zero bytes", ""},
        {"objects but no page", kNoPages},
        {"only a node of the page tree",
         MakePdf({"6 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [] >>\nendobj"})},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        CEngineHarness harness;
        const CRunResult run = harness.Run(row.source);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.message, L"No data found");
        EXPECT_FALSE(run.targetExists);
    }
}

// Stop checks of a run on kTwoPages: 1 before start, 2 after the header, 3 in the scan (which copies
// the objects as it passes them), 4 after it, 5 for the one page-tree node, 6 after the node pass. Nothing
// is shown between the scan's copy and the check after it, so that stop is asked at the check.
struct StopCase
{
    const char* name;
    CStopAt stopAt;
    const char* lastText;
    std::size_t copiedObjects; // objects in the target after the header
};
const StopCase kStopCases[] = {
    {"after the header", CStopAt::AtEvent("text Opening File done.."), "Opening File done..", 0},
    {"as the scan starts", CStopAt::AtEvent("text Step 1 of 5"), "Step 1 of 5", 0},
    {"after the scan", CStopAt::AtCheck(4), "Step 1 of 5", 2},
    {"as the node pass starts", CStopAt::AtEvent("text Step 2 of 5"), "Step 2 of 5", 2},
};

TEST(EngineDriver, StopBetweenStepsKeepsWhatWasWritten)
{
    for (const auto& row : kStopCases)
    {
        SCOPED_TRACE(row.name);
        CEngineHarness harness;
        const CRunResult run = harness.Run(kTwoPages, row.stopAt);
        EXPECT_FALSE(run.ok);
        EXPECT_TRUE(run.message.empty());
        ASSERT_TRUE(run.targetExists);
        CRecordingCells cells;
        cells.events = run.events;
        EXPECT_EQ(cells.Texts().back(), row.lastText);
        std::string expected = "%PDF-1.4\n";
        if (row.copiedObjects == 2)
            expected += kPage3 + "\n" + kPage4 + "\n";
        EXPECT_EQ(run.output, expected);
    }
}

TEST(EngineDriver, StopDuringThePageTreeSkipsRootCatalogAndTableButWritesTheTrailer)
{
    CEngineHarness harness;
    const CRunResult run = harness.Run(kTwoPages, CStopAt::AtEvent("text Step 3 of 5"));
    EXPECT_FALSE(run.ok);
    const std::string expected =
        "%PDF-1.4\n" + kPage3 + "\n" + kPage4 + "\n" +
        "trailer\r\n<<\r\n/Size 0\r\n/Root 6 0 R \r\n>>\r\nstartxref\r\n0\r\n%%EOF\n";
    EXPECT_EQ(run.output, expected);
}

TEST(EngineDriver, StopAfterEverythingWasWrittenKeepsTheCompleteTarget)
{
    CEngineHarness harness;
    const CRunResult full = harness.Run(kTwoPages);
    ASSERT_TRUE(full.ok);
    const CRunResult stopped = harness.Run(kTwoPages, CStopAt::AtCheck(full.checks)); // the last check
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.message.empty());
    EXPECT_EQ(stopped.output, full.output);
}

// Lets the files of this process grow to a few bytes only, for the length of one test.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~CFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

struct WriteErrorCase
{
    const char* name;
    std::string source;
    rlim_t limit;
    bool throws;
};

TEST(EngineDriver, WriteErrorsLeaveAsFileErrorExceptInThePageTree)
{
    const std::string onlyNode = MakePdf({"6 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [] >>\nendobj"});
    const WriteErrorCase cases[] = {
        // The header and copied objects go out at the end of the object pass.
        {"while copying objects", kTwoPages, 5, true},
        // Only the page-tree step writes beyond the header; with no pages the outcome is still decided.
        {"while writing the page tree", onlyNode, 9, false},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        CEngineHarness harness;
        const auto source = harness.WriteSource(row.source);
        const auto target = harness.Folder() / "target.pdf";
        CRunResult run;
        bool threw = false;
        {
            CFileSizeLimit limit(row.limit);
            try
            {
                run = harness.RunPaths(source, target);
            }
            catch (const CFileError&)
            {
                threw = true;
            }
        }
        EXPECT_EQ(threw, row.throws);
        if (!row.throws)
        {
            EXPECT_EQ(run.message, L"No data found");
            EXPECT_FALSE(run.targetExists);
        }
    }
}

TEST(EngineDriver, TargetBeyondTenDigitOffsetsIsRefusedAndRemoved)
{
    CEngineHarness harness;
    const CRunResult run = harness.Run(kTwoPages, {}, 60); // the page-tree nodes start at offset 103
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, L"Target file too large");
    EXPECT_FALSE(run.targetExists);
}
} // namespace
