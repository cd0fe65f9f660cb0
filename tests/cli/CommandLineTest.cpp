#include "BatchFixtures.h"
#include "PdfFixtures.h"
#include "../QpdfTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <fstream>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

struct CToolResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

QStringList ArgumentList(const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    return list;
}

CToolResult RunTool(const fs::path& tool, const std::vector<std::string>& arguments,
                    const fs::path& workingFolder)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    process.start(QString::fromStdString(tool.string()), ArgumentList(arguments));
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Starts the tool in the background and waits until a fake helper has made `marker`, so that the run
// is busy when the test interrupts it; false when it never got that far.
bool StartAndWaitFor(QProcess& process, const fs::path& tool, const std::vector<std::string>& arguments,
                     const fs::path& marker)
{
    process.start(QString::fromStdString(tool.string()), ArgumentList(arguments));
    if (!process.waitForStarted())
        return false;
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(10ms);
    return fs::exists(marker);
}

// Waits until the process catches `signalNumber` (its handler is installed, as /proc tells), so that a
// signal sent then is the program's to answer, however slowly it started. False after 20 s.
bool WaitForSignalHandler(qint64 pid, int signalNumber)
{
    for (int i = 0; i < 2000; ++i)
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0 &&
                ((std::stoull(line.substr(7), nullptr, 16) >> (signalNumber - 1)) & 1) != 0)
                return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class CommandLineTest : public ::testing::Test
{
protected:
    // A program folder of its own, holding a copy of the tool and the helper scripts a test installs.
    void SetUp() override
    {
        m_program = m_folder.Make("program");
        m_tool = m_program / "sorvane-repair";
        fs::copy_file(SORVANE_REPAIR_TOOL, m_tool);
        m_docs = m_folder.Make("docs");
        m_target = m_folder.Root() / "out";
    }

    fs::path Doc(const std::string& name, const std::string& bytes)
    {
        fs::create_directories((m_docs / name).parent_path());
        WriteFile(m_docs / name, bytes);
        return m_docs / name;
    }

    CTestFolder m_folder;
    fs::path m_program;
    fs::path m_tool;
    fs::path m_docs;
    fs::path m_target;
};

struct UsageCase
{
    std::vector<std::string> arguments;
    int exitCode;
    const char* inOut;
    const char* inErr;
};

TEST_F(CommandLineTest, ArgumentsAndUsageErrors)
{
    const UsageCase cases[] = {
        {{}, 2, "", "Usage: sorvane-repair"},
        {{"-o"}, 2, "", "-o needs a folder"},
        {{"-o", "out"}, 2, "", "no file to repair"},
        {{"file.pdf"}, 2, "", "no target folder"},
        {{"--bogus", "-o", "out", "file.pdf"}, 2, "", "unknown option --bogus"},
        {{"--engine-only", "only-one.pdf"}, 2, "", "exactly SOURCE and TARGET"},
        {{"-o", "a", "-o", "b", "file.pdf"}, 2, "", "-o given twice"},
        {{"--help"}, 0, "Exit status: 0 when every file has a recommended result", ""},
        {{"--images", "sometimes", "-o", "out", "file.pdf"},
         2,
         "",
         "--images takes always, when-needed or never"},
        {{"--images"}, 2, "", "--images takes always"},
        {{"--version"}, 0, "sorvane-repair (Sorvane PDF Repair) ", ""},
        {{"-j", "0", "-o", "out", "file.pdf"}, 2, "", "-j takes a number of files from 1 to 256"},
        {{"-jx", "-o", "out", "file.pdf"}, 2, "", "-j takes a number"},
        {{"--shard", "3/3", "-o", "out", "file.pdf"}, 2, "", "--shard takes K/N"},
        {{"--files-from", "-o", "out"}, 2, "", ""},
        {{"--into", "out", "a.pdf"}, 2, "", "unknown option --into"},
    };
    for (const UsageCase& c : cases)
    {
        const CToolResult result = RunTool(m_tool, c.arguments, m_folder.Root());
        SCOPED_TRACE(result.err);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(Contains(result.out, c.inOut)) << result.out;
        EXPECT_TRUE(Contains(result.err, c.inErr));
    }
    EXPECT_FALSE(fs::exists(m_folder.Root() / "out"));
}

TEST_F(CommandLineTest, EngineOnlyWritesStraightToTheTarget)
{
    const fs::path good = Doc("CutInsideXref.pdf", CutInsideXrefPdf(3));
    const fs::path garbage = Doc("NoPages.pdf", NoPagesGarbage());

    CToolResult result = RunTool(m_tool, {"--engine-only", good.string(), "repaired.pdf"}, m_folder.Root());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "Step 1 of 5")) << result.err;
    EXPECT_TRUE(Contains(result.err, "33%\n")) << result.err;
    EXPECT_EQ(QpdfPageCountOfFile(m_folder.Root() / "repaired.pdf"), 3);

    result = RunTool(m_tool, {"--engine-only", garbage.string(), "nothing.pdf"}, m_folder.Root());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Contains(result.err, "No data found\n")) << result.err;
    EXPECT_FALSE(fs::exists(m_folder.Root() / "nothing.pdf"));
}

// The target is replaced only by a complete repair, as cp and qpdf replace theirs; whatever was there
// stays when the repair fails, a link's file is never written through, and only a regular file (or a
// link to one) is replaced.
TEST_F(CommandLineTest, EngineOnlyReplacesTheTargetOnlyOnSuccess)
{
    const fs::path good = Doc("Good.pdf", CutInsideXrefPdf(3));
    const fs::path garbage = Doc("NoPages.pdf", NoPagesGarbage());
    const fs::path root = m_folder.Root();
    WriteFile(root / "kept.pdf", "an earlier file");
    WriteFile(root / "replaced.pdf", "an earlier file");
    WriteFile(root / "pointed-at", "a file behind a link");
    fs::create_symlink(root / "pointed-at", root / "link.pdf");
    fs::create_symlink(root / "pointed-at", root / "link-kept.pdf");
    fs::create_directory(root / "folder.pdf");
    ASSERT_EQ(::mkfifo((root / "fifo.pdf").c_str(), 0600), 0);

    struct TargetCase
    {
        const char* target;
        fs::path source;
        fs::path workingFolder;
        int exitCode;
        const char* inErr;
    };
    const TargetCase cases[] = {
        {"kept.pdf", garbage, root, 1, "No data found\n"},
        {"link-kept.pdf", garbage, root, 1, "No data found\n"},
        {"replaced.pdf", good, root, 0, "Done\n"},
        {"link.pdf", good, root, 0, "Done\n"},
        {"folder.pdf", good, root, 1, "Target exists and is not a regular file: folder.pdf\n"},
        {"fifo.pdf", good, root, 1, "Target exists and is not a regular file: fifo.pdf\n"},
        {"Good.pdf", good, m_docs, 1, "Unable to create target file\n"}, // the source itself
    };
    for (const TargetCase& c : cases)
    {
        SCOPED_TRACE(c.target);
        const CToolResult result =
            RunTool(m_tool, {"--engine-only", c.source.string(), c.target}, c.workingFolder);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(Contains(result.err, c.inErr)) << result.err;
    }
    EXPECT_EQ(ReadFile(root / "kept.pdf"), "an earlier file");
    EXPECT_EQ(QpdfPageCountOfFile(root / "replaced.pdf"), 3);
    EXPECT_FALSE(fs::is_symlink(root / "link.pdf"));
    EXPECT_EQ(QpdfPageCountOfFile(root / "link.pdf"), 3);
    EXPECT_TRUE(fs::is_symlink(root / "link-kept.pdf"));
    EXPECT_EQ(ReadFile(root / "pointed-at"), "a file behind a link");
    EXPECT_TRUE(fs::is_empty(root / "folder.pdf"));
    EXPECT_EQ(ReadFile(good), CutInsideXrefPdf(3));
    for (const fs::path& folder : {root, m_docs})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind(".sorvane-", 0), 0u) << entry.path();
}

