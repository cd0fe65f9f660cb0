/*
 * Tests the index of earlier reports that decides which sources a rerun may treat as done. Reports
 * reach a CFinishedReports either as JSON text through AddReport, on an index built with an empty
 * folder, or from repair-report.json files in the subfolders of a target folder, which the
 * constructor reads. Contains, WasRepaired and EarlierVerdict then answer for a pair of source
 * path and digest. Report builds a minimal report around the shared digest, and the folder test
 * checks that Skipped lists every planted report that was refused.
 */
#include "FinishedReports.h"
#include "BatchFixtures.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

// The one digest every report claims for its source; a lookup with any other digest, such as
// "0000" below, must find nothing.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Goes through Qt's base64 so that a path which is not valid UTF-8 can be put in source_b64 byte
// for byte.
std::string Base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Appends the given JSON members after a comma that is already written, so fields must not be
// empty; e.g. Report(R"("source":"/in/a.pdf")") yields a repaired report for /in/a.pdf with
// kDigest.
std::string Report(const std::string& fields)
{
    return R"({"source_sha256":")" + kDigest + R"(","verdict":"repaired","status":"Repaired",)" + fields +
           "}";
}

// Which reports make their source done: the exact bytes of its path, and a run that finished.
TEST(FinishedReports, MatchesExactBytesOfFinishedRunsOnly)
{
    // A lone 0xE9 byte is invalid UTF-8, so JSON text can carry this name only with U+FFFD in its
    // place.
    const std::string latin1 = "/in/caf\xe9.pdf"; // not UTF-8
    struct Case
    {
        const char* name;
        std::string report;
        std::string source;
        bool done;
    };
    // When source_b64 is present, its bytes are what is compared and the U+FFFD display form no
    // longer matches; without it, a lossy name never matches the real bytes. Warnings coded
    // temp-unwritable or disk-full make a run not done, while other codes and plain-string
    // warnings do not. Both stopped reports are not done, and only format 1 is accepted.
    const Case cases[] = {
        {"UTF-8 name", Report(R"("source":"/in/r\u00e9sum\u00e9.pdf")"), "/in/r\xc3\xa9sum\xc3\xa9.pdf",
         true},
        {"bytes in base64", Report(R"("source":"/in/caf\ufffd.pdf","source_b64":")" + Base64(latin1) + "\""),
         latin1, true},
        {"base64 wins over the display form",
         Report(R"("source":"/in/caf\ufffd.pdf","source_b64":")" + Base64(latin1) + "\""),
         "/in/caf\xef\xbf\xbd.pdf", false},
        {"lossy name without base64", Report(R"("source":"/in/caf\ufffd.pdf")"), latin1, false},
        {"broken base64", Report(R"("source":"/in/a.pdf","source_b64":"!!")"), "/in/a.pdf", false},
        {"finished", Report(R"("source":"/in/a.pdf","finished":true)"), "/in/a.pdf", true},
        {"not finished", Report(R"("source":"/in/a.pdf","finished":false)"), "/in/a.pdf", false},
        {"temporary folder unwritable",
         Report(R"("source":"/in/a.pdf","warnings":[{"code":"temp-unwritable","text":"t","detail":""}])"),
         "/in/a.pdf", false},
        {"disk full",
         Report(R"("source":"/in/a.pdf","warnings":[{"code":"disk-full","text":"t","detail":""}])"),
         "/in/a.pdf", false},
        {"other warning", Report(R"("source":"/in/a.pdf","warnings":[{"code":"page-cap","text":"t"}])"),
         "/in/a.pdf", true},
        {"old plain warnings", Report(R"("source":"/in/a.pdf","warnings":["disk-full"])"), "/in/a.pdf", true},
        {"stopped",
         R"({"source":"/in/a.pdf","source_sha256":")" + kDigest +
             R"(","verdict":"not-repaired","status":"Stopped"})",
         "/in/a.pdf", false},
        {"stopped, status in French",
         R"({"source":"/in/a.pdf","source_sha256":")" + kDigest +
             R"(","verdict":"stopped","status":"Arrêté"})",
         "/in/a.pdf", false},
        {"this format", Report(R"("format":1,"source":"/in/a.pdf")"), "/in/a.pdf", true},
        {"a later format", Report(R"("format":2,"source":"/in/a.pdf")"), "/in/a.pdf", false},
        {"other source", Report(R"("source":"/in/a.pdf")"), "/in/b.pdf", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An empty folder reads nothing from disk, so the one report added below is all the index
        // knows.
        CFinishedReports reports{fs::path()};
        reports.AddReport(c.report);
        // Both checks expect the same answer because every done report here carries verdict
        // "repaired".
        EXPECT_EQ(reports.Contains(c.source, kDigest), c.done);
        EXPECT_EQ(reports.WasRepaired(c.source, kDigest), c.done);
        // The same source under another digest never matches, so a file whose content changed is
        // run again.
        EXPECT_FALSE(reports.Contains(c.source, "0000"));
    }
}

