#include "BatchFixtures.h"
#include "CandidateInspection.h"
#include "PdfFixtures.h"
#include "RepairPipeline.h"
#include "RepairRun.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

#include <thread>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QCryptographicHash>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// The inspector stand-in judges each candidate by a word in it: GOOD (2 clean of 2 pages), HALF (1 of
// 2), IMAGE (2 of 2, no text), HANG, CRASH (the whole run), NONSENSE; anything else has no clean page.
constexpr const char* kFakeInspector = R"(answer() { echo "{\"pages\":$1,\"clean_pages\":$2,\"text_chars\":$3,\"image_only\":$4,\"opens_without_recovery\":true,\"warnings\":0,\"messages\":[]}"; }
while [ $# -gt 0 ]; do
if [ "$1" = --thumbnail ]; then shift 2; fi
f="$1"; shift
if grep -q HANG "$f"; then sleep 30; fi
if grep -q CRASH "$f"; then kill -SEGV $$; fi
if grep -q NONSENSE "$f"; then echo 'pages: many'; continue; fi
if grep -q GOOD "$f"; then answer 2 2 500 false; continue; fi
if grep -q HALF "$f"; then answer 2 1 200 false; continue; fi
if grep -q IMAGE "$f"; then answer 2 2 0 true; continue; fi
answer 2 0 0 false
done
)";

// An engine that writes `bytes` (nothing when empty) and returns `result` with `message`.
RepairEngineFunction Engine(bool result, std::wstring message, std::string bytes)
{
    return [=](const fs::path&, const fs::path& target, IStatusCell* status, IProgressCell* progress,
               std::wstring& out, std::stop_token)
    {
        status->SetText(L"Step 1 of 5 ");
        progress->SetValue(100);
        if (!bytes.empty())
            WriteFile(target, bytes);
        out = message;
        return result;
    };
}

class InspectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.m_targetFolder = m_folder.Make("target");
        m_source = m_folder.Make("docs") / "Invoice.pdf";
        WriteFile(m_source, "%PDF-1.4 the source");
        m_setup.programFolder = m_folder.Make("program");
        m_setup.workspace = m_folder.Make("workspace");
        m_setup.launcher = &m_launcher;
        m_setup.helperTimeLimit = 20s;
        m_setup.imageWriter = [](const std::vector<fs::path>&, const fs::path& output,
                                 const std::function<void(int, int)>& progress, std::stop_token)
        {
            progress(1, 1);
            WriteFile(output, "%PDF-1.2 IMAGE rebuild");
            return 1;
        };
        WriteScript(m_setup.programFolder / "sorvane-inspect", kFakeInspector);
        m_row.source.SetText(WideFromPath(m_source));
    }

    // The repairer writes `word` plus its input, so its two copies differ.
    void InstallRepairer(const std::string& word)
    {
        WriteScript(m_setup.programFolder / "sorvane-repaired-copy", "{ echo '" + word + "'; cat \"$2\"; } > \"$3\"\n");
    }
    void InstallExtractor(const std::string& body = "mkdir \"$3\"; cksum < \"$2\" > \"$3/page-1.png\"\n")
    {
        WriteScript(m_setup.programFolder / "sorvane-page-images", body);
    }

    fs::path Output(const std::string& name) const { return m_host.m_targetFolder / "Invoice.pdf" / name; }

    QJsonObject Report() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(Output("repair-report.json"))))
            .object();
    }

    CTestFolder m_folder;
    CFakeHost m_host;
    CFakeRow m_row;
    CQtProcessLauncher m_launcher;
    CRepairSetup m_setup;
    fs::path m_source;
};

TEST_F(InspectionTest, EngineFailedButTheRepairedCopyIsGood)
{
    m_setup.engine = Engine(false, L"No data found", "");
    InstallRepairer("GOOD");

    const FileResult result = RepairRow(m_host, m_row, m_setup);

    EXPECT_EQ(result.verdict, FileVerdict::Repaired);
    EXPECT_EQ(m_row.status.text, L"Done");
    EXPECT_EQ(m_row.status.colour, kDoneColour);
    EXPECT_EQ(m_row.link.target, Output("Invoice.pdf_Rep1.pdf"));
    // The engine's word stays visible beside the candidates.
    EXPECT_NE(
        m_row.toolTip.find(L"Invoice.pdf_Rep1.pdf: 2 of 2 pages readable, 500 characters of text (recommended)"),
        std::wstring::npos)
        << QString::fromStdWString(m_row.toolTip).toStdString();
    EXPECT_NE(m_row.toolTip.find(L"No data found"), std::wstring::npos);
    const QJsonObject report = Report();
    EXPECT_EQ(report["verdict"].toString(), QString("repaired"));
    EXPECT_EQ(report["recommended"].toString(), QString("Invoice.pdf_Rep1.pdf"));
    EXPECT_EQ(report["engine_message"].toString(), QString("No data found"));
}