TEST_F(CommandLineTest, RepairsEachFileIntoItsOwnFolderWithoutHelpers)
{
    const fs::path good = Doc("Report.pdf", WellFormedPdf(2));
    const fs::path sameName = Doc("other/Report.pdf", CutInsideXrefPdf(3));
    const fs::path garbage = Doc("NoPages.pdf", NoPagesGarbage());
    const auto checksum = FileChecksum(good);

    const CToolResult result = RunTool(
        m_tool, {"-j", "1", "-o", m_target.string(), good.string(), sameName.string(), garbage.string()},
        m_docs);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(QpdfPageCountOfFile(m_target / "Report.pdf" / "Report.pdf"), 2);
    EXPECT_EQ(QpdfPageCountOfFile(m_target / "(1)Report.pdf" / "Report.pdf"), 3);
    // Nothing recovered, yet the folder keeps the report that says so.
    EXPECT_EQ(ListFolderFiles(m_target / "NoPages.pdf"), std::vector<fs::path>{"repair-report.json"});
    EXPECT_EQ(ListFolderFiles(m_target / "Report.pdf").size(), 2u);
    EXPECT_TRUE(Contains(result.out, "Done: " + good.string() + " -> " +
                                         (m_target / "Report.pdf" / "Report.pdf").string() +
                                         " (not inspected)\n"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "No data found: " + garbage.string() + "\n"));
    EXPECT_TRUE(Contains(result.out, "2 of 3 file(s) repaired. Output folder: " + m_target.string() + "\n"));
    EXPECT_TRUE(Contains(result.err, "[3/3] " + garbage.string() + ": No data found\n")) << result.err;
    EXPECT_EQ(FileChecksum(good), checksum);
}

TEST_F(CommandLineTest, HelpersBesideTheToolAddTheirCandidates)
{
    const fs::path pages = m_folder.Make("pages");
    for (const char* name : {"page-1.png", "page-2.png"})
    {
        QImage image(40, 30, QImage::Format_Grayscale8);
        image.fill(128);
        ASSERT_TRUE(image.save(QString::fromStdString((pages / name).string())));
    }
    WriteScript(m_program / "sorvane-page-images", "cp -r '" + pages.string() + "' \"$3\"\n");
    WriteScript(m_program / "sorvane-repaired-copy", "cp \"$2\" \"$3\"\n");
    const fs::path good = Doc("Report.pdf", WellFormedPdf(2));

    CToolResult result = RunTool(m_tool, {"-o", m_target.string(), good.string()}, m_docs);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const fs::path folder = m_target / "Report.pdf";
    EXPECT_EQ(QpdfPageCountOfFile(folder / "Report.pdf"), 2);
    EXPECT_EQ(QpdfPageCountOfFile(folder / "Report.pdf_image_Rep.pdf"), 2);
    EXPECT_EQ(QpdfPageCountOfFile(folder / "Report.pdf_Rep1.pdf"), 2);
    // The engine's output came out whole, so its copy and its page images equal the earlier ones.
    EXPECT_FALSE(fs::exists(folder / "Report.pdf_image2_Rep.pdf"));
    EXPECT_FALSE(fs::exists(folder / "Report.pdf_Rep2.pdf"));
    EXPECT_TRUE(Contains(ReadFile(folder / "repair-report.json"), R"("same_as":"Report.pdf")"));
    EXPECT_TRUE(Contains(result.err, ": Repairing a copy\n")) << result.err;

    // --engine-only leaves installed helpers alone.
    result = RunTool(m_tool, {"--engine-only", "-o", m_target.string(), good.string()}, m_docs);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ListFolderFiles(m_target / "(1)Report.pdf"),
              (std::vector<fs::path>{"Report.pdf", "repair-report.json"}));
}

TEST_F(CommandLineTest, InterruptFinishesTheCurrentFileAndLeavesTheRest)
{
    const fs::path started = m_folder.Root() / "started";
    WriteScript(m_program / "sorvane-page-images", "touch '" + started.string() + "'; sleep 30\n");
    WriteScript(m_program / "sorvane-repaired-copy", "cp \"$2\" \"$3\"\n");
    const fs::path first = Doc("First.pdf", WellFormedPdf(1));
    const fs::path second = Doc("Second.pdf", WellFormedPdf(1));

    QProcess process;
    ASSERT_TRUE(StartAndWaitFor(
        process, m_tool, {"-j", "1", "-o", m_target.string(), first.string(), second.string()}, started));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));

    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_TRUE(Contains(err, "Stopping: the current file is finished")) << err;
    // Once cleaned up, the tool ends by the signal, as a shell expects of Ctrl+C.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGINT);
    // The first file's helpers were ended: it says so and links what it has; the second never started.
    EXPECT_TRUE(Contains(out, "Stopped: " + first.string() + " -> " + (m_target / "First.pdf" / "First.pdf").string()))
        << out;
    EXPECT_TRUE(Contains(out, "Not started: " + second.string())) << out;
    EXPECT_TRUE(Contains(out, "0 of 2 file(s) repaired, 2 left when the run was stopped.")) << out;
    EXPECT_EQ(QpdfPageCountOfFile(m_target / "First.pdf" / "First.pdf"), 1);
    EXPECT_FALSE(fs::exists(m_target / "Second.pdf"));
    EXPECT_TRUE(fs::is_empty(m_folder.Root() / "tmp"));
}

// Pages with text inside a compressed object stream, and the cross-reference stream at the end cut
// off: our engine finds no page, the helpers built beside the tool recover them.
std::string ObjectStreamPdfWithCutXrefStream(int pageCount)
{
    const std::string whole = WithObjectStreams(TextPdf(pageCount));
    return whole.substr(0, whole.rfind("startxref") - 20);
}

// Judges each candidate by whether a page object is in it: two clean pages, or nothing.
constexpr const char* kFakeInspector =
    "for f in \"$@\"; do\n"
    "if grep -q '/Type /Page ' \"$f\"; then\n"
    "  echo '{\"pages\":2,\"clean_pages\":2,\"text_chars\":0,\"image_only\":false,"
    "\"opens_without_recovery\":true,\"warnings\":0,\"messages\":[]}'\n"
    "else\n"
    "  echo '{\"pages\":0,\"clean_pages\":0,\"text_chars\":0,\"image_only\":false,"
    "\"opens_without_recovery\":false,\"warnings\":1,\"messages\":[\"no pages\"]}'\n"
    "fi\n"
    "done\n";

