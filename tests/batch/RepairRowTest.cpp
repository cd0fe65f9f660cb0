/*
 * Tests RepairRow on one table row. It runs the engine into a numbered output folder, runs the
 * helper scripts on copies in a workspace, then runs the image writer and fills the row's cells
 * and link. The fixture builds a temporary layout and installs shell helpers that log their name
 * and arguments before running their body. The engine and image writer are either fakes
 * (FakeEngine, CRecordingWriter) or the real RunRebuilder and RunImageWriter. Each test reads back
 * the row's cells, the output folder, the log and the workspace. Stops arrive through the fake
 * host's stop source or its stopWhen check.
 */
#include "BatchFixtures.h"
#include "PdfFixtures.h"
#include "RepairPipeline.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

#include <QImage>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// Stands in for the engine: reports a step like the real one, writes `bytes` to the target (nothing
// when empty), then returns `result` with `message`, or throws.
RepairEngineFunction FakeEngine(bool result, std::wstring message, std::string bytes, bool throws = false)
{
    // Captured by value, so the function outlives the call that built it. The step text and
    // progress make the row's history begin as with the real engine.
    return [=](const fs::path&, const fs::path& target, IStatusCell* status, IProgressCell* progress,
               std::wstring& out, std::stop_token)
    {
        status->SetText(L"Step 1 of 5 ");
        progress->SetValue(100);
        // Writing before the throw check means a throwing engine still leaves a half-written
        // target behind.
        if (!bytes.empty())
            WriteFile(target, bytes);
        if (throws)
            throw std::runtime_error("read error");
        out = message;
        return result;
    };
}

// Records the page list of every call. Function captures this, so the writer must outlive any
// setup that holds the function.
struct CRecordingWriter
{
    std::vector<std::vector<fs::path>> calls;
    // Adding the call count to each output keeps two image rebuilds from being identical, so
    // neither is dropped as a duplicate.
    bool distinct = false; // each output differs from the others
    ImagePdfWriterFunction Function()
    {
        return [this](const std::vector<fs::path>& files, const fs::path& output,
                      const std::function<void(int, int)>&, std::stop_token)
        {
            calls.push_back(files);
            WriteFile(output,
                      "%PDF-1.2 from images" + (distinct ? std::to_string(calls.size()) : std::string()));
            return 1;
        };
    }
};

// A target folder, a source file, a program folder for helper scripts, a workspace and a log that the
// helper scripts append their arguments to.
class RepairRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host's target folder is where RepairRow makes each source's output folder.
        m_host.m_targetFolder = m_folder.Make("target");
        m_source = m_folder.Make("docs") / "Invoice.pdf";
        WriteFile(m_source, WellFormedPdf(1));
        m_setup.programFolder = m_folder.Make("program");
        m_setup.workspace = m_folder.Make("workspace");
        m_setup.launcher = &m_launcher;
        m_setup.helperTimeLimit = 60s;
        // The default engine succeeds with no message, which gives the "Done" outcome unless a
        // test swaps it.
        m_setup.engine = FakeEngine(true, L"", "%PDF-1.4 repaired");
        m_setup.imageWriter = m_writer.Function();
        m_log = m_folder.Root() / "helpers.log";
        m_row.source.SetText(WideFromPath(m_source));
    }

    void InstallHelper(const char* name, const std::string& body)
    {
        // The log line is written before the body runs, so every start leaves a line even when the
        // body fails, hangs or crashes. The bodies read $2 as the input and write $3 as the
        // output.
        WriteScript(m_setup.programFolder / name,
                    "echo \"" + std::string(name) + " $1 $2 $3\" >> '" + m_log.string() + "'\n" + body);
    }
    // This repairer copies its input unchanged, so its candidate has the same bytes as the file it
    // was given.
    void InstallRepairer() { InstallHelper("sorvane-repaired-copy", "cp \"$2\" \"$3\"\n"); }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::string all = ReadFile(m_log);
        // Splits on newlines; a final line without one is not returned, and a missing log reads as
        // no lines.
        for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }

    fs::path Output(const std::string& name = "Invoice.pdf") const
    {
        // The output folder carries the source's file name, and the engine's output inside it
        // carries that name too.
        return m_host.m_targetFolder / "Invoice.pdf" / name;
    }

    std::vector<std::string> OutputNames() const
    {
        std::vector<std::string> names;
        for (const fs::path& name : ListFolderFiles(m_host.m_targetFolder / "Invoice.pdf"))
            names.push_back(name.string());
        return names;
    }

    CTestFolder m_folder;
    CFakeHost m_host;
    CFakeRow m_row;
    CQtProcessLauncher m_launcher;
    CRecordingWriter m_writer;
    CRepairSetup m_setup;
    fs::path m_source;
    fs::path m_log;
};