TEST_F(InspectionTest, NothingReadableIsARedRow)
{
    struct Case
    {
        const char* name;
        RepairEngineFunction engine;
        std::wstring status;
    };
    const Case cases[] = {
        {"engine claimed success", Engine(true, L"", "%PDF-1.4 empty pages"),
         L"No readable pages could be recovered"},
        {"engine failed", Engine(false, L"Unable to open source file", ""), L"Unable to open source file"},
    };
    InstallRepairer("junk");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeleteFolderTree(m_host.m_targetFolder);
        fs::create_directory(m_host.m_targetFolder);
        m_setup.engine = c.engine;
        CFakeRow row;
        row.source.SetText(WideFromPath(m_source));
        const FileResult result = RepairRow(m_host, row, m_setup);
        EXPECT_EQ(result.verdict, FileVerdict::Failed);
        EXPECT_EQ(row.status.text, c.status);
        EXPECT_EQ(row.status.colour, kFailedColour);
        EXPECT_TRUE(row.link.target.empty());
        EXPECT_EQ(Report()["verdict"].toString(), QString("failed"));
        EXPECT_TRUE(Report()["recommended"].isNull());
    }
}

TEST_F(InspectionTest, ACandidateThatBreaksTheInspectorIsUnreadableAndTheRowGoesOn)
{
    const char* words[] = {"HANG", "CRASH", "NONSENSE"};
    m_setup.helperTimeLimit = 2s; // the hanging inspector's wait, long enough for the rest under load
    for (const char* word : words)
    {
        SCOPED_TRACE(word);
        DeleteFolderTree(m_host.m_targetFolder);
        fs::create_directory(m_host.m_targetFolder);
        m_setup.engine = Engine(true, L"", std::string("%PDF-1.4 ") + word);
        InstallRepairer("HALF");
        CFakeRow row;
        row.source.SetText(WideFromPath(m_source));

        const FileResult result = RepairRow(m_host, row, m_setup);

        ASSERT_GE(result.candidates.size(), 2u);
        EXPECT_EQ(result.candidates[0].inspection, InspectionState::Unreadable);
        EXPECT_EQ(result.verdict, FileVerdict::Partial); // the best copy reads 1 of 2 pages
        EXPECT_EQ(row.status.colour, kPartialColour);
        EXPECT_EQ(row.status.text, L"1 of 2 pages readable");
        EXPECT_EQ(row.progress.finishedText, L"Partly repaired");
        EXPECT_EQ(row.link.target, Output("Invoice.pdf_Rep1.pdf"));
        EXPECT_FALSE(result.warnings.empty());
        EXPECT_TRUE(fs::is_empty(m_setup.workspace));
    }
}

TEST_F(InspectionTest, ImageRebuildsFollowTheSetting)
{
    struct Case
    {
        const char* name;
        ImageRebuilds setting;
        const char* repairerWord;
        bool rebuilt;
    };
    const Case cases[] = {
        {"always", ImageRebuilds::Always, "GOOD", true},
        {"never", ImageRebuilds::Never, "junk", false},
        {"when needed, a text candidate is whole", ImageRebuilds::WhenNeeded, "GOOD", false},
        {"when needed, no text candidate is whole", ImageRebuilds::WhenNeeded, "HALF", true},
    };
    m_setup.engine = Engine(false, L"No data found", "");
    InstallExtractor();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeleteFolderTree(m_host.m_targetFolder);
        fs::create_directory(m_host.m_targetFolder);
        m_setup.imageRebuilds = c.setting;
        InstallRepairer(c.repairerWord);
        CFakeRow row;
        row.source.SetText(WideFromPath(m_source));
        const FileResult result = RepairRow(m_host, row, m_setup);
        EXPECT_EQ(fs::exists(Output("Invoice.pdf_image_Rep.pdf")), c.rebuilt);
        if (std::string(c.repairerWord) == "HALF")
        {
            // The rebuild has more clean pages than any text candidate: it is the one to open.
            EXPECT_EQ(row.link.target, Output("Invoice.pdf_image_Rep.pdf"));
        }
    }
    CMemorySettingsStore settings;
    settings.SetString(L"Helpers", L"ImageRebuilds", L"when-needed");
    EXPECT_EQ(CRepairSetup::ForInstalledProgram(settings, m_launcher).imageRebuilds,
              ImageRebuilds::WhenNeeded);
    settings.SetString(L"Helpers", L"ImageRebuilds", L"always");
    EXPECT_EQ(CRepairSetup::ForInstalledProgram(settings, m_launcher).imageRebuilds, ImageRebuilds::Always);
    // Unset or unknown: only when needed, which keeps the recommendations and writes far less.
    settings.SetString(L"Helpers", L"ImageRebuilds", L"sometimes");
    EXPECT_EQ(CRepairSetup::ForInstalledProgram(settings, m_launcher).imageRebuilds,
              ImageRebuilds::WhenNeeded);
}