TEST_F(CommandLineTest, PrintsTheRecommendedCandidateOrOneJsonObjectPerFile)
{
    WriteScript(m_program / "sorvane-inspect", kFakeInspector);
    WriteScript(m_program / "sorvane-repaired-copy", "cp \"$2\" \"$3\"\n");
    const fs::path good = Doc("Report.pdf", WellFormedPdf(2));
    const fs::path garbage = Doc("NoPages.pdf", NoPagesGarbage());

    CToolResult result =
        RunTool(m_tool, {"-j", "1", "-o", m_target.string(), good.string(), garbage.string()}, m_docs);
    EXPECT_EQ(result.exitCode, 1);
    // The source reads whole: no damage, and the copy closest to it is the one to open.
    EXPECT_TRUE(Contains(result.out, "No damage found: " + good.string() + " -> " +
                                         (m_target / "Report.pdf" / "Report.pdf_Rep1.pdf").string() +
                                         " (2 of 2 pages readable)\n"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "No data found: " + garbage.string() + "\n")) << result.out;
    EXPECT_TRUE(Contains(result.out, "1 of 2 file(s) repaired."));

    result =
        RunTool(m_tool, {"-j1", "--json", "-o", m_target.string(), good.string(), garbage.string()}, m_docs);
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << result.out;
    const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(first["verdict"].toString(), QString("repaired"));
    EXPECT_EQ(first["recommended"].toString(), QString("Report.pdf_Rep1.pdf"));
    EXPECT_TRUE(first["source_intact"].toBool());
    EXPECT_EQ(first["output_folder"].toString().toStdString(), (m_target / "(1)Report.pdf").string());
    EXPECT_EQ(first["source_sha256"].toString().toStdString(), FileChecksum(good).toHex().toStdString());
    EXPECT_EQ(second["verdict"].toString(), QString("failed"));
    EXPECT_TRUE(second["recommended"].isNull());
    EXPECT_EQ(second["engine_message"].toString(), QString("No data found"));
    EXPECT_TRUE(Contains(result.err, "1 of 2 file(s) repaired.")) << result.err;

    result = RunTool(m_tool, {"-o", m_target.string(), good.string()}, m_docs);
    EXPECT_EQ(result.exitCode, 0);
}

// Waits for a process id written into a file by a helper script.
pid_t WaitForPid(const fs::path& pidFile)
{
    for (int i = 0; i < 2000 && !(fs::exists(pidFile) && fs::file_size(pidFile) > 0); ++i)
        std::this_thread::sleep_for(10ms);
    return fs::exists(pidFile) ? std::stoi(ReadFile(pidFile)) : -1;
}

bool EndsSoon(pid_t pid)
{
    for (int i = 0; i < 500; ++i)
    {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z'))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST_F(CommandLineTest, EndingTheToolEndsItsHelpers)
{
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGKILL})
    {
        SCOPED_TRACE(signalNumber);
        const fs::path pidFile = m_folder.Root() / ("helper" + std::to_string(signalNumber));
        WriteScript(m_program / "sorvane-repaired-copy", "echo $$ > '" + pidFile.string() + "'; exec sleep 30\n");
        const fs::path source = Doc("First.pdf", WellFormedPdf(1));
        QProcess process;
        process.start(
            QString::fromStdString(m_tool.string()),
            {"-o", QString::fromStdString(m_target.string()), QString::fromStdString(source.string())});
        ASSERT_TRUE(process.waitForStarted());
        const pid_t helper = WaitForPid(pidFile);
        ASSERT_GT(helper, 0);
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        ASSERT_TRUE(process.waitForFinished(20000));
        // The tool ends as the signal asks, and takes its helper with it.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(EndsSoon(helper));
    }
}

TEST_F(CommandLineTest, RealHelpersRecoverWhatTheEngineCannot)
{
    const fs::path built = fs::path(SORVANE_REPAIR_TOOL).parent_path();
    if (!fs::exists(built / "sorvane-page-images") || !fs::exists(built / "sorvane-repaired-copy"))
        GTEST_SKIP() << "the helper programs are not built";
    fs::copy_file(built / "sorvane-page-images", m_program / "sorvane-page-images");
    fs::copy_file(built / "sorvane-repaired-copy", m_program / "sorvane-repaired-copy");
    const bool inspector = fs::exists(built / "sorvane-inspect");
    if (inspector)
        fs::copy_file(built / "sorvane-inspect", m_program / "sorvane-inspect");
    const fs::path damaged = Doc("ObjectStreams.pdf", ObjectStreamPdfWithCutXrefStream(2));

    const CToolResult result = RunTool(m_tool, {"-o", m_target.string(), damaged.string()}, m_docs);

    const fs::path folder = m_target / "ObjectStreams.pdf";
    EXPECT_EQ(QpdfPageCountOfFile(folder / "ObjectStreams.pdf_Rep1.pdf"), 2);
    // Page images are only drawn when no text candidate has every page: judged, the copy has them all.
    EXPECT_EQ(QpdfPageCountOfFile(folder / "ObjectStreams.pdf_image_Rep.pdf"), inspector ? -1 : 2);
    EXPECT_FALSE(fs::exists(folder / "ObjectStreams.pdf"));
    if (!inspector)
    {
        // Without the inspector the engine's word stands.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(Contains(result.out, "No data found: " + damaged.string())) << result.out;
        GTEST_SKIP() << "sorvane-inspect is not built: the recommendation is not checked";
    }
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "Done: " + damaged.string() + " -> " +
                                         (folder / "ObjectStreams.pdf_Rep1.pdf").string() +
                                         " (2 of 2 pages readable)"))
        << result.out;
    const QJsonObject report =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(folder / "repair-report.json"))).object();
    EXPECT_EQ(report["recommended"].toString(), QString("ObjectStreams.pdf_Rep1.pdf"));
    EXPECT_EQ(report["verdict"].toString(), QString("repaired"));
    EXPECT_EQ(report["engine_message"].toString(), QString("No data found"));
}

} // namespace