// One engine outcome: the status text, the colour of cells 0 to 2 and of the link cell, whether
// the row is linked, and whether the engine's output is kept.
struct OutcomeCase
{
    const char* name;
    RepairEngineFunction engine;
    std::wstring status;
    CRgb cells0To2;
    CRgb cell3;
    bool linked;
    bool outputKept;
};

TEST_F(RepairRowTest, ShowsTheEngineVerdictInTheRow)
{
    const OutcomeCase cases[] = {
        {"repaired", FakeEngine(true, L"", "%PDF-1.4 repaired"), L"Done", kDoneColour, kDoneLinkColour, true,
         true},
        {"source not openable", FakeEngine(false, L"Unable to open source file", ""),
         L"Unable to open source file", kFailedColour, kFailedColour, false, false},
        {"target not creatable", FakeEngine(false, L"Unable to create target file", ""),
         L"Unable to create target file", kFailedColour, kFailedColour, false, false},
        {"long target name", FakeEngine(false, L"Unable to create target file : Long file name", ""),
         L"Unable to create target file : Long file name", kFailedColour, kFailedColour, false, false},
        {"no pages", FakeEngine(false, L"No data found", ""), L"No data found", kFailedColour, kFailedColour,
         false, false},
        // What a failed or stopped engine leaves half-written never carries the output's name.
        {"stopped without a message", FakeEngine(false, L"", "%PDF-1.4 partial"), L"Fail", kFailedColour,
         kFailedColour, false, false},
        {"file error thrown after success text", FakeEngine(true, L"", "%PDF-1.4 partial", true), L"Fail",
         kFailedColour, kFailedColour, false, false},
    };
    for (const OutcomeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh target folder for each case keeps the output folder named Invoice.pdf instead of
        // a numbered one.
        DeleteFolderTree(m_host.m_targetFolder);
        fs::create_directory(m_host.m_targetFolder);
        CFakeRow row;
        row.source.SetText(WideFromPath(m_source));
        m_setup.engine = c.engine;

        RepairRow(m_host, row, m_setup);

        EXPECT_EQ(row.status.text, c.status);
        // Even a failing engine reported its first step, so the history always starts with it.
        EXPECT_EQ(row.status.history.front(), L"Step 1 of 5 ");
        for (CRgb colour : {row.source.colour, row.status.colour, row.progress.colour})
            EXPECT_EQ(colour, c.cells0To2);
        EXPECT_EQ(row.link.colour, c.cell3);
        // Without the inspector the engine's word decides and its output is the file to open.
        const fs::path engineOutput = Output();
        // The link says what it is; the file's name is in its tooltip.
        EXPECT_EQ(row.link.text, c.linked ? L"Rebuilt by Sorvane" : L"");
        EXPECT_EQ(row.link.target, c.linked ? engineOutput : fs::path());
        EXPECT_TRUE(row.link.readOnly);
        // The progress cell ends finished at 100 whatever the outcome.
        EXPECT_TRUE(row.progress.finished);
        EXPECT_EQ(row.progress.value, 100);
        // A failed engine's partial output is removed, so only success keeps a file under the
        // output's name.
        EXPECT_EQ(fs::exists(Output()), c.outputKept);
        // The report is there whatever happened.
        EXPECT_TRUE(fs::exists(Output("repair-report.json")));
        // The source keeps its exact bytes in every case.
        EXPECT_EQ(ReadFile(m_source), WellFormedPdf(1));
    }
}