TEST_F(InspectionTest, AnIdenticalCandidateIsKeptOnceAndNamedAsTheSame)
{
    // The engine's output has the same pages as the source: the second rebuild is not written; the
    // repairer's copy of the engine's output equals its copy of the source.
    m_setup.engine = Engine(true, L"", "%PDF-1.4 the source");
    WriteFile(m_source, "%PDF-1.4 the source");
    WriteScript(m_setup.programFolder / "sorvane-repaired-copy", "echo GOOD > \"$3\"\n");
    InstallExtractor("mkdir \"$3\"; echo same > \"$3/page-1.png\"\n");

    const FileResult result = RepairRow(m_host, m_row, m_setup);

    EXPECT_FALSE(fs::exists(Output("Invoice.pdf_Rep2.pdf")));
    EXPECT_FALSE(fs::exists(Output("Invoice.pdf_image2_Rep.pdf")));
    EXPECT_TRUE(fs::exists(Output("Invoice.pdf_Rep1.pdf")));
    EXPECT_TRUE(fs::exists(Output("Invoice.pdf_image_Rep.pdf")));
    EXPECT_NE(m_row.toolTip.find(L"Invoice.pdf_Rep2.pdf not written: same as Invoice.pdf_Rep1.pdf"),
              std::wstring::npos)
        << QString::fromStdWString(m_row.toolTip).toStdString();
    EXPECT_NE(m_row.toolTip.find(L"same as Invoice.pdf_image_Rep.pdf"), std::wstring::npos);
    const QJsonArray candidates = Report()["candidates"].toArray();
    ASSERT_EQ(candidates.size(), 5);
    EXPECT_EQ(candidates[2].toObject()["route"].toString(), QString("repaired2"));
    EXPECT_EQ(candidates[2].toObject()["same_as"].toString(), QString("Invoice.pdf_Rep1.pdf"));
    EXPECT_EQ(candidates[4].toObject()["route"].toString(), QString("image2"));
    EXPECT_EQ(candidates[4].toObject()["same_as"].toString(), QString("Invoice.pdf_image_Rep.pdf"));
    EXPECT_EQ(result.Recommended()->route, CandidateRoute::Repaired);
    // The copy judged before its original was: it takes the original's measures all the same.
    ASSERT_EQ(result.candidates.size(), 5u);
    EXPECT_EQ(result.candidates[2].inspection, InspectionState::Measured);
    EXPECT_EQ(result.candidates[2].measures.cleanPages, result.candidates[1].measures.cleanPages);
    EXPECT_EQ(result.candidates[2].measures.textChars, 500);
}

// The inspector is a large program: the source and the first candidates share one start of it, and a
// run that a file ends early leaves the answers before it standing and the files after it to a new run.
TEST_F(InspectionTest, FilesShareInspectorRunsAndABrokenRunBlamesOneFile)
{
    const fs::path starts = m_folder.Root() / "starts";
    WriteScript(m_setup.programFolder / "sorvane-inspect",
                std::string("echo run >> '") + starts.string() + "'\n" + kFakeInspector);
    m_setup.engine = Engine(true, L"", "%PDF-1.4 HALF engine");
    InstallRepairer("GOOD");
    const FileResult result = RepairRow(m_host, m_row, m_setup);
    EXPECT_EQ(ReadFile(starts), "run\n"); // source, engine output and both copies at once
    ASSERT_EQ(result.candidates.size(), 3u);
    for (const Candidate& candidate : result.candidates)
        EXPECT_EQ(candidate.inspection, InspectionState::Measured);
    EXPECT_EQ(result.sourceInspection, InspectionState::Measured);

    m_setup.helperTimeLimit = 2s; // the hanging file's wait, long enough for the rest under load
    const char* words[] = {"GOOD", "CRASH", "HALF", "HANG", "NONSENSE", "IMAGE"};
    std::vector<InspectionRequest> requests;
    for (const char* word : words)
    {
        const fs::path file = m_folder.Root() / (std::string(word) + ".pdf");
        WriteFile(file, word);
        requests.push_back({file, {}});
    }
    fs::remove(starts);
    const std::vector<InspectionResult> results =
        InspectCandidates(m_launcher, m_setup.programFolder / "sorvane-inspect", requests, m_setup.helperTimeLimit, {});
    ASSERT_EQ(results.size(), 6u);
    const InspectionState measured = InspectionState::Measured, unreadable = InspectionState::Unreadable;
    const std::pair<InspectionState, std::string> expected[] = {
        {measured, ""},
        {unreadable, "the inspector crashed"},
        {measured, ""},
        {unreadable, "the inspector ran out of time"},
        {unreadable, "the inspector gave no valid answer"},
        {measured, ""},
    };
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        SCOPED_TRACE(words[i]);
        EXPECT_EQ(results[i].state, expected[i].first);
        EXPECT_EQ(results[i].problem, expected[i].second);
    }
    EXPECT_EQ(results[2].measures.cleanPages, 1);
    EXPECT_TRUE(results[5].measures.imageOnly);
    EXPECT_EQ(ReadFile(starts), "run\nrun\nrun\n"); // a new run after the crash and after the hang

    std::stop_source stopped;
    stopped.request_stop();
    for (const InspectionResult& result :
         InspectCandidates(m_launcher, m_setup.programFolder / "sorvane-inspect", requests, 1s, stopped.get_token()))
        EXPECT_EQ(result.state, InspectionState::NotInspected);
}