namespace
{

// Folder names under the target, each with the verdict of its report ("" without a report).
std::map<std::string, std::string> FoldersAndVerdicts(const fs::path& target)
{
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(target))
    {
        QFile report(QString::fromStdString((entry.path() / "repair-report.json").string()));
        std::string verdict;
        if (report.open(QIODevice::ReadOnly))
            verdict = QJsonDocument::fromJson(report.readAll()).object()["verdict"].toString().toStdString();
        found[entry.path().filename().string()] = verdict;
    }
    return found;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(CommandLineTest, ParallelRunsGiveTheFoldersAndVerdictsOfASerialRun)
{
    WriteScript(m_program / "sorvane-repaired-copy", "cp \"$2\" \"$3\"\n");
    const std::vector<std::string> files = {
        Doc("Report.pdf", WellFormedPdf(2)).string(),
        Doc("other/Report.pdf", CutInsideXrefPdf(3)).string(),
        Doc("NoPages.pdf", NoPagesGarbage()).string(),
        Doc("Cut.pdf", CutInsideXrefPdf(1)).string(),
        Doc("third/Report.pdf", WellFormedPdf(1)).string(),
    };
    std::map<std::string, std::string> folders[2];
    for (int jobs = 1; jobs <= 2; ++jobs)
    {
        const fs::path target = m_folder.Root() / ("out" + std::to_string(jobs));
        std::vector<std::string> arguments = {"-j", std::to_string(jobs), "--json", "-o", target.string()};
        arguments.insert(arguments.end(), files.begin(), files.end());
        const CToolResult result = RunTool(m_tool, arguments, m_docs);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        folders[jobs - 1] = FoldersAndVerdicts(target);
        // One line per file, each naming its place in the list, whatever the order they finished in.
        std::set<int> indices;
        for (const std::string& line : Lines(result.out))
        {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            const int index = object["index"].toInt(-1);
            ASSERT_GE(index, 0) << line;
            EXPECT_EQ(object["source"].toString().toStdString(), files[static_cast<std::size_t>(index)]);
            indices.insert(index);
        }
        EXPECT_EQ(indices, (std::set<int>{0, 1, 2, 3, 4}));
    }
    EXPECT_EQ(folders[0], folders[1]);
    EXPECT_EQ(folders[1].at("(1)Report.pdf"), "repaired");
    EXPECT_EQ(folders[1].at("(2)Report.pdf"), "repaired");
    EXPECT_EQ(QpdfPageCountOfFile(m_folder.Root() / "out2" / "(1)Report.pdf" / "Report.pdf"), 3);
}

TEST_F(CommandLineTest, AWorkerThatDiesTakesOnlyItsCurrentFileWithIt)
{
    // The image helper ends the run that started it when it is handed the marked file.
    WriteScript(m_program / "sorvane-page-images", "grep -q WORKER-KILLER \"$2\" && kill -KILL $PPID; exit 1\n");
    std::vector<std::string> arguments = {"-j", "2", "-o", m_target.string()};
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf"})
    {
        const std::string marker = std::string(name) == "b.pdf" ? "%WORKER-KILLER\n" : "";
        arguments.push_back(Doc(name, WellFormedPdf(1) + marker).string());
    }

    const CToolResult result = RunTool(m_tool, arguments, m_docs);

    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "5 of 6 file(s) repaired")) << result.out;
    const std::map<std::string, std::string> folders = FoldersAndVerdicts(m_target);
    EXPECT_EQ(folders, (std::map<std::string, std::string>{{"a.pdf", "repaired"},
                                                           {"b.pdf", ""},
                                                           {"c.pdf", "repaired"},
                                                           {"d.pdf", "repaired"},
                                                           {"e.pdf", "repaired"},
                                                           {"f.pdf", "repaired"}}));
}

TEST_F(CommandLineTest, InterruptedParallelRunResumesWithSkipDone)
{
    // The image helper is slow, so the run is still busy with its first two files at Ctrl+C; once the
    // run is resumed it is quick.
    const fs::path started = m_folder.Root() / "started";
    const fs::path resumed = m_folder.Root() / "resumed";
    WriteScript(m_program / "sorvane-page-images",
                "touch '" + started.string() + "'; [ -e '" + resumed.string() + "' ] || sleep 0.3; exit 1\n");
    std::vector<std::string> files;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"})
        files.push_back(Doc(name, WellFormedPdf(1)).string());

    std::vector<std::string> arguments = {"-j", "2", "-o", m_target.string()};
    arguments.insert(arguments.end(), files.begin(), files.end());
    QProcess process;
    ASSERT_TRUE(StartAndWaitFor(process, m_tool, arguments, started));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGINT);
    const std::map<std::string, std::string> first = FoldersAndVerdicts(m_target);
    EXPECT_GE(first.size(), 1u);
    EXPECT_LT(first.size(), files.size());
    for (const auto& [folder, verdict] : first)
        EXPECT_EQ(verdict, "repaired") << folder; // the files that had started were finished

    WriteFile(resumed, "");
    std::vector<std::string> again = {"-j", "2", "--skip-done", "-o", m_target.string()};
    again.insert(again.end(), files.begin(), files.end());
    const CToolResult result = RunTool(m_tool, again, m_docs);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(
        Contains(result.out, "5 of 5 file(s) repaired (" + std::to_string(first.size()) + " already done)"))
        << result.out;
    // Each file exactly once: one folder per source, none numbered "(1)".
    const std::map<std::string, std::string> all = FoldersAndVerdicts(m_target);
    EXPECT_EQ(all, (std::map<std::string, std::string>{{"a.pdf", "repaired"},
                                                       {"b.pdf", "repaired"},
                                                       {"c.pdf", "repaired"},
                                                       {"d.pdf", "repaired"},
                                                       {"e.pdf", "repaired"}}));
}

TEST_F(CommandLineTest, SecondInterruptStopsRunningFilesAndRemovesTheirFolders)
{
    const fs::path started = m_folder.Root() / "started";
    WriteScript(m_program / "sorvane-page-images", "touch '" + started.string() + "'; sleep 30\n");
    std::vector<std::string> arguments = {"-j", "2", "-o", m_target.string()};
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        arguments.push_back(Doc(name, WellFormedPdf(1)).string());
    QProcess process;
    ASSERT_TRUE(StartAndWaitFor(process, m_tool, arguments, started));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    std::this_thread::sleep_for(100ms);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000)); // well before the helpers' 30 s
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGINT);
    EXPECT_TRUE(FoldersAndVerdicts(m_target).empty());
    EXPECT_TRUE(Contains(process.readAllStandardOutput().toStdString(), "Stopped: "));
}

TEST_F(CommandLineTest, FilesFromAListKeepOddNames)
{
    const fs::path withNewline = Doc("two\nlines.pdf", WellFormedPdf(1));
    const fs::path withSpace = Doc("with space.pdf", WellFormedPdf(1));
    const fs::path nonLatin = Doc("\u00dcbersicht \u8acb\u6c42.pdf", WellFormedPdf(1));
    const fs::path list = m_folder.Root() / "list";
    WriteFile(list, withNewline.string() + '\0' + withSpace.string() + '\0' + nonLatin.string() + '\0');
    // Two jobs: the names also pass through the workers' input whole.
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(jobs);
        fs::remove_all(m_target);
        const CToolResult result = RunTool(
            m_tool, {"-j", jobs, "--files-from", list.string(), "-0", "-o", m_target.string()}, m_docs);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(QpdfPageCountOfFile(m_target / "two\nlines.pdf" / "two\nlines.pdf"), 1);
        EXPECT_EQ(QpdfPageCountOfFile(m_target / "with space.pdf" / "with space.pdf"), 1);
        EXPECT_EQ(QpdfPageCountOfFile(m_target / nonLatin.filename() / nonLatin.filename()), 1);
    }

    const CToolResult folder = RunTool(m_tool, {"-o", m_target.string(), m_docs.string()}, m_docs);
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_TRUE(Contains(folder.err, "add -r")) << folder.err;
}