TEST_F(RepairRowTest, RealEngineFailureTextsReachTheStatusCell)
{
    const fs::path missing = m_folder.Root() / "docs" / "Missing.pdf";
    const fs::path garbage = m_folder.Root() / "docs" / "Garbage.pdf";
    WriteFile(garbage, NoPagesGarbage());
    const fs::path fileAsTarget = m_folder.Root() / "not-a-folder";
    WriteFile(fileAsTarget, "x");

    struct RealCase
    {
        fs::path source;
        fs::path target;
        std::wstring status;
    };
    const RealCase cases[] = {
        {missing, m_host.m_targetFolder, L"Unable to open source file"},
        {garbage, m_host.m_targetFolder, L"No data found"},
        {m_source, fileAsTarget, L"Unable to create target file"},
    };
    // The real rebuilder produces each failure text itself.
    m_setup.engine = RunRebuilder;
    for (const RealCase& c : cases)
    {
        SCOPED_TRACE(c.source.filename().string().substr(0, 20));
        CFakeRow row;
        row.source.SetText(WideFromPath(c.source));
        // The third case points the target at a plain file, so no output folder can be created
        // under it.
        m_host.m_targetFolder = c.target;
        RepairRow(m_host, row, m_setup);
        EXPECT_EQ(row.status.text, c.status);
        EXPECT_EQ(row.status.colour, kFailedColour);
        EXPECT_EQ(row.link.text, L"");
    }
    // Garbage with no pages still gets its own output folder, holding only the report.
    EXPECT_EQ(ListFolderFiles(m_folder.Root() / "target" / "Garbage.pdf"),
              std::vector<fs::path>{"repair-report.json"});
}

TEST_F(RepairRowTest, NumbersTheOutputFolderOfEachSameNamedSource)
{
    // A file already named like the output folder is left alone, so the two sources get (1) and
    // (2) instead.
    WriteFile(m_host.m_targetFolder / "Invoice.pdf", "an earlier file, not ours");
    const fs::path otherSource = m_folder.Make("other") / "Invoice.pdf";
    WriteFile(otherSource, WellFormedPdf(2));
    for (const fs::path& source : {m_source, otherSource})
    {
        CFakeRow row;
        row.source.SetText(WideFromPath(source));
        RepairRow(m_host, row, m_setup);
    }
    EXPECT_EQ(ReadFile(m_host.m_targetFolder / "Invoice.pdf"), "an earlier file, not ours");
    EXPECT_EQ(ReadFile(m_host.m_targetFolder / "(1)Invoice.pdf" / "Invoice.pdf"), "%PDF-1.4 repaired");
    EXPECT_EQ(ReadFile(m_host.m_targetFolder / "(2)Invoice.pdf" / "Invoice.pdf"), "%PDF-1.4 repaired");
}

TEST_F(RepairRowTest, WithoutHelpersTheEngineOutputStaysAlone)
{
    RepairRow(m_host, m_row, m_setup);
    EXPECT_EQ(m_row.status.text, L"Done");
    // No helper scripts are installed, so the engine's output and the report are the only files.
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"Invoice.pdf", "repair-report.json"}));
    EXPECT_EQ(m_row.link.target, Output());
    // Without helpers the row's steps never reach "Step 5 of 5".
    EXPECT_TRUE(std::find(m_row.status.history.begin(), m_row.status.history.end(), L"Step 5 of 5") ==
                m_row.status.history.end());
}

