/*
 * Builds three-page PDFs byte by byte and damages them in the listed ways. It then runs the built
 * repair tool once over all of them and reads the JSON report written for each file. Each case
 * fixes the verdict, status and warning codes its report must carry, and, where given, the pages
 * and readable pages of the recommended candidate. A repaired verdict is also checked by counting
 * the pages of the recommended file with QpdfPageCountOfFile. The test is skipped unless the three
 * helper executables sit beside the tool.
 */
#include "BatchFixtures.h"
#include "PdfFixtures.h"
#include "../QpdfTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>


#include <algorithm>
#include <map>
#include <set>

namespace fs = std::filesystem;

// The verdict of the whole cascade (the engine and the real helpers beside the built tool) on files
// cut or damaged in the ways real files are: "repaired" only with evidence that the file is whole,
// "No damage found" only for a file without damage.

namespace
{

// Objects written in the order given under their own numbers, then a classic cross-reference table.
std::string AssembleInOrder(const std::vector<std::pair<int, std::string>>& objects, int root,
                            const std::string& header = "%PDF-1.4\n")
{
    // The offsets map records where each object starts, keyed by its number, so the table below is
    // written in number order even when the objects were written out of order.
    std::string pdf = header;
    std::map<int, std::size_t> offsets;
    for (const auto& [number, body] : objects)
    {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table covers object 0 up to the highest number, so any number never written gets a free
    // entry. The objects list must not be empty, since rbegin() of an empty map cannot be
    // dereferenced.
    const int size = offsets.rbegin()->first + 1;
    pdf += "xref\n0 " + std::to_string(size) + "\n";
    for (int number = 0; number < size; ++number)
    {
        // Each entry is exactly 20 bytes: a ten-digit offset, a space, a five-digit generation, a
        // space, the type letter, a space and a newline. Cases relies on this width to locate
        // entry 7 by arithmetic.
        char entry[32];
        if (offsets.count(number) != 0)
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[number]);
        else
            std::snprintf(entry, sizeof entry, "0000000000 65535 f \n");
        pdf += entry;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) +
           " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string Content(int page)
{
    const std::string text = "BT /F1 20 Tf 72 720 Td (Page " + std::to_string(page) + " tells its own story) Tj ET";
    // The Length counts only the text bytes; the newlines around it belong to the stream and
    // endstream keywords.
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

// Three pages of text: 1 catalog, 2 tree, 3 font, then each page (4, 6, 8) before its content (5, 7, 9).
// Page 3 takes the resources and contents given; `firstObject` is written first.
std::string ThreePages(const std::string& page3Resources = "<< /Font << /F1 3 0 R >> >>",
                       const std::string& page3Contents = "9 0 R", int firstObject = 1,
                       const std::string& header = "%PDF-1.4\n")
{
    std::vector<std::pair<int, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>"},
        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
    for (int page = 1; page <= 3; ++page)
    {
        const bool last = page == 3;
        // Page objects take numbers 4, 6 and 8, and their content streams 5, 7 and 9. Only page 3
        // takes the caller's resources and contents, so a case can point it at objects that are
        // never written, such as 20, 21 or 22.
        objects.emplace_back(2 + 2 * page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " +
                                               (last ? page3Resources : "<< /Font << /F1 3 0 R >> >>") +
                                               " /Contents " +
                                               (last ? page3Contents : std::to_string(3 + 2 * page) + " 0 R") + " >>");
        objects.emplace_back(3 + 2 * page, Content(page));
    }
    // stable_partition moves the object numbered firstObject to the front and keeps the others in
    // order. With 5 and an empty header, page 1's content stream ends up at byte zero.
    std::stable_partition(objects.begin(), objects.end(),
                          [firstObject](const auto& object) { return object.first == firstObject; });
    return AssembleInOrder(objects, 1, header);
}

struct VerdictCase
{
    const char* name;
    std::string bytes;
    const char* verdict;                 // "repaired", "partial", "failed"
    const char* status;                  // the report's status, "" for any
    std::set<std::string> codes;         // warning codes it must carry
    int readable = -1;                   // the recommended candidate's readable pages (-1: any)
    int pages = -1;                      // ...and its pages
};

std::vector<VerdictCase> Cases()
{
    const std::string whole = ThreePages();
    const std::string objectStreams = WithObjectStreams(whole, false);
    std::string lazy = whole;
    {
        // Object 7's entry points one byte late: the file opens, and a reader repairs it at page 2.
        const std::size_t entry = lazy.find("xref\n") + 5 + std::string("0 10\n").size() + 20 * 7;
        const std::size_t offset = std::stoul(lazy.substr(entry, 10)) + 1;
        char text[11];
        // Writing back exactly ten digits keeps every later byte in place, including the position
        // startxref names.
        std::snprintf(text, sizeof text, "%010zu", offset);
        lazy.replace(entry, 10, text);
    }
    // CutInsideAContentStream stops 20 bytes after the last "stream\nBT", which is inside page 3's
    // stream (object 9), so pages 1 and 2 stay readable. CutAfterThePages keeps every object but
    // ends 40 bytes after "xref", in the middle of the second table entry. An empty verdict string
    // accepts anything but repaired.
    return {
        {"Intact", whole, "repaired", "No damage found", {}, 3, 3},
        {"CutInsideAContentStream", whole.substr(0, whole.rfind("stream\nBT") + 20), "partial", "",
         {"cut-short", "content-missing"}, 2, 3},
        {"CutInsideAnObjectStream", objectStreams.substr(0, objectStreams.find("/ObjStm") + 150), "", "",
         {"cut-short"}},
        {"CutAfterThePages", whole.substr(0, whole.find("xref") + 40), "repaired", "Done", {"cut-short"}, 3, 3},
        {"ContentStreamGone", ThreePages("<< /Font << /F1 3 0 R >> >>", "20 0 R"), "partial", "",
         {"content-missing", "objects-missing"}, 2, 3},
        {"FontAndShadingGone",
         ThreePages("<< /Font << /F1 21 0 R >> /Shading << /Sh1 22 0 R >> >>"), "partial", "",
         {"resources-missing", "objects-missing"}, 2, 3},
        {"LazilyRepairedCrossReference", lazy, "repaired", "Done", {"xref-rebuilt"}, 3, 3},
        {"JunkBeforeTheHeader", "%%junk from a mail gateway\n" + whole, "repaired", "Done", {"junk-before-header"}, 3, 3},
        {"HeaderLostWithContentAtByteZero", ThreePages("<< /Font << /F1 3 0 R >> >>", "9 0 R", 5, ""), "repaired",
         "Done", {"header-damaged"}, 3, 3},
    };
}

QJsonObject ReadReport(const fs::path& folder)
{
    // A report that cannot be parsed gives an empty object, which the check loop rejects with
    // ASSERT_FALSE.
    return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(folder / "repair-report.json"))).object();
}

TEST(VerdictEvidence, VerdictClaimsNoMoreThanTheFileHolds)
{
    // The helpers are looked up in the folder holding the built repair tool.
    const fs::path built = fs::path(SORVANE_REPAIR_TOOL).parent_path();
    for (const char* helper : {"sorvane-inspect", "sorvane-repaired-copy", "sorvane-page-images"})
        if (!fs::exists(built / helper))
            GTEST_SKIP() << helper << " is not built";
    CTestFolder folder;
    const fs::path docs = folder.Make("docs");
    const fs::path target = folder.Make("target");
    // Every case goes into one run of the tool. Each report is read from a folder under target
    // named after its input file.
    QStringList arguments{"-o", QString::fromStdString(target.string())};
    const std::vector<VerdictCase> cases = Cases();
    for (const VerdictCase& c : cases)
    {
        const fs::path file = docs / (std::string(c.name) + ".pdf");
        WriteFile(file, c.bytes);
        arguments << QString::fromStdString(file.string());
    }
    QProcess tool;
    tool.start(QString::fromStdString(SORVANE_REPAIR_TOOL), arguments);
    // The whole batch gets 300000 ms, that is five minutes. The tool's exit code is not checked;
    // only its reports are.
    ASSERT_TRUE(tool.waitForFinished(300000));

    for (const VerdictCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QJsonObject report = ReadReport(target / (std::string(c.name) + ".pdf"));
        ASSERT_FALSE(report.isEmpty());
        const std::string verdict = report["verdict"].toString().toStdString();
        // An empty verdict means the case requires only that the file is not called repaired.
        if (*c.verdict != '\0')
        {
            EXPECT_EQ(verdict, c.verdict);
        }
        else
        {
            EXPECT_NE(verdict, "repaired");
        }
        if (*c.status != '\0')
        {
            EXPECT_EQ(report["status"].toString().toStdString(), c.status);
        }
        std::set<std::string> codes;
        // The codes are collected into a set, so each expected code only has to be present; extra
        // warning codes are allowed.
        for (const QJsonValue warning : report["warnings"].toArray())
            codes.insert(warning.toObject()["code"].toString().toStdString());
        for (const std::string& code : c.codes)
            EXPECT_EQ(codes.count(code), 1u) << code << " missing";
        // source_intact must be true exactly when the expected status is "No damage found", and
        // among these cases only Intact has that status.
        EXPECT_EQ(report["source_intact"].toBool(), std::string(c.status) == "No damage found");
        const QString recommended = report["recommended"].toString();
        // Only the candidate whose file equals the report's recommended name is checked; if none
        // matches, nothing in this loop runs.
        for (const QJsonValue value : report["candidates"].toArray())
        {
            const QJsonObject candidate = value.toObject();
            if (candidate["file"].toString() != recommended)
                continue;
            if (c.readable >= 0)
            {
                EXPECT_EQ(candidate["readable_pages"].toInt(), c.readable);
            }
            if (c.pages >= 0)
            {
                EXPECT_EQ(candidate["pages"].toInt(), c.pages);
            }
            // A repaired file holds its pages for an independent reader too.
            if (verdict == "repaired")
            {
                // The recommended name is resolved inside the input's own output folder under
                // target.
                EXPECT_EQ(QpdfPageCountOfFile(target / (std::string(c.name) + ".pdf") / recommended.toStdString()), c.pages);
            }
        }
    }
}

} // namespace