namespace
{

struct CRunOptions
{
    std::map<std::string, std::string> environment; // changed variables
    std::string standardOutputFile;                 // instead of a pipe
};

// RunTool with a bound: a run that has not ended after a minute is killed and gives exit code -1.
CToolResult RunToolBounded(const fs::path& tool, const std::vector<std::string>& arguments,
                           const fs::path& workingFolder, const CRunOptions& options = {})
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : options.environment)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(environment);
    if (!options.standardOutputFile.empty())
        process.setStandardOutputFile(QString::fromStdString(options.standardOutputFile));
    process.start(QString::fromStdString(tool.string()), ArgumentList(arguments));
    if (!process.waitForFinished(60000))
    {
        process.kill();
        process.waitForFinished(-1);
        return {-1, process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

std::set<std::string> FolderNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

// Whatever a source is, it is looked at before anything is read or made: what is no regular file (even
// behind a link) or is missing is named and counts as not repaired; a file listed twice is repaired once.
TEST_F(CommandLineTest, SourcesThatAreNoRegularFileAreRefusedBeforeAnyFolder)
{
    const fs::path good = Doc("good.pdf", WellFormedPdf(1));
    fs::create_symlink("/dev/zero", m_docs / "zeros.pdf");
    ASSERT_EQ(::mkfifo((m_docs / "fifo.pdf").c_str(), 0600), 0);
    fs::create_symlink(m_docs / "fifo.pdf", m_docs / "to fifo.pdf");
    fs::create_directory(m_docs / "folder.pdf");
    fs::create_symlink(good, m_docs / "again.pdf");
    const fs::path list = m_folder.Root() / "list";
    WriteFile(list, (m_docs / "folder.pdf").string() + "\n" + good.string() + "\n");

    const CToolResult result =
        RunToolBounded(m_tool,
                       {"-j", "1", "--files-from", list.string(), "-o", m_target.string(), good.string(),
                        "zeros.pdf", "to fifo.pdf", "missing.pdf", "again.pdf"},
                       m_docs);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(FolderNames(m_target), std::set<std::string>{"good.pdf"});
    for (const std::string& line : std::vector<std::string>{
             "not a regular file: zeros.pdf", "not a regular file: to fifo.pdf", "no such file: missing.pdf",
             "not a regular file: " + (m_docs / "folder.pdf").string(),
             "listed again, repaired once: again.pdf"})
        EXPECT_TRUE(Contains(result.err, line)) << line << "\n" << result.err;
    EXPECT_TRUE(Contains(result.out, "1 of 5 file(s) repaired")) << result.out;
    EXPECT_FALSE(Contains(result.err, "input could not be written")) << result.err;

    // A folder named as the list is a usage error, as a missing list is.
    const CToolResult folderList =
        RunToolBounded(m_tool, {"--files-from", m_docs.string(), "-o", m_target.string()}, m_docs);
    EXPECT_EQ(folderList.exitCode, 2) << folderList.err;
    EXPECT_TRUE(Contains(folderList.err, "cannot read the list")) << folderList.err;
}

// A list that never ends (a FIFO whose writer stays silent) does not hold the tool: every stop signal
// ends it while it waits.
TEST_F(CommandLineTest, EveryStopSignalEndsAWaitForTheList)
{
    const fs::path fifo = m_folder.Root() / "list.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT})
    {
        SCOPED_TRACE(signalNumber);
        QProcess process;
        process.start(QString::fromStdString(m_tool.string()),
                      ArgumentList({"--files-from", fifo.string(), "-o", m_target.string()}));
        ASSERT_TRUE(process.waitForStarted());
        // Opened once the tool reads it; never waited for without a bound.
        int writer = -1;
        for (int i = 0; i < 1000 && writer < 0; ++i)
        {
            writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0)
                std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(writer, 0);
        std::this_thread::sleep_for(300ms);
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        const bool ended = process.waitForFinished(10000);
        ::close(writer);
        if (!ended)
            process.kill();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(process.exitStatus() == QProcess::CrashExit || process.exitCode() == 1);
    }
}

// --skip-done reads each source to its end for its digest; on a source of many gigabytes the first
// stop signal ends that read, and the file is listed as not started.
TEST_F(CommandLineTest, FirstStopEndsTheDigestOfAHugeSource)
{
    const fs::path huge = m_folder.Root() / "huge.pdf";
    {
        std::ofstream(huge, std::ios::binary) << "%PDF-1.4\n";
    }
    fs::resize_file(huge, 64ull << 30); // sparse: hashing it would take minutes
    QProcess process;
    process.start(QString::fromStdString(m_tool.string()),
                  ArgumentList({"--skip-done", "-o", m_target.string(), huge.string()}));
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(WaitForSignalHandler(process.processId(), SIGTERM));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(20000);
    if (!ended)
        process.kill();
    ASSERT_TRUE(ended);
    // Ended by the signal it was sent, after its summary.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(Contains(process.readAllStandardError().toStdString(), "Not started"));
}

// Planted reports in the target cannot hold or crash a --skip-done run: links to devices and FIFOs are
// not opened, and their sources are repaired again.
TEST_F(CommandLineTest, SkipDoneReadsNoPlantedReport)
{
    const fs::path a = Doc("a.pdf", WellFormedPdf(1));
    const fs::path b = Doc("b.pdf", WellFormedPdf(2));
    for (const char* name : {"zeros", "random", "fifo"})
        fs::create_directories(m_target / name);
    fs::create_symlink("/dev/zero", m_target / "zeros" / "repair-report.json");
    fs::create_symlink("/dev/urandom", m_target / "random" / "repair-report.json");
    ASSERT_EQ(::mkfifo((m_target / "fifo" / "repair-report.json").c_str(), 0600), 0);
    const CToolResult result = RunToolBounded(
        m_tool, {"-j", "1", "--skip-done", "-o", m_target.string(), a.string(), b.string()}, m_docs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "2 of 2 file(s) repaired")) << result.out;
    for (const char* name : {"zeros", "random", "fifo"})
        EXPECT_TRUE(Contains(result.err, (m_target / name / "repair-report.json").string())) << result.err;
}

// Runs into a folder inside what they walk take only the sources, however often they are repeated.
TEST_F(CommandLineTest, RerunsNeverTakeTheirOwnResults)
{
    Doc("in/a.pdf", WellFormedPdf(1));
    Doc("in/b.pdf", WellFormedPdf(1));
    const fs::path target = m_docs / "in" / "out";
    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE(run);
        const CToolResult result = RunToolBounded(m_tool, {"-j", "1", "-r", "-o", "in/out", "in"}, m_docs);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(Contains(result.out, "2 of 2 file(s) repaired")) << result.out;
        EXPECT_EQ(FolderNames(target).size(), 2u * run);
    }
    // Old results elsewhere in the tree are left out too.
    fs::rename(target, m_docs / "in" / "old");
    const CToolResult result =
        RunToolBounded(m_tool, {"-j", "1", "--skip-done", "-r", "-o", "in/new", "in"}, m_docs);
    EXPECT_TRUE(Contains(result.out, "2 of 2 file(s) repaired")) << result.out;
    for (int run = 0; run < 2; ++run)
    {
        const CToolResult again =
            RunToolBounded(m_tool, {"-j", "1", "--skip-done", "-r", "-o", "in/new", "in"}, m_docs);
        EXPECT_TRUE(Contains(again.out, "2 of 2 file(s) repaired (2 already done)")) << again.out;
    }
    EXPECT_EQ(FolderNames(m_docs / "in" / "new").size(), 2u);
}