TEST_F(RepairRowTest, HelpersAddFourCandidatesFromWorkspaceCopies)
{
    const auto sourceChecksum = FileChecksum(m_source);
    const auto sourceTime = fs::last_write_time(m_source);
    // The extractor writes pages 10, 2 and 1 in that order, each holding a checksum of its input,
    // so the writer's page order proves its own sorting.
    InstallHelper("sorvane-page-images",
                  "mkdir \"$3\"; for n in 10 2 1; do cksum < \"$2\" > \"$3/page-$n.png\"; done\n");
    // Appending "mended" shows which input each repaired copy came from: Rep1 from the source,
    // Rep2 from the engine's output.
    InstallHelper("sorvane-repaired-copy", "{ cat \"$2\"; echo mended; } > \"$3\"\n");
    // Distinct writer outputs keep both image rebuilds, giving four candidates beside the engine's
    // output.
    m_writer.distinct = true;

    RepairRow(m_host, m_row, m_setup);

    EXPECT_EQ(m_row.status.text, L"Done");
    // The steps the row went through, the last one before its verdict being the image writer's.
    const std::vector<std::wstring>& steps = m_row.status.history;
    EXPECT_NE(std::find(steps.begin(), steps.end(), L"Drawing page images"), steps.end());
    EXPECT_EQ(steps.at(steps.size() - 2), L"Building a PDF from the page images");
    const std::vector<std::string> expected{"Invoice.pdf",
                                            "Invoice.pdf_Rep1.pdf",
                                            "Invoice.pdf_Rep2.pdf",
                                            "Invoice.pdf_image2_Rep.pdf",
                                            "Invoice.pdf_image_Rep.pdf",
                                            "repair-report.json"};
    std::vector<std::string> names = OutputNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ReadFile(Output("Invoice.pdf_Rep1.pdf")), WellFormedPdf(1) + "mended\n");
    EXPECT_EQ(ReadFile(Output("Invoice.pdf_Rep2.pdf")), "%PDF-1.4 repairedmended\n");

    // Two writer calls, one per extractor run, each given the three pages sorted naturally as 1,
    // 2, 10.
    ASSERT_EQ(m_writer.calls.size(), 2u);
    for (const std::vector<fs::path>& pages : m_writer.calls)
    {
        ASSERT_EQ(pages.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
        {
            const fs::path& page = pages[i];
            EXPECT_EQ(page.filename(),
                      std::vector<std::string>({"page-1.png", "page-2.png", "page-10.png"})[i]);
            // Each page sits in a folder directly inside the workspace, never in the user's
            // folders.
            EXPECT_EQ(page.parent_path().parent_path(), m_setup.workspace);
        }
    }

    // Only generated names inside the workspace reach a helper, never the user's own paths.
    const std::vector<std::string> lines = LogLines();
    // Four helper runs: two repairer runs, then two extractor runs.
    ASSERT_EQ(lines.size(), 4u);
    const std::string ws = m_setup.workspace.string() + "/";
    for (const std::string& line : lines)
    {
        // Each logged argument list carries a path inside the workspace, and no user file name.
        EXPECT_NE(line.find(" quorinposter " + ws), std::string::npos) << line;
        EXPECT_EQ(line.find("Invoice"), std::string::npos) << line;
    }
    // The repaired copies first (whether image rebuilds are wanted may depend on them), then the images.
    EXPECT_EQ(lines[0].substr(0, 22), "sorvane-repaired-copy ");
    EXPECT_EQ(lines[1].substr(0, 22), "sorvane-repaired-copy ");
    EXPECT_EQ(lines[2].substr(0, 20), "sorvane-page-images ");
    EXPECT_EQ(lines[3].substr(0, 20), "sorvane-page-images ");
    // The workspace is emptied after the run.
    EXPECT_TRUE(fs::is_empty(m_setup.workspace));

    // Checksum and modification time show the source was neither written nor touched.
    EXPECT_EQ(FileChecksum(m_source), sourceChecksum);
    EXPECT_EQ(fs::last_write_time(m_source), sourceTime);
}

// A name for the trace and the body of a misbehaving extractor.
struct HelperCase
{
    const char* name;
    std::string extractor;
};