// Candidates of the same size are told apart by their bytes: the repairer's two copies differ in one
// byte, so both are kept.
TEST_F(InspectionTest, ACandidateOfTheSameSizeButOtherBytesIsKept)
{
    m_setup.engine = Engine(true, L"", "%PDF-1.4 the source");
    WriteFile(m_source, "%PDF-1.4 the sourcE");
    WriteScript(m_setup.programFolder / "sorvane-repaired-copy", "{ echo GOOD; cat \"$2\"; } > \"$3\"\n");

    RepairRow(m_host, m_row, m_setup);

    ASSERT_TRUE(fs::exists(Output("Invoice.pdf_Rep1.pdf")));
    ASSERT_TRUE(fs::exists(Output("Invoice.pdf_Rep2.pdf")));
    EXPECT_EQ(fs::file_size(Output("Invoice.pdf_Rep1.pdf")), fs::file_size(Output("Invoice.pdf_Rep2.pdf")));
    for (const QJsonValue candidate : Report()["candidates"].toArray())
        EXPECT_FALSE(candidate.toObject().contains("same_as"))
            << candidate.toObject()["route"].toString().toStdString();
}

TEST_F(InspectionTest, HelperProgressMovesTheRowsBar)
{
    std::vector<int> values;
    struct CProgressSpy : CFakeProgressItem
    {
        std::vector<int>* values = nullptr;
        void SetValue(int v) override
        {
            CFakeProgressItem::SetValue(v);
            values->push_back(v);
        }
    };
    struct CSpyRow : CFakeRow
    {
        CProgressSpy spy;
        IProgressItem& Progress() override { return spy; }
    } row;
    row.spy.values = &values;
    row.source.SetText(WideFromPath(m_source));
    m_setup.engine = Engine(true, L"", "%PDF-1.4 GOOD");
    WriteScript(m_setup.programFolder / "sorvane-repaired-copy",
                "for n in 1 2 3 4; do echo \"page $n of 4\"; done; { echo HALF; cat \"$2\"; } > \"$3\"\n");

    RepairRow(m_host, row, m_setup);

    // The engine fills the first half; each of the two repairer runs a quarter, page by page.
    const std::vector<int> expected{50, 56, 62, 68, 75, 81, 87, 93, 100};
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(row.spy.finished);
}

TEST_F(InspectionTest, EngineOnlyStillInspectsAndReports)
{
    m_setup.useHelpers = false;
    InstallRepairer("GOOD");
    m_setup.engine = Engine(true, L"", "%PDF-1.4 HALF");
    const FileResult result = RepairRow(m_host, m_row, m_setup);
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates[0].measures.cleanPages, 1);
    EXPECT_EQ(Report()["candidates"].toArray().size(), 1);
    EXPECT_EQ(Report()["recommended"].toString(), QString("Invoice.pdf"));
}