// A name cannot write a line of its own or a command to the terminal: every control character is
// printed escaped, in the result lines, the progress and the --json summary alike.
TEST_F(CommandLineTest, NamesCannotForgeLinesOrDriveTheTerminal)
{
    const std::string name = "a.pdf\nDone: fake.pdf -> fake.pdf (9 / 9 clean pages)\x1b[2J\x07\r.pdf";
    Doc(name, WellFormedPdf(1));
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(jobs);
        fs::remove_all(m_target);
        Doc("second.pdf", WellFormedPdf(1));
        const CToolResult result =
            RunToolBounded(m_tool, {"-j", jobs, "-o", m_target.string(), name, "second.pdf"}, m_docs);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (const std::string& line : Lines(result.out + result.err))
        {
            EXPECT_NE(line.rfind("Done: fake.pdf", 0), 0u) << line;
            for (const char c : line)
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << line;
        }
        EXPECT_TRUE(Contains(result.out, "a.pdf\\x0aDone: fake.pdf")) << result.out;
        EXPECT_TRUE(Contains(result.out, "\\x1b[2J\\x07\\x0d.pdf")) << result.out;
    }
}

// Lists written on other systems, and entries no path can be.
TEST_F(CommandLineTest, ListsLoseTheCarriageReturnAndRefuseOverlongEntriesByNumber)
{
    const fs::path a = Doc("a.pdf", WellFormedPdf(1));
    const fs::path b = Doc("b.pdf", WellFormedPdf(1));
    const fs::path list = m_folder.Root() / "list";
    WriteFile(list, a.string() + "\r\n" + std::string(20000, 'x') + "\r\n" + b.string() + "\r\n");
    const CToolResult result =
        RunToolBounded(m_tool, {"-j", "1", "--files-from", list.string(), "-o", m_target.string()}, m_docs);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(FolderNames(m_target), (std::set<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(Contains(result.err, "entry 2 of the list is longer than the system's path limit"))
        << result.err;
    EXPECT_TRUE(Contains(result.out, "2 of 3 file(s) repaired")) << result.out;
    EXPECT_LT(result.err.size(), 2000u); // the entry is not echoed
}

// The smaller ways a run could lose or hide a result.
TEST_F(CommandLineTest, FullOutputLongNamesAndLeftoversAreHandled)
{
    const fs::path a = Doc("a.pdf", WellFormedPdf(1));
    // --json into a full device: the results are lost, and the status says so.
    const CToolResult full = RunToolBounded(
        m_tool, {"--json", "-j", "1", "-o", m_target.string(), a.string()}, m_docs, {{}, "/dev/full"});
    EXPECT_EQ(full.exitCode, 1) << full.err;
    EXPECT_TRUE(Contains(full.err, "could not be written to standard output")) << full.err;

    // A name of 255 bytes still gets its numbered folders.
    const std::string longName = std::string(251, 'n') + ".pdf";
    Doc(longName, WellFormedPdf(1));
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(RunToolBounded(m_tool, {"-j", "1", "-o", m_target.string(), longName}, m_docs).exitCode, 0);
    EXPECT_TRUE(fs::exists(m_target / longName / "repair-report.json"));
    EXPECT_TRUE(fs::exists(m_target / ("(1)" + std::string(248, 'n') + ".pdf") / "repair-report.json"));

    // Files that only look like staging files are the user's: a name and a dead PID prove nothing.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const fs::path lookAlikes[] = {m_target / "a.pdf" / ".sorvane-4000001-1.part",
                                   m_target / ".sorvane-4194304-4.part", m_docs / ".sorvane-4000001-1.part"};
    for (const fs::path& part : lookAlikes)
    {
        WriteFile(part, "the user's");
        fs::last_write_time(part, hourAgo);
    }
    EXPECT_EQ(RunToolBounded(m_tool, {"-j", "1", "-o", m_target.string(), a.string()}, m_docs).exitCode, 0);
    EXPECT_EQ(RunToolBounded(m_tool, {"--engine-only", a.string(), (m_docs / "fixed.pdf").string()}, m_docs)
                  .exitCode,
              0);
    for (const fs::path& part : lookAlikes)
        EXPECT_EQ(ReadFile(part), "the user's") << part;
}

// The workspace of a run killed outright (a copy of the source) is removed by the next run, whichever
// way it starts; nothing of another run's is touched.
TEST_F(CommandLineTest, TheNextRunRemovesWhatAKilledRunLeft)
{
    const fs::path marker = m_folder.Root() / "helper-started";
    WriteScript(m_program / "sorvane-repaired-copy", "touch '" + marker.string() + "'; exec sleep 30\n");
    const fs::path source = Doc("First.pdf", WellFormedPdf(1));
    const fs::path temporary = m_folder.Root() / "tmp";
    const auto runFolders = [&]
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(temporary))
            if (entry.path().filename().string().starts_with("sorvane-"))
                names.insert(entry.path().filename().string());
        return names;
    };
    for (const std::vector<std::string>& next :
         {std::vector<std::string>{"-o", m_target.string(), source.string()},
          std::vector<std::string>{"--engine-only", source.string(), (m_docs / "fixed.pdf").string()}})
    {
        fs::remove(marker);
        QProcess killed;
        ASSERT_TRUE(StartAndWaitFor(killed, m_tool, {"-o", m_target.string(), source.string()}, marker));
        ASSERT_EQ(runFolders().size(), 1u);
        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        ASSERT_TRUE(killed.waitForFinished(20000));
        ASSERT_EQ(runFolders().size(), 1u); // the kill left it

        // A run in progress keeps its own folder while the next one sweeps.
        fs::remove(marker);
        QProcess live;
        ASSERT_TRUE(StartAndWaitFor(live, m_tool, {"-o", (m_folder.Root() / "live").string(), source.string()},
                                    marker));
        const std::set<std::string> liveFolder = runFolders();
        fs::remove(m_program / "sorvane-repaired-copy");
        EXPECT_EQ(RunTool(m_tool, next, m_docs).exitCode, 0);
        WriteScript(m_program / "sorvane-repaired-copy", "touch '" + marker.string() + "'; exec sleep 30\n");
        EXPECT_EQ(runFolders().size(), 1u);
        for (const std::string& name : runFolders())
            EXPECT_EQ(liveFolder.count(name), 1u) << name;
        live.kill();
        live.waitForFinished(20000);
        // This one was killed too: the next pass of the loop, or the test folder, takes it.
        for (const std::string& name : runFolders())
            DeleteFolderTree(temporary / name);
    }
}