TEST_F(RepairRowTest, ExtractorThatGivesNoPagesAddsNoImageRebuild)
{
    // Whatever the extractor does, no image candidate results, the writer is never called, and the
    // row still ends "Done" with the engine's output and two repaired copies.
    const HelperCase cases[] = {
        {"writes nothing", "exit 1\n"},
        {"writes an empty folder", "mkdir \"$3\"\n"},
        {"hangs past the limit", "mkdir \"$3\"; echo x > \"$3/page-1.png\"; sleep 30\n"},
        {"crashes after a page", "mkdir \"$3\"; echo x > \"$3/page-1.png\"; kill -SEGV $$\n"},
        {"writes a file instead of a folder", "echo x > \"$3\"\n"},
    };
    // The hanging case sleeps 30 s, far past this limit, so the helper is ended instead of waited
    // for.
    m_setup.helperTimeLimit = 2s; // long enough for the other helpers on a loaded machine
    // The repairer runs whatever the image route gives.
    InstallHelper("sorvane-repaired-copy", "{ cat \"$2\"; echo mended; } > \"$3\"\n");
    for (const HelperCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeleteFolderTree(m_host.m_targetFolder);
        fs::create_directory(m_host.m_targetFolder);
        // Removing the log makes LogLines count only this case's runs.
        fs::remove(m_log);
        InstallHelper("sorvane-page-images", c.extractor);
        CFakeRow row;
        row.source.SetText(WideFromPath(m_source));

        const FileResult result = RepairRow(m_host, row, m_setup);

        EXPECT_EQ(row.status.text, L"Done");
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"Invoice.pdf", "Invoice.pdf_Rep1.pdf",
                                                           "Invoice.pdf_Rep2.pdf", "repair-report.json"}));
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2].substr(0, 20), "sorvane-page-images ");
        EXPECT_EQ(lines[3].substr(0, 20), "sorvane-page-images ");
        for (const auto& entry : fs::directory_iterator(m_setup.workspace))
            EXPECT_FALSE(fs::is_directory(fs::symlink_status(entry.path()))) << entry.path();
        EXPECT_TRUE(m_writer.calls.empty());
        // A helper that failed says so in the result (and so in the report and the tooltip).
        const std::string name = c.name;
        // Exiting with 1, hanging and crashing leave a warning. An empty folder and a plain file
        // in its place are not checked here.
        if (name != "writes an empty folder" && name != "writes a file instead of a folder")
        {
            EXPECT_FALSE(result.warnings.empty());
        }
    }
}

TEST_F(RepairRowTest, StopEndsTheRunningHelpersAndStartsNoOther)
{
    const fs::path started = m_folder.Root() / "started";
    // The marker file is the extractor's signal that it started; stopWhen sees it and asks for a
    // stop while the script sleeps.
    InstallHelper("sorvane-page-images",
                  "touch '" + started.string() + "'; mkdir \"$3\"; echo x > \"$3/p.png\"; sleep 30\n");
    InstallRepairer();
    m_host.stopWhen = [&] { return fs::exists(started); };

    RepairRow(m_host, m_row, m_setup);

    // Two repairer runs, then the two extractors, which start together; the stop ends both (they would
    // sleep for 30 s) before the second may even have said it ran.
    const std::vector<std::string> lines = LogLines();
    // Three or four lines, since the second extractor may be ended before it logs.
    ASSERT_GE(lines.size(), 3u);
    ASSERT_LE(lines.size(), 4u);
    EXPECT_EQ(lines[2].substr(0, 20), "sorvane-page-images ");
    // Stopped before its candidates were all made: it says so, and links what it has.
    EXPECT_EQ(m_row.status.text, L"Stopped");
    // The engine's output was made before the stop, so the row links to it although the status
    // says "Stopped".
    EXPECT_EQ(m_row.link.target, Output());
    EXPECT_FALSE(fs::exists(Output("Invoice.pdf_image_Rep.pdf")));
    EXPECT_TRUE(m_writer.calls.empty());
}