TEST_F(InspectionTest, AFailingHelpersLastWordsReachTheReport)
{
    m_setup.engine = Engine(true, L"", "%PDF-1.4 GOOD");
    WriteScript(m_setup.programFolder / "sorvane-repaired-copy",
                "echo 'opening' >&2; echo 'no usable cross-reference at 123' >&2; exit 1\n");

    const FileResult result = RepairRow(m_host, m_row, m_setup);

    ASSERT_EQ(result.warnings.size(), 2u); // one per repairer run
    EXPECT_EQ(result.warnings[0].code, NoteCode::HelperFailed);
    EXPECT_EQ(result.warnings[0].detail, "opening; no usable cross-reference at 123");
    const QJsonArray warnings = Report()["warnings"].toArray();
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[0].toObject()["code"].toString(), QString("helper-failed"));
    EXPECT_EQ(warnings[0].toObject()["detail"].toString(), QString("opening; no usable cross-reference at 123"));
    // The user reads what happened in their words; the helper's own stay in the report.
    EXPECT_NE(m_row.toolTip.find(L"The repairer failed"), std::wstring::npos);
    EXPECT_EQ(m_row.toolTip.find(L"no usable cross-reference"), std::wstring::npos);
    EXPECT_EQ(result.verdict, FileVerdict::Repaired);
}

TEST_F(InspectionTest, StopWhileTheImageWriterWorksReachesTheWriter)
{
    m_setup.engine = Engine(true, L"", "%PDF-1.4 GOOD");
    InstallExtractor();
    // A slow writer stand-in that looks at the run's stop between pages, as the real writer does; the
    // user presses Stop while it writes its fifth page.
    int polls = 0;
    m_setup.imageWriter = [&](const std::vector<fs::path>&, const fs::path& output,
                              const std::function<void(int, int)>& progress, std::stop_token stop)
    {
        for (int page = 0; page < 1000; ++page)
        {
            ++polls;
            progress(page, 1000);
            if (stop.stop_requested())
                return 0;
            if (polls == 5)
                m_host.RequestStop();
            std::this_thread::sleep_for(1ms);
        }
        WriteFile(output, "%PDF-1.2 IMAGE");
        return 1;
    };

    const FileResult result = RepairRow(m_host, m_row, m_setup);

    EXPECT_EQ(polls, 6); // the first look after the stop ended it
    EXPECT_FALSE(fs::exists(Output("Invoice.pdf_image_Rep.pdf")));
    EXPECT_FALSE(fs::exists(Output("Invoice.pdf_image2_Rep.pdf")));
    EXPECT_EQ(result.verdict, FileVerdict::Stopped);
    EXPECT_NE(result.Recommended(), nullptr); // the engine's output had been judged before
}

// An inspector that reads each page's state from the candidate itself ("STATES=crl"), and its page
// objects when it names them ("OBJECTS=3,4,5"), and draws a first page when asked to.
constexpr const char* kPageInspector = R"(while [ $# -gt 0 ]; do
thumb=
if [ "$1" = --thumbnail ]; then thumb="$2"; shift 2; fi
s=$(grep -ao 'STATES=[a-z]*' "$1" | head -n1 | cut -d= -f2)
o=$(grep -ao 'OBJECTS=[0-9,]*' "$1" | head -n1 | cut -d= -f2); shift
n=${#s}; r=$(printf %s "$s" | tr -cd 'crb' | wc -c); c=$(printf %s "$s" | tr -cd 'c' | wc -c)
l=$(printf %s "$s" | tr -cd 'lu' | wc -c)
t=false; if [ -n "$thumb" ] && [ "$r" -gt 0 ]; then echo png > "$thumb"; t=true; fi
echo "{\"pages\":$n,\"clean_pages\":$c,\"readable_pages\":$r,\"lost_pages\":$l,\"examined_pages\":$n,\"page_states\":\"$s\",\"page_objects\":[$o],\"limit\":\"\",\"text_chars\":$((r*100)),\"image_only\":false,\"opens_without_recovery\":true,\"has_form_fields\":false,\"warnings\":0,\"messages\":[],\"thumbnail\":$t}"
done
)";