// Whom the source refuses, its repaired copies and its report refuse too, whatever the umask allows;
// a source others may read gives results they may read. Every candidate is written, by every route.
TEST_F(CommandLineTest, ResultsTakeNoMoreRightsThanTheirSource)
{
    const fs::path built = fs::path(SORVANE_REPAIR_TOOL).parent_path();
    for (const char* helper : {"sorvane-page-images", "sorvane-repaired-copy", "sorvane-inspect"})
        if (fs::exists(built / helper))
            fs::copy_file(built / helper, m_program / helper);
    const mode_t previousMask = ::umask(022);
    const fs::path privateSource = Doc("Private.pdf", ObjectStreamPdfWithCutXrefStream(2));
    const fs::path sharedSource = Doc("Shared.pdf", ObjectStreamPdfWithCutXrefStream(2));
    ::chmod(privateSource.c_str(), 0600);
    ::chmod(sharedSource.c_str(), 0640);
    const auto modeOf = [](const fs::path& path)
    {
        struct stat info
        {
        };
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
    };
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(jobs);
        DeleteFolderTree(m_target);
        const CToolResult result = RunTool(
            m_tool, {"--images", "always", "-j", jobs, "-o", m_target.string(), privateSource.string(), sharedSource.string()},
            m_docs);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        for (const auto& [name, folderMode, fileMode] :
             {std::tuple{"Private.pdf", 0700u, 0600u}, std::tuple{"Shared.pdf", 0750u, 0640u}})
        {
            const fs::path folder = m_target / name;
            EXPECT_EQ(modeOf(folder), folderMode) << folder;
            int files = 0;
            for (const auto& entry : fs::directory_iterator(folder))
            {
                EXPECT_EQ(modeOf(entry.path()), fileMode) << entry.path();
                ++files;
            }
            EXPECT_GE(files, fs::exists(m_program / "sorvane-page-images") ? 3 : 2) << folder; // candidates, report
        }
    }
    const fs::path whole = Doc("Whole.pdf", WellFormedPdf(1));
    ::chmod(whole.c_str(), 0600);
    EXPECT_EQ(RunTool(m_tool, {"--engine-only", whole.string(), (m_docs / "fixed.pdf").string()}, m_docs).exitCode, 0);
    EXPECT_EQ(modeOf(m_docs / "fixed.pdf"), 0600u);
    ::umask(previousMask);
}

// An owner's file that forbids printing, copying and changes (AES-128, empty user password), its xref
// table blanked.
std::string RestrictedPdfWithXrefBlanked(int pageCount)
{
    const std::string classic = TextPdf(pageCount);
    QPDF pdf;
    pdf.processMemoryFile("classic", classic.data(), classic.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setR4EncryptionParametersInsecure("", "owner", true, false, false, false, false, false, qpdf_r3p_none,
                                             true, true);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    std::string whole(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    const std::size_t xref = whole.rfind("\nxref") + 1;
    const std::size_t trailer = whole.rfind("trailer");
    whole.replace(xref, trailer - xref, trailer - xref, ' ');
    return whole;
}

// A rebuild that keeps the source's restrictions keeps its encryption; the image rebuild cannot, and
// the report and the result line say so.
TEST_F(CommandLineTest, ARebuildWithoutTheSourcesEncryptionSaysSo)
{
    const fs::path built = fs::path(SORVANE_REPAIR_TOOL).parent_path();
    if (!fs::exists(built / "sorvane-page-images") || !fs::exists(built / "sorvane-repaired-copy"))
        GTEST_SKIP() << "the helper programs are not built";
    for (const char* helper : {"sorvane-page-images", "sorvane-repaired-copy", "sorvane-inspect"})
        if (fs::exists(built / helper))
            fs::copy_file(built / helper, m_program / helper);
    const fs::path restricted = Doc("Restricted.pdf", RestrictedPdfWithXrefBlanked(2));
    const fs::path plain = Doc("Plain.pdf", ObjectStreamPdfWithCutXrefStream(2));

    const CToolResult result = RunTool(
        m_tool, {"--images", "always", "-j", "1", "-o", m_target.string(), restricted.string(), plain.string()},
        m_docs);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto encrypted = [](const fs::path& file)
    {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(file.c_str());
        return pdf.isEncrypted() && !pdf.allowPrintLowRes() && !pdf.allowExtractAll();
    };
    const fs::path folder = m_target / "Restricted.pdf";
    EXPECT_TRUE(encrypted(folder / "Restricted.pdf_Rep1.pdf"));
    ASSERT_TRUE(fs::exists(folder / "Restricted.pdf_image_Rep.pdf"));
    EXPECT_FALSE(encrypted(folder / "Restricted.pdf_image_Rep.pdf"));
    const QJsonObject report =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(folder / "repair-report.json"))).object();
    const std::string warnings = QJsonDocument(report["warnings"].toArray()).toJson().toStdString();
    EXPECT_TRUE(Contains(warnings, "restrictions-dropped")) << warnings;
    EXPECT_TRUE(Contains(warnings, "Restricted.pdf_image_Rep.pdf")) << warnings;
    EXPECT_TRUE(Contains(result.out, "restrictions-dropped: Restricted.pdf_image_Rep.pdf is not encrypted"))
        << result.out;
    // A plain source's rebuild has nothing to drop.
    const std::string plainReport = ReadFile(m_target / "Plain.pdf" / "repair-report.json");
    EXPECT_TRUE(fs::exists(m_target / "Plain.pdf" / "Plain.pdf_image_Rep.pdf"));
    EXPECT_FALSE(Contains(plainReport, "restrictions-dropped")) << plainReport;
}

// A temporary folder that cannot be written stops the run before its first file, with a reason.
TEST_F(CommandLineTest, UnwritableTemporaryFolderIsAUsageError)
{
    const fs::path a = Doc("a.pdf", WellFormedPdf(1));
    const CToolResult result =
        RunToolBounded(m_tool, {"-o", m_target.string(), a.string()}, m_docs, {{{"TMPDIR", "/sys"}}, ""});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, "temporary folder cannot be written")) << result.err;
    EXPECT_FALSE(fs::exists(m_target));
}

namespace
{

// A run's standard output with each --json line's target folder written as TARGET, so that runs into
// two folders compare.
std::string WithoutTarget(std::string text, const fs::path& target)
{
    const std::string folder = target.string();
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "TARGET");
    return text;
}

} // namespace