// Stands in for the helpers: writes what the repairer would and lets a stop arrive as it ends.
struct CStoppingLauncher : IProcessLauncher
{
    // arguments.at(1) is the input and at(2) the output, as $2 and $3 are for the scripts. It
    // records the input's bytes, writes a repaired copy, then asks for a stop before reporting
    // success. stop must be set before any call.
    LaunchOutcome RunAndWait(const fs::path&, const ProgramArguments& arguments, std::chrono::milliseconds,
                             std::stop_token, ProcessOutput*) override
    {
        inputs.push_back(ReadFile(arguments.at(1)));
        WriteFile(arguments.at(2), "%PDF-1.4 mended");
        stop->request_stop();
        return LaunchOutcome::Finished;
    }
    std::stop_source* stop = nullptr;
    std::vector<std::string> inputs;
};

TEST_F(RepairRowTest, NothingIsCopiedAfterAStop)
{
    InstallRepairer();
    CStoppingLauncher launcher;
    launcher.stop = &m_host.stop;
    m_setup.launcher = &launcher;

    // Stopped during the engine: not even the source is copied into the workspace.
    m_setup.engine = [this](const fs::path&, const fs::path& target, IStatusCell*, IProgressCell*, std::wstring&,
                            std::stop_token)
    {
        WriteFile(target, "%PDF-1.4 partial");
        // A stop during the engine run, before any helper starts, leaves the launcher with no
        // inputs.
        m_host.RequestStop();
        return false;
    };
    RepairRow(m_host, m_row, m_setup);
    EXPECT_TRUE(launcher.inputs.empty());
    EXPECT_EQ(m_row.status.text, L"Stopped");
    // The engine's partial output is removed, and the report is still written.
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"repair-report.json"});

    // Stopped as the repairer ends: its copy is not brought into the output folder and nothing else runs.
    DeleteFolderTree(m_host.m_targetFolder);
    fs::create_directory(m_host.m_targetFolder);
    // Clears the first half's stop so the next run starts normally.
    m_host.ResetStop();
    m_setup.engine = FakeEngine(true, L"", "%PDF-1.4 repaired");
    CFakeRow row;
    row.source.SetText(WideFromPath(m_source));
    RepairRow(m_host, row, m_setup);
    // Exactly one run took place, on the source's copy; the stop it raised kept the repairer from
    // running on the engine's output.
    EXPECT_EQ(launcher.inputs, std::vector<std::string>{WellFormedPdf(1)});
    std::vector<std::string> names = OutputNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Invoice.pdf", "repair-report.json"}));
    // The copy the stopped repairer wrote is removed from the workspace rather than moved into the
    // output folder.
    EXPECT_TRUE(fs::is_empty(m_setup.workspace));
}