// No candidate has every page, together they have them all: one file of the best pages is made,
// recommended, and its pages' origins are in the report. The window gets a picture of its first page.
TEST_F(InspectionTest, PagesSplitAcrossCandidatesComeTogetherInOneFile)
{
    WriteScript(m_setup.programFolder / "sorvane-inspect", kPageInspector);
    WriteFile(m_source, "%PDF-1.4 STATES=ccc");
    m_setup.engine = Engine(true, L"", "%PDF-1.4 STATES=clc");
    m_setup.previewFolder = m_folder.Make("previews");
    const fs::path arguments = m_folder.Root() / "assemble-arguments";
    // The repaired copy loses the first page; --assemble writes what it was asked.
    WriteScript(m_setup.programFolder / "sorvane-repaired-copy",
                "if [ \"$1\" = --assemble ]; then out=\"$2\"; shift 2; echo \"$@\" > '" + arguments.string() +
                    "'; echo '%PDF-1.4 STATES=ccc' > \"$out\"; exit 0; fi\n"
                    "echo '%PDF-1.4 STATES=lcc' > \"$3\"\n");

    const FileResult result = RepairRow(m_host, m_row, m_setup);

    ASSERT_NE(result.Recommended(), nullptr);
    EXPECT_EQ(result.Recommended()->route, CandidateRoute::Best);
    EXPECT_EQ(result.verdict, FileVerdict::Repaired);
    EXPECT_EQ(m_row.link.text, L"Best pages");
    EXPECT_TRUE(fs::exists(Output("Invoice.pdf_Best.pdf")));
    // Page 1 from the engine's output (the best text candidate reads it), page 2 from the copy.
    const std::string asked = ReadFile(arguments);
    const auto words = QString::fromStdString(asked).simplified().split(' ');
    ASSERT_EQ(words.size(), 6) << asked;
    EXPECT_EQ(words[1], "1");
    EXPECT_EQ(words[3], "2");
    EXPECT_NE(words[0], words[2]);
    QJsonArray origins;
    for (const QJsonValue c : Report()["candidates"].toArray())
        if (c.toObject()["route"].toString() == "best")
            origins = c.toObject()["page_sources"].toArray();
    ASSERT_EQ(origins.size(), 3);
    EXPECT_EQ(origins[1].toString(), QString("repaired"));
    // The preview is kept outside the run's workspace, which is emptied.
    ASSERT_FALSE(m_row.preview.empty());
    EXPECT_EQ(m_row.preview.parent_path(), m_setup.previewFolder);
    EXPECT_TRUE(fs::exists(m_row.preview));
    EXPECT_TRUE(fs::is_empty(m_setup.workspace));
}

// A PDF whose pages show the labels, with `marks` in a comment for the stand-in inspector.
std::string LabelledPdf(const std::vector<std::string>& labels, const std::string& marks)
{
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        const std::size_t page = 4 + 2 * i;
        kids += std::to_string(page) + " 0 R ";
        const std::string text = "BT /F1 24 Tf 72 720 Td (" + labels[i] + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 "
                          "0 R >> >> /Contents " +
                          std::to_string(page + 1) + " 0 R >>");
        const std::string length = std::to_string(text.size());
        objects.push_back("<< /Length " + length + " >>\nstream\n" + text + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(labels.size()) + " >>";
    return AssemblePdf(objects, "%PDF-1.4\n%" + marks + "\n");
}

// Each page's label as libqpdf reads it from the page's content.
std::vector<std::string> PageLabels(const fs::path& file)
{
    std::vector<std::string> labels;
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(file.c_str());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    {
        Pl_Buffer buffer("content");
        page.pipeContents(&buffer);
        const auto data = buffer.getBufferSharedPointer();
        const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        const std::size_t open = text.find('(');
        const std::size_t close = text.find(')', open);
        labels.push_back(open == std::string::npos || close == std::string::npos
                             ? std::string()
                             : text.substr(open + 1, close - open - 1));
    }
    return labels;
}