// What a script or a person reads does not depend on -j: the same lines, warnings included, in list
// order, for human output and for --json alike.
TEST_F(CommandLineTest, OneAndTwoJobsPrintTheSameLines)
{
    // The page-image helper fails on the marked file: it gets a warning.
    const fs::path pages = m_folder.Make("pages");
    QImage image(40, 30, QImage::Format_Grayscale8);
    image.fill(128);
    ASSERT_TRUE(image.save(QString::fromStdString((pages / "page-1.png").string())));
    WriteScript(m_program / "sorvane-page-images",
                "grep -q WARN-ME \"$2\" && exit 1\ncp -r '" + pages.string() + "' \"$3\"\n");
    const std::vector<std::string> files = {
        Doc("Slow.pdf", WellFormedPdf(30)).string(), // finishes last with two jobs
        Doc("Warned.pdf", WellFormedPdf(1) + "%WARN-ME\n").string(),
        Doc("NoPages.pdf", NoPagesGarbage()).string(),
    };
    struct OutputCase
    {
        std::vector<std::string> options;
        const char* mustHold;
    };
    const OutputCase cases[] = {
        {{"--images=always"}, "  helper-failed: "},
        {{"--images=always", "--json"}, "\"code\":\"helper-failed\""},
    };
    for (const OutputCase& c : cases)
    {
        std::string outputs[2];
        for (int jobs = 1; jobs <= 2; ++jobs)
        {
            SCOPED_TRACE(testing::PrintToString(c.options) + " -j" + std::to_string(jobs));
            const fs::path target = m_folder.Root() / ("out" + std::to_string(jobs));
            fs::remove_all(target);
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {"-j" + std::to_string(jobs), "-o" + target.string()});
            arguments.insert(arguments.end(), files.begin(), files.end());
            const CToolResult result = RunToolBounded(m_tool, arguments, m_docs);
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_TRUE(Contains(result.out, c.mustHold)) << result.out;
            outputs[jobs - 1] = WithoutTarget(result.out, target);
        }
        EXPECT_EQ(outputs[0], outputs[1]);
        const std::vector<std::string> lines = Lines(outputs[1]);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(Contains(lines.front(), "Slow.pdf")) << outputs[1]; // list order, not finishing order
    }
}

// --json accounts for every input, one line each: a missing file, a second name of a file, and with
// --skip-done a file an earlier run finished.
TEST_F(CommandLineTest, JsonGivesOneLinePerInput)
{
    const fs::path done = Doc("done.pdf", WellFormedPdf(1));
    const fs::path fresh = Doc("fresh.pdf", WellFormedPdf(1));
    fs::create_symlink(fresh, m_docs / "again.pdf");
    ASSERT_EQ(RunToolBounded(m_tool, {"-j1", "-o", m_target.string(), done.string()}, m_docs).exitCode, 0);

    const fs::path other = Doc("other.pdf", WellFormedPdf(2)); // with fresh.pdf, two files for two jobs
    const std::vector<std::string> inputs = {done.string(), (m_docs / "missing.pdf").string(), fresh.string(),
                                             (m_docs / "again.pdf").string(), other.string()};
    const std::vector<std::pair<std::string, std::string>> expected = {{"already-done", "repaired"},
                                                                       {"missing", "failed"},
                                                                       {"run", "repaired"},
                                                                       {"duplicate", "not-started"},
                                                                       {"run", "repaired"}};
    for (const char* jobs : {"-j1", "-j2"})
    {
        SCOPED_TRACE(jobs);
        std::vector<std::string> arguments = {jobs, "--json", "--skip-done", "-o", m_target.string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const CToolResult result = RunToolBounded(m_tool, arguments, m_docs);
        EXPECT_EQ(result.exitCode, 1) << result.err; // the missing file
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_EQ(lines.size(), inputs.size()) << result.out;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(lines[i])).object();
            EXPECT_EQ(line["format"].toInt(), 1) << lines[i];
            EXPECT_EQ(line["index"].toInt(-1), static_cast<int>(i)) << lines[i];
            EXPECT_EQ(line["source"].toString().toStdString(), inputs[i]) << lines[i];
            EXPECT_EQ(line["input"].toString().toStdString(), expected[i].first) << lines[i];
            EXPECT_EQ(line["verdict"].toString().toStdString(), expected[i].second) << lines[i];
        }
        EXPECT_TRUE(Contains(lines[3], "\"first_index\":2")) << lines[3];
        for (const char* folder : {"fresh.pdf", "other.pdf"})
            fs::remove_all(m_target / folder);
    }
    const QJsonObject report =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(ReadFile(m_target / "done.pdf" / "repair-report.json")))
            .object();
    EXPECT_EQ(report["format"].toInt(), 1);
}

// Ctrl+C at a terminal reaches the whole foreground group: the shell running the loop and the tool.
// bash goes on with its loop unless the tool died of the signal, so the tool ends by it once it has
// cleaned up.
TEST_F(CommandLineTest, InterruptStopsAShellLoop)
{
    if (!fs::exists("/bin/bash") || !fs::exists("/usr/bin/setsid"))
        GTEST_SKIP() << "needs bash and setsid";
    const fs::path started = m_folder.Root() / "started";
    WriteScript(m_program / "sorvane-page-images", "touch '" + started.string() + "'; sleep 30\n");
    const fs::path ran = m_folder.Root() / "ran";
    Doc("a.pdf", WellFormedPdf(1));
    Doc("b.pdf", WellFormedPdf(1));
    const std::string loop = "for f in a.pdf b.pdf; do '" + m_tool.string() + "' -o '" + m_target.string() +
                             "' \"$f\"; echo \"$f\" >> '" + ran.string() + "'; done";
    QProcess shell;
    shell.setWorkingDirectory(QString::fromStdString(m_docs.string()));
    // A session of its own: its process group stands for the terminal's foreground group.
    shell.start("/usr/bin/setsid", {"/bin/bash", "-c", QString::fromStdString(loop)});
    ASSERT_TRUE(shell.waitForStarted());
    for (int i = 0; i < 2000 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(started));
    const pid_t group = static_cast<pid_t>(shell.processId());
    ::kill(-group, SIGINT);
    const bool ended = shell.waitForFinished(20000);
    if (!ended)
        ::kill(-group, SIGKILL); // the loop went on: take it and its helpers down
    ASSERT_TRUE(ended) << "the loop went on after Ctrl+C";
    // The loop ended with the first file: the second never started.
    EXPECT_TRUE(shell.exitStatus() == QProcess::CrashExit || shell.exitCode() == 128 + SIGINT);
    EXPECT_FALSE(fs::exists(m_target / "b.pdf"));
    EXPECT_EQ(ReadFile(ran), "") << "the loop went on after Ctrl+C";
}

// LANG decides the language of the texts for people; the JSON's names stay English.
TEST_F(CommandLineTest, TextsFollowTheUsersLanguage)
{
    CRunOptions german;
    german.environment = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}};
    CToolResult result = RunToolBounded(m_tool, {"--help"}, m_docs, german);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(Contains(result.out, "Repariert beschädigte PDF-Dateien.")) << result.out;
    EXPECT_TRUE(Contains(result.out, "Vorgabe: when-needed")) << result.out;

    CRunOptions french;
    french.environment = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANGUAGE", ""}};
    result =
        RunToolBounded(m_tool, {"-j1", "--json", "-o", m_target.string(), "missing.pdf"}, m_docs, french);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Contains(result.err, "non réparé, fichier introuvable")) << result.err;
    const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
    EXPECT_EQ(line["status"].toString(), QString::fromUtf8("Fichier introuvable"));
    EXPECT_EQ(line["input"].toString(), QString("missing"));
    EXPECT_EQ(line["failure"].toString(), QString("source-unreadable"));
}