TEST_F(RepairRowTest, PagesReachTheImageWriterInNaturalOrder)
{
    // Three pages of different widths, named so that listing order and natural order differ.
    const fs::path pages = m_folder.Make("pages");
    // Widths of 10, 20 and 30 pixels mark which page is which after the writer has laid them out.
    const std::pair<const char*, int> images[] = {
        {"page-10.png", 30}, {"page-2.png", 20}, {"page-1.png", 10}};
    for (const auto& [name, width] : images)
    {
        QImage image(width, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.setDotsPerMeterX(2835); // 72 dpi: the writer sizes pages by the resolution a PNG records
        image.setDotsPerMeterY(2835);
        ASSERT_TRUE(image.save(QString::fromStdString((pages / name).string())));
    }
    // The extractor copies the prepared page folder into place as its output folder.
    InstallHelper("sorvane-page-images", "cp -r '" + pages.string() + "' \"$3\"\n");
    InstallRepairer();
    m_setup.imageWriter = RunImageWriter;

    RepairRow(m_host, m_row, m_setup);

    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(Output("Invoice.pdf_image_Rep.pdf").c_str());
    std::vector<double> widths;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
        widths.push_back(page.getMediaBox().getArrayItem(2).getNumericValue());
    // At 72 dpi one pixel is one point, so the media-box widths 10, 20, 30 prove natural page
    // order.
    EXPECT_EQ(widths, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(pdf.getWarnings().size(), 0u);
}

TEST_F(RepairRowTest, RealEngineLeavesTheSourceUntouched)
{
    WriteFile(m_source, CutInsideXrefPdf(2));
    // Moving the time back an hour makes any write to the source change its modification time
    // visibly, even on coarse timestamps.
    fs::last_write_time(m_source, fs::last_write_time(m_source) - 1h);
    const auto checksum = FileChecksum(m_source);
    const auto time = fs::last_write_time(m_source);
    // A careless helper that writes into its input: only the workspace copy may change.
    InstallHelper("sorvane-page-images", "echo damage >> \"$2\"; mkdir \"$3\"; echo x > \"$3/page-1.png\"\n");
    // Both helpers append to their input before using it; only the workspace copy may take the
    // damage.
    InstallHelper("sorvane-repaired-copy", "echo damage >> \"$2\"; cp \"$2\" \"$3\"\n");
    m_setup.engine = RunRebuilder;

    RepairRow(m_host, m_row, m_setup);

    EXPECT_EQ(FileChecksum(m_source), checksum);
    EXPECT_EQ(fs::last_write_time(m_source), time);
    EXPECT_TRUE(fs::exists(Output("Invoice.pdf_Rep1.pdf")));
}

} // namespace

namespace
{

// A target folder whose name is not UTF-8, and a source name so long (244 bytes, ending in a
// three-byte character) that "_image_Rep.pdf" would pass the file-name limit: every candidate is
// written, the long ones under a shortened name cut between characters, and the report is there.
TEST_F(RepairRowTest, OddFolderAndLongNamesKeepEveryCandidate)
{
    // 237 letters, a three-byte character and ".pdf" make 244 bytes. Adding "_image_Rep.pdf" (14
    // bytes) would give 258, past the 255-byte limit checked below.
    const std::string longName = std::string(237, 'L') + "\xe2\x82\xac.pdf"; // 244 bytes
    struct NameCase
    {
        const char* name;
        fs::path targetFolder;
        std::string sourceName;
    };
    const NameCase cases[] = {
        {"folder not UTF-8", m_folder.Make("out\xff\xfe"), "Invoice.pdf"},
        {"244-byte name", m_host.m_targetFolder, longName},
    };
    // Each extractor page holds a checksum of its input, so the two image rebuilds differ when
    // their inputs differ.
    InstallHelper("sorvane-page-images", "mkdir \"$3\"; cksum < \"$2\" > \"$3/page-1.png\"\n");
    InstallHelper("sorvane-repaired-copy", "{ cat \"$2\"; echo mended; } > \"$3\"\n");
    m_writer.distinct = true;
    for (const NameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path source = m_folder.Make("docs") / c.sourceName;
        WriteFile(source, WellFormedPdf(1));
        m_host.m_targetFolder = c.targetFolder;
        CFakeRow row;
        row.source.SetText(WideFromPath(source));

        const FileResult result = RepairRow(m_host, row, m_setup);

        EXPECT_EQ(row.status.text, L"Done");
        EXPECT_TRUE(result.warnings.empty()) << NoteCodeName(result.warnings.front().code);
        EXPECT_EQ(result.sourceBytes, WellFormedPdf(1).size());
        // The engine's output, two repaired copies and two image rebuilds.
        ASSERT_EQ(result.candidates.size(), 5u);
        for (const Candidate& candidate : result.candidates)
        {
            EXPECT_TRUE(fs::is_regular_file(candidate.file)) << candidate.file;
            EXPECT_GT(candidate.bytes, 0u) << candidate.file;
            const std::string name = candidate.file.filename().native();
            // 255 bytes is the longest file name the check allows.
            EXPECT_LE(name.size(), 255u);
            // For the long name, every written name must decode as UTF-8 and encode back to the
            // same bytes, so a shortened name never ends in part of the three-byte character.
            EXPECT_TRUE(QString::fromUtf8(name).toUtf8().toStdString() == name ||
                        c.sourceName == "Invoice.pdf")
                << "cut inside a character: " << name;
        }
        EXPECT_TRUE(fs::is_regular_file(result.outputFolder / "repair-report.json"));
    }
}

TEST_F(RepairRowTest, NamesBeyondLatin1SurviveEveryStep)
{
    const std::string name = "\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8 \xe2\x82\xac 2024.pdf"; // CJK, euro sign
    const fs::path source = m_folder.Make("docs") / name;
    WriteFile(source, CutInsideXrefPdf(2));
    const fs::path pages = m_folder.Make("pages");
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(QString::fromStdString((pages / "page-1.png").string())));
    InstallHelper("sorvane-page-images", "cp -r '" + pages.string() + "' \"$3\"\n");
    InstallRepairer();
    // The real engine and real image writer both handle the name; the helper scripts still get
    // only workspace names.
    m_setup.engine = RunRebuilder;
    m_setup.imageWriter = RunImageWriter;
    CFakeRow row;
    row.source.SetText(WideFromPath(source));

    RepairRow(m_host, row, m_setup);

    EXPECT_EQ(row.status.text, L"Done");
    const fs::path folder = m_host.m_targetFolder / name;
    // The output folder and the linked file both carry the unchanged source name.
    EXPECT_EQ(row.link.target, folder / name);
    for (const std::string suffix : {"", "_image_Rep.pdf", "_Rep1.pdf"})
        EXPECT_TRUE(fs::exists(folder / (name + suffix))) << suffix;
    // The copy of the engine's output and the rebuild of its pages came out like earlier candidates.
    for (const std::string suffix : {"_image2_Rep.pdf", "_Rep2.pdf"})
        EXPECT_FALSE(fs::exists(folder / (name + suffix))) << suffix;
}

// One settings case: whether a value is stored, the value and the time limit expected.
struct TimeLimitCase
{
    const char* name;
    bool stored;
    int seconds;
    std::chrono::seconds expected;
};

struct CLimitRecordingLauncher : CQtProcessLauncher
{
    // Records the byte limit instead of applying it, so the test can compare it.
    void SetAddressSpaceLimit(std::uint64_t bytes) override { addressSpace = bytes; }
    std::uint64_t addressSpace = 0;
};

TEST(RepairSetup, TakesTheHelperLimitsFromTheSettings)
{
    // A missing, zero or negative value gives the 1860 s default; a positive value is taken in
    // seconds.
    const TimeLimitCase cases[] = {
        // Past the helpers' own 30 minutes, so they stop themselves first and keep what they drew.
        {"not stored", false, 0, 1860s},
        {"stored", true, 5, 5s},
        {"zero means the default", true, 0, 1860s},
        {"negative means the default", true, -3, 1860s},
    };
    // One launcher for every case; each ForInstalledProgram call sets its limit again.
    CLimitRecordingLauncher launcher;
    for (const TimeLimitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMemorySettingsStore settings;
        if (c.stored)
        {
            settings.SetInt(L"Helpers", L"TimeLimitSeconds", c.seconds);
            // The same stored number goes to both settings, so one case checks the time limit and
            // the address-space limit together.
            settings.SetInt(L"Helpers", L"AddressSpaceLimitMiB", c.seconds);
        }
        const CRepairSetup setup = CRepairSetup::ForInstalledProgram(settings, launcher);
        EXPECT_EQ(setup.helperTimeLimit, c.expected);
        // The helpers' address-space limit follows the same rule: 2 GiB unless a positive value is set.
        EXPECT_EQ(launcher.addressSpace,
                  c.stored && c.seconds > 0 ? std::uint64_t(c.seconds) << 20 : std::uint64_t{2048} << 20);
        EXPECT_EQ(setup.launcher, &launcher);
        EXPECT_EQ(setup.programFolder, ProgramFolder());
    }
}

} // namespace