// A planted report reads nothing it should not: no link, device, FIFO or huge file is read, and the run
// goes on at once with the reports that are real.
TEST(FinishedReports, ReadsOnlySmallRegularReportsInRealFolders)
{
    CTestFolder folder;
    const fs::path target = folder.Make("out");
    const auto plant = [&](const std::string& name)
    { return folder.Make("out/" + name) / "repair-report.json"; };
    WriteFile(plant("good.pdf"), Report(R"("source":"/in/good.pdf")"));
    // Reading from these devices would never reach an end of file.
    fs::create_symlink("/dev/zero", plant("zeros.pdf"));
    fs::create_symlink("/dev/urandom", plant("random.pdf"));
    // Opening a FIFO that has no writer would block the scan.
    ASSERT_EQ(::mkfifo(plant("fifo.pdf").c_str(), 0600), 0);
    // Padding alone fills kMaxReportBytes, so the whole report is over the limit.
    WriteFile(plant("huge.pdf"), Report(R"("source":"/in/huge.pdf","padding":")" +
                                        std::string(CFinishedReports::kMaxReportBytes, 'x') + "\""));
    WriteFile(folder.Make("elsewhere") / "repair-report.json", Report(R"("source":"/in/linked.pdf")"));
    // A real report reached through a link is refused as well.
    fs::create_symlink(folder.Make("elsewhere") / "repair-report.json", plant("linked.pdf"));
    // A folder link into "elsewhere" must not be walked; it does not show up in Skipped, as the
    // expected list below shows.
    fs::create_directory_symlink(folder.Root() / "elsewhere", target / "folder link");

    const auto started = std::chrono::steady_clock::now();
    const CFinishedReports reports(target);
    // A blocking open or an endless read would break this time limit long before the assertions
    // run.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(reports.Contains("/in/good.pdf", kDigest));
    for (const char* source : {"/in/huge.pdf", "/in/linked.pdf"})
        EXPECT_FALSE(reports.Contains(source, kDigest)) << source;
    std::vector<std::string> skipped;
    // Skipped gives report paths, so each planted report is identified by the name of its parent
    // folder.
    for (const fs::path& report : reports.Skipped())
        skipped.push_back(report.parent_path().filename().string());
    // Sorted because the test does not fix the order of Skipped.
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped,
              (std::vector<std::string>{"fifo.pdf", "huge.pdf", "linked.pdf", "random.pdf", "zeros.pdf"}));
}

} // namespace

// A file done before keeps its verdict in the --json line of a rerun; of two reports the better stands.
TEST(FinishedReports, GiveTheEarlierVerdict)
{
    // Builds a finished report with no status field, so only the verdict varies.
    const auto report = [](const char* verdict)
    {
        return R"({"source":"/in/a.pdf","source_sha256":")" + kDigest + R"(","verdict":")" + verdict +
               R"(","finished":true})";
    };
    CFinishedReports reports{fs::path()};
    reports.AddReport(report("partial"));
    EXPECT_EQ(reports.EarlierVerdict("/in/a.pdf", kDigest), FileVerdict::Partial);
    // A partial verdict still counts as repaired.
    EXPECT_TRUE(reports.WasRepaired("/in/a.pdf", kDigest));
    reports.AddReport(report("repaired"));
    reports.AddReport(report("failed"));
    // The reports are added as partial, then repaired, then failed, and the answer is Repaired: a
    // later worse report does not displace a better one.
    EXPECT_EQ(reports.EarlierVerdict("/in/a.pdf", kDigest), FileVerdict::Repaired);
    // A source with no report gives no verdict at all, rather than a failing one.
    EXPECT_EQ(reports.EarlierVerdict("/in/b.pdf", kDigest), std::nullopt);
}