// Candidates that disagree on the page count are matched by the source page object each page came
// from, and the real helper assembles them. When a candidate's origins leave a page out or name one
// twice, it cannot be matched and no best-pages file is made.
TEST_F(InspectionTest, CandidatesWithOtherPageCountsAreMatchedBySourcePage)
{
#ifndef SORVANE_REPAIRED_COPY
    GTEST_SKIP() << "the repaired-copy helper is not built";
#else
    struct Case
    {
        const char* name;
        const char* sourceMarks;
        const char* copyStates; // the repaired copy shows R3 R4 R6: the source's page 5 is not in it
        std::vector<std::string> copyOrigins; // its "page origin" lines
        const char* imageStates;              // the image rebuild shows I3 I4 I5 I6
        std::vector<std::string> best;        // the best-pages file's labels; empty when none is made
        std::vector<std::string> sources;
    };
    const char* const kObjects = "STATES=cccc OBJECTS=3,4,5,6";
    const std::vector<std::string> origins{"1 3", "2 4", "3 6"};
    const std::vector<std::string> sources{"repaired", "repaired", "image", "repaired"};
    const Case cases[] = {
        // The page both lost keeps its place with the text candidate's own.
        {"the copy lacks a page the rebuild has",
         kObjects,
         "clc",
         origins,
         "ulcu",
         {"R3", "R4", "I5", "R6"},
         sources},
        {"the source names no page objects: the longest candidate leads",
         "STATES=cccc",
         "clc",
         origins,
         "ulcu",
         {"R3", "R4", "I5", "R6"},
         sources},
        {"a blank page does not stand for one the source draws",
         kObjects,
         "cbc",
         origins,
         "uccu",
         {"R3", "I4", "I5", "R6"},
         {"repaired", "image", "image", "repaired"}},
        // Without the source's pages, the others say what the page shows.
        {"a blank page does not stand for one another candidate draws",
         "STATES=cccc",
         "cbc",
         origins,
         "uccu",
         {"R3", "I4", "I5", "R6"},
         {"repaired", "image", "image", "repaired"}},
        {"the copy names a page twice", kObjects, "clc", {"1 3", "2 3", "3 6"}, "ulcu", {}, {}},
        {"the copy names no page for its second", kObjects, "clc", {"1 3", "3 6"}, "ulcu", {}, {}},
    };
    WriteScript(m_setup.programFolder / "sorvane-inspect", kPageInspector);
    m_setup.engine = Engine(false, L"No data found", "");
    m_setup.imageRebuilds = ImageRebuilds::Always;
    m_setup.imageWriter = [](const std::vector<fs::path>& images, const fs::path& output,
                             const std::function<void(int, int)>&, std::stop_token)
    {
        WriteFile(output, ReadFile(images.front()));
        return 1;
    };
    const fs::path copy = m_folder.Root() / "copy.pdf";
    const fs::path image = m_folder.Root() / "image.pdf";
    const fs::path arguments = m_folder.Root() / "assemble-arguments";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeleteFolderTree(m_host.m_targetFolder);
        fs::create_directory(m_host.m_targetFolder);
        fs::remove(arguments);
        WriteFile(m_source, std::string("%PDF-1.4 ") + c.sourceMarks);
        WriteFile(copy, LabelledPdf({"R3", "R4", "R6"}, std::string("STATES=") + c.copyStates));
        WriteFile(image, LabelledPdf({"I3", "I4", "I5", "I6"}, std::string("STATES=") + c.imageStates));
        std::string copyLines = "printf 'page origin %s\\n'";
        for (const std::string& line : c.copyOrigins)
            copyLines += " '" + line + "'";
        // The stand-in inspector reads the assembled file's measures from a line added after it.
        WriteScript(m_setup.programFolder / "sorvane-repaired-copy",
                    "if [ \"$1\" = --assemble ]; then out=\"$2\"; echo \"$@\" > '" + arguments.string() +
                        "'; '" + SORVANE_REPAIRED_COPY + "' \"$@\" || exit $?; echo '%STATES=" +
                        std::string(c.best.size(), 'c') + "' >> \"$out\"; exit 0; fi\n" + "cp '" +
                        copy.string() + "' \"$3\"; " + copyLines + "\n");
        InstallExtractor("mkdir \"$3\"; cp '" + image.string() +
                         "' \"$3/page-1.png\"; printf 'page origin %s\\n' '1 3' '2 4' '3 5' '4 6'\n");
        CFakeRow row;
        row.source.SetText(WideFromPath(m_source));

        const FileResult result = RepairRow(m_host, row, m_setup);

        const fs::path best = Output("Invoice.pdf_Best.pdf");
        ASSERT_EQ(fs::exists(best), !c.best.empty());
        if (c.best.empty())
        {
            EXPECT_FALSE(fs::exists(arguments)) << "the helper was asked to assemble";
            EXPECT_EQ(result.verdict, FileVerdict::Partial);
            continue;
        }
        EXPECT_EQ(PageLabels(best), c.best);
        ASSERT_NE(result.Recommended(), nullptr);
        EXPECT_EQ(result.Recommended()->route, CandidateRoute::Best);
        QJsonArray sources;
        for (const QJsonValue candidate : Report()["candidates"].toArray())
            if (candidate.toObject()["route"].toString() == "best")
                sources = candidate.toObject()["page_sources"].toArray();
        std::vector<std::string> named;
        for (const QJsonValue source : sources)
            named.push_back(source.toString().toStdString());
        EXPECT_EQ(named, c.sources);
        EXPECT_TRUE(fs::is_empty(m_setup.workspace));
    }
#endif
}

// A repair whose source changes under it is made from one copy: every candidate from the same bytes,
// and the report's digest is theirs.
TEST_F(InspectionTest, EveryCandidateComesFromOneCopyOfTheSource)
{
    const fs::path source = m_source;
    m_setup.engine = [source](const fs::path& input, const fs::path& target, IStatusCell*, IProgressCell*,
                              std::wstring&, std::stop_token)
    {
        WriteFile(target, ReadFile(input));
        WriteFile(source, "%PDF-1.4 changed meanwhile"); // someone saves over the source
        return true;
    };
    WriteScript(m_setup.programFolder / "sorvane-repaired-copy", "{ cat \"$2\"; echo ' copied'; } > \"$3\"\n");
    const std::string original = ReadFile(m_source);

    const FileResult result = RepairRow(m_host, m_row, m_setup);

    EXPECT_EQ(ReadFile(Output("Invoice.pdf")), original);
    EXPECT_EQ(ReadFile(Output("Invoice.pdf_Rep1.pdf")), original + " copied\n");
    EXPECT_EQ(result.sourceSha256,
              QCryptographicHash::hash(QByteArray::fromStdString(original), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
}

// The report's own name is never a candidate's: a source called so keeps its repaired file.
TEST_F(InspectionTest, ASourceNamedLikeTheReportKeepsItsRepairedFile)
{
    m_source = m_folder.Make("odd") / "repair-report.json";
    WriteFile(m_source, "%PDF-1.4 the source");
    m_setup.engine = Engine(true, L"", "%PDF-1.4 GOOD");
    CFakeRow row;
    row.source.SetText(WideFromPath(m_source));

    const FileResult result = RepairRow(m_host, row, m_setup);

    const fs::path folder = m_host.m_targetFolder / "repair-report.json";
    ASSERT_NE(result.Recommended(), nullptr);
    EXPECT_EQ(result.Recommended()->file, folder / "repair-report.json.pdf");
    EXPECT_EQ(ReadFile(folder / "repair-report.json.pdf"), "%PDF-1.4 GOOD");
    EXPECT_NE(ReadFile(folder / "repair-report.json").find("\"verdict\""), std::string::npos);
}

// A temporary folder that cannot be written is named as the cause, and the report is not finished.
TEST_F(InspectionTest, AnUnwritableWorkspaceIsNamedAndTheReportIsNotFinished)
{
    // Root writes through permissions: a file where the folder should be stands in for a read-only one.
    fs::remove_all(m_setup.workspace);
    WriteFile(m_setup.workspace, "a file, not a folder");
    m_setup.engine = Engine(true, L"", "%PDF-1.4 GOOD");
    InstallRepairer("GOOD");

    const FileResult result = RepairRow(m_host, m_row, m_setup);

    fs::remove(m_setup.workspace);
    fs::create_directory(m_setup.workspace);
    EXPECT_TRUE(result.HasWarning(NoteCode::TempUnwritable));
    EXPECT_FALSE(result.finished);
    EXPECT_FALSE(Report()["finished"].toBool());
    // The engine still read the source itself: its output is there.
    EXPECT_EQ(ReadFile(Output("Invoice.pdf")), "%PDF-1.4 GOOD");
}

} // namespace

TEST_F(InspectionTest, PagesDrawnFromDamagedContentAreNotCleanInTheRebuild)
{
    // The rebuild looks whole (2 of 2) and would beat the half-clean repaired copy, but the page-image
    // helper drew a page of it from damaged content: then the text candidate is the one to open.
    struct Case
    {
        const char* name;
        const char* damagedLines;
        int imageClean;
        CandidateRoute recommended;
    };
    const Case cases[] = {
        {"no page damaged", "", 2, CandidateRoute::Image},
        {"one page damaged, said twice", "echo 'damaged page 2'; echo 'damaged page 2'; ", 1,
         CandidateRoute::Repaired},
        {"more damaged than clean", "echo 'damaged page 1'; echo 'damaged page 2'; echo 'damaged page 3'; ",
         0, CandidateRoute::Repaired},
    };
    m_setup.engine = Engine(false, L"No data found", "");
    m_setup.imageRebuilds = ImageRebuilds::Always;
    InstallRepairer("HALF");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeleteFolderTree(m_host.m_targetFolder);
        fs::create_directory(m_host.m_targetFolder);
        InstallExtractor(std::string("echo 'page 1 of 2'; ") + c.damagedLines +
                         "echo 'page 2 of 2'; mkdir \"$3\"; cksum < \"$2\" > \"$3/page-1.png\"\n");
        CFakeRow row;
        row.source.SetText(WideFromPath(m_source));

        const FileResult result = RepairRow(m_host, row, m_setup);

        const Candidate* image = nullptr;
        for (const Candidate& candidate : result.candidates)
            if (candidate.route == CandidateRoute::Image)
                image = &candidate;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->measures.cleanPages, c.imageClean);
        EXPECT_EQ(image->measures.pages, 2);
        ASSERT_NE(result.Recommended(), nullptr);
        EXPECT_EQ(result.Recommended()->route, c.recommended);
        const bool warned =
            std::any_of(result.warnings.begin(), result.warnings.end(),
                        [](const ResultNote& w) { return w.code == NoteCode::DamagedImagePages; });
        EXPECT_EQ(warned, c.imageClean != 2);
        for (const QJsonValue entry : Report()["candidates"].toArray())
            if (entry.toObject()["route"].toString() == "image")
            {
                EXPECT_EQ(entry.toObject()["clean_pages"].toInt(), c.imageClean);
            }
    }
}
