// The inspector's measures on small PDFs built with libqpdf, each carrying one kind of damage, and
// sorvane-inspect run as the pipeline runs it.
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "HelperTestSupport.h"
#include "Inspector.h"
#include "PdfFixtures.h"

namespace fs = std::filesystem;

namespace
{

std::string PageText(int number)
{
    return "BT /F1 24 Tf 40 100 Td (Page " + std::to_string(number) + ") Tj ET";
}

const std::string kImageContent = "q 200 0 0 200 0 0 cm /Im Do Q";

using fixtures::Deflated;

// A content stream given as its stored bytes, with the filter they need.
struct Content
{
    std::string data;
    bool deflated = false;
};

// Changes the resources before the file is written: the page's (shared by every page) and the page
// tree root's, which the pages inherit from (null: none).
using ResourceChange =
    std::function<void(QPDF&, QPDFObjectHandle& pageResources, QPDFObjectHandle& treeResources)>;

// Changes each page (its number from 0) before the file is written.
using PageChange = std::function<void(QPDF&, QPDFObjectHandle& page, int index)>;

// One 200 x 200 page per content, each with Helvetica as /F1 and a 4 x 4 image as /Im; written by
// libqpdf as it is (no compression, no object streams) so that the damage below can find its place.
std::string BuildPdf(const std::vector<Content>& contents, const std::string& pagesExtra = "",
                     const ResourceChange& change = {}, const PageChange& pageChange = {})
{
    QPDF pdf;
    pdf.emptyPDF();
    const auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    auto image = QPDFObjectHandle::newStream(&pdf, std::string(4 * 4 * 3, '\x60'));
    image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 4 /Height 4 "
                                              "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
    QPDFPageDocumentHelper pages(pdf);
    auto resources = QPDFObjectHandle::parse("<< /Font << >> /XObject << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    resources.getKey("/XObject").replaceKey("/Im", image);
    auto treeResources = QPDFObjectHandle::newNull();
    if (change)
        change(pdf, resources, treeResources);
    for (const Content& content : contents)
    {
        auto stream = QPDFObjectHandle::newStream(&pdf);
        stream.replaceStreamData(content.data,
                                 content.deflated ? QPDFObjectHandle::newName("/FlateDecode")
                                                  : QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
        auto page =
            pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>"));
        page.replaceKey("/Contents", stream);
        if (!resources.isNull())
            page.replaceKey("/Resources", resources);
        if (pageChange)
            pageChange(pdf, page, static_cast<int>(pages.getAllPages().size()));
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    if (!treeResources.isNull()) // after the pages: adding one moves inherited keys down to the pages
        pdf.getRoot().getKey("/Pages").replaceKey("/Resources", treeResources);
    if (!pagesExtra.empty())
        for (const auto& [key, value] : QPDFObjectHandle::parse(pagesExtra).getDictAsMap())
            pdf.getRoot().getKey("/Pages").replaceKey(key, value);
    return fixtures::WrittenPdf(pdf);
}

std::vector<Content> ThreeTextPages(Content second = {PageText(2)})
{
    return {{PageText(1)}, std::move(second), {PageText(3)}};
}

std::string CorruptedInTheMiddle(std::string data)
{
    for (std::size_t i = data.size() / 2; i < data.size() / 2 + 4; ++i)
        data[i] = '\xff';
    return data;
}

std::string WithXrefRowsOverwritten(std::string pdf)
{
    const std::size_t start = pdf.rfind("\nxref\n") + 1;
    const std::size_t end = pdf.find("\ntrailer", start);
    for (std::size_t i = start; i < end; ++i)
        pdf[i] = pdf[i] == '\n' ? '\n' : '#';
    return pdf;
}

std::string LongContent()
{
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += PageText(i) + "\n";
    return content;
}

QPDFObjectHandle NewStream(QPDF& pdf, const std::string& data, const std::string& dictionary)
{
    auto stream = QPDFObjectHandle::newStream(&pdf, data);
    stream.replaceDict(QPDFObjectHandle::parse(dictionary));
    stream.getDict().replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(data.size())));
    return stream;
}

// /F1 becomes a TrueType font whose embedded program is `program`, stored with `filter`.
ResourceChange EmbeddedFontProgram(std::string program, std::string filter)
{
    return [program = std::move(program), filter = std::move(filter)](QPDF& pdf, QPDFObjectHandle& resources,
                                                                      QPDFObjectHandle)
    {
        auto file = NewStream(pdf, program, "<< " + filter + " >>");
        auto descriptor = QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /Sorvane /Flags 32 "
                                                  "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 "
                                                  "/Descent -200 /CapHeight 700 /StemV 80 >>");
        descriptor.replaceKey("/FontFile2", file);
        auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /TrueType /BaseFont /Sorvane "
                                            "/Encoding /WinAnsiEncoding >>");
        font.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
        resources.getKey("/Font").replaceKey("/F1", pdf.makeIndirectObject(font));
    };
}

// /Im becomes a white picture, or one whose deflated data is corrupt.
ResourceChange ImageData(std::string data, std::string filter)
{
    return [data = std::move(data), filter = std::move(filter)](QPDF& pdf, QPDFObjectHandle& resources,
                                                                QPDFObjectHandle)
    {
        resources.getKey("/XObject")
            .replaceKey("/Im", NewStream(pdf, data,
                                         "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace "
                                         "/DeviceRGB /BitsPerComponent 8 " +
                                             filter + " >>"));
    };
}

// /Fx becomes a form that shows `content`, with `resources` of its own (none when empty): the
// page's content draws it.
ResourceChange FormDrawing(std::string content, std::string resources)
{
    return [content = std::move(content),
            resources = std::move(resources)](QPDF& pdf, QPDFObjectHandle& pageResources, QPDFObjectHandle)
    {
        auto form = NewStream(pdf, content, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] >>");
        if (!resources.empty())
        {
            auto own = QPDFObjectHandle::parse(resources);
            if (own.hasKey("/Font")) // the page's Helvetica, under the form's own name
                own.getKey("/Font").replaceKey("/F2", pageResources.getKey("/Font").getKey("/F1"));
            form.getDict().replaceKey("/Resources", own);
        }
        pageResources.getKey("/XObject").replaceKey("/Fx", form);
    };
}

// Every page loses its /Contents entry, or has it replaced by `contents`.
PageChange ContentsEntry(std::string contents)
{
    return [contents = std::move(contents)](QPDF&, QPDFObjectHandle& page, int)
    {
        if (contents.empty())
            page.removeKey("/Contents");
        else
            page.replaceKey("/Contents", QPDFObjectHandle::parse(contents));
    };
}

// Each page carries one annotation of `subtype` whose appearance shows `text` in Helvetica, and no
// content of its own; `extra` goes into the annotation's dictionary (flags /F 4 unless it says).
PageChange AnnotationOnly(std::string subtype, std::string text, std::string extra)
{
    return [subtype = std::move(subtype), text = std::move(text),
            extra = std::move(extra)](QPDF& pdf, QPDFObjectHandle& page, int)
    {
        auto appearance = NewStream(pdf, "BT /Helv 12 Tf 10 10 Td (" + text + ") Tj ET",
                                    "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] >>");
        appearance.getDict().replaceKey(
            "/Resources", QPDFObjectHandle::parse("<< /Font << /Helv << /Type /Font /Subtype /Type1 "
                                                  "/BaseFont /Helvetica >> >> >>"));
        auto annotation = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype " + subtype + " /Rect [0 0 200 200] " + extra + " >>"));
        if (!annotation.hasKey("/F"))
            annotation.replaceKey("/F", QPDFObjectHandle::newInteger(4)); // printed
        annotation.replaceKey("/AP", QPDFObjectHandle::parse("<< >>"));
        annotation.getKey("/AP").replaceKey("/N", appearance);
        page.removeKey("/Contents");
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({annotation}));
    };
}

// Four rows of RGB pixels, each after its PNG filter byte (None, Sub, Up, Average), deflated.
std::string PngPredictedPixels()
{
    std::string rows;
    for (char filter = 0; filter < 4; ++filter)
    {
        rows += filter;
        rows += std::string(12, static_cast<char>(0x20 + filter));
    }
    return Deflated(rows);
}

// The first page's content stream marked free in the cross-reference table (same length, so that
// every offset stays right): /Contents names an object the file lacks.
std::string WithFirstContentsObjectFreed(std::string pdf)
{
    const std::size_t at = pdf.find("/Contents ") + 10;
    const int number = std::stoi(pdf.substr(at));
    const std::size_t rows = pdf.find("\n", pdf.rfind("\nxref\n") + 6) + 1; // after "0 N"
    const std::size_t row = rows + static_cast<std::size_t>(number) * 20;
    pdf[row + 17] = 'f';
    return pdf;
}

// The object named right after the first `key` marked free, as above: the entry names an object the
// file lacks.
std::string WithObjectAfterFreed(std::string pdf, const std::string& key)
{
    const int number = std::stoi(pdf.substr(pdf.find(key) + key.size()));
    const std::size_t rows = pdf.find("\n", pdf.rfind("\nxref\n") + 6) + 1;
    pdf[rows + static_cast<std::size_t>(number) * 20 + 17] = 'f';
    return pdf;
}

// /F1 is the font given instead of Helvetica.
ResourceChange FontInstead(const std::string& font)
{
    return [font](QPDF& pdf, QPDFObjectHandle& resources, QPDFObjectHandle&)
    {
        auto dictionary = QPDFObjectHandle::parse(font);
        if (dictionary.hasKey("/FontDescriptor"))
        {
            auto descriptor = pdf.makeIndirectObject(dictionary.getKey("/FontDescriptor"));
            descriptor.replaceKey("/FontFile2", QPDFObjectHandle::newStream(&pdf, std::string(64, '\x2a')));
            dictionary.replaceKey("/FontDescriptor", descriptor);
        }
        resources.getKey("/Font").replaceKey("/F1", pdf.makeIndirectObject(dictionary));
    };
}

// The pages carry no resources of their own; with `inherited` the page tree root has them.
ResourceChange ResourcesOnlyInTheTree(bool inherited)
{
    return [inherited](QPDF&, QPDFObjectHandle& resources, QPDFObjectHandle& treeResources)
    {
        if (inherited)
            treeResources = resources;
        resources = QPDFObjectHandle::newNull();
    };
}

struct InspectCase
{
    const char* name;
    std::string bytes;
    int pages;
    int cleanPages;
    std::optional<std::uint64_t> textChars; // none: at least the other pages' 10
    bool imageOnly;
    bool opensWithoutRecovery;
    bool warned;
    std::string firstMessageStart; // empty: no message expected
    std::string pageStates; // c clean, r readable, b blank, d damaged, g garbled, l content lost, u unreadable
};

std::vector<InspectCase> InspectCases()
{
    const std::string longContent = LongContent();
    const std::string deflatedLong = Deflated(longContent);
    const std::string fontProgram(3000, '\x2a'); // not a font: FreeType refuses it
    const std::string deflatedProgram = Deflated(fontProgram);
    const std::string deflateName = "/Filter /FlateDecode";
    return {
        {"three_text_pages", BuildPdf(ThreeTextPages()), 3, 3, 15, false, true, false, "", "ccc"},
        {"blank_middle_page", BuildPdf(ThreeTextPages({""})), 3, 2, 10, false, true, false, "", "cbc"},
        {"image_only_page", BuildPdf({{kImageContent}}), 1, 1, 0, true, true, false, "", "c"},
        {"image_with_invisible_text",
         BuildPdf({{kImageContent + " BT 3 Tr /F1 24 Tf 40 100 Td (Hidden) Tj ET"}}), 1, 1, 6, false, true,
         false, "", "c"},
        {"image_and_a_drawn_frame", BuildPdf({{kImageContent + " 10 10 180 180 re S"}}), 1, 1, 0, false, true,
         false, "", "c"},
        {"vector_drawing_only", BuildPdf({{"20 20 100 100 re f"}}), 1, 1, 0, false, true, false, "", "c"},
        {"drawing_outside_the_page", BuildPdf({{"300 300 50 50 re f"}}), 1, 0, 0, false, true, false, "",
         "l"},
        {"second_content_stream_corrupt",
         BuildPdf(ThreeTextPages({CorruptedInTheMiddle(deflatedLong), true})), 3, 2, std::nullopt, false,
         true, true, "mupdf: page 2: ", "clc"},
        {"second_content_stream_cut",
         BuildPdf(ThreeTextPages({deflatedLong.substr(0, deflatedLong.size() / 2), true})), 3, 2,
         std::nullopt, false, true, true, "mupdf: page 2: ", "clc"},
        {"second_content_stream_with_junk_operators",
         BuildPdf(ThreeTextPages({PageText(2) + " Q Q ) nonsense 1 2 3 re f"})), 3, 2, 15, false, true, true,
         "mupdf: page 2: ", "crc"},
        {"xref_overwritten", WithXrefRowsOverwritten(BuildPdf(ThreeTextPages())), 3, 3, 15, false, false,
         true, "qpdf: ", "ccc"},
        {"page_count_claimed_too_high", BuildPdf({{PageText(1)}}, "<< /Count 2000000000 >>"), 1, 1, 5, false,
         true, true, "mupdf: the page tree claims 2000000000 pages but holds 1", "c"},
        // A font program that cannot be read, or decoded: MuPDF draws the same text with a substitute
        // font and extracts the same characters, as other readers do.
        {"embedded_font_program_unreadable",
         BuildPdf(ThreeTextPages(), "", EmbeddedFontProgram(fontProgram, "")), 3, 3, 15, false, true, true,
         "mupdf: page 1: ", "ccc"},
        {"embedded_font_program_deflate_corrupt",
         BuildPdf(ThreeTextPages(), "",
                  EmbeddedFontProgram(CorruptedInTheMiddle(deflatedProgram), deflateName)),
         3, 3, 15, false, true, true, "mupdf: page 1: ", "ccc"},
        // Fonts the text needs: named in the page's resources (or inherited ones), and chosen before
        // text is shown. MuPDF falls back to a default font quietly; other readers draw nothing.
        {"font_name_missing_from_resources",
         BuildPdf(ThreeTextPages({"BT /F9 24 Tf 40 100 Td (Page 2) Tj ET"})), 3, 2, std::nullopt, false, true,
         false, "", "clc"},
        {"no_resources_anywhere", BuildPdf(ThreeTextPages(), "", ResourcesOnlyInTheTree(false)), 3, 0, 0,
         false, true, false, "", "lll"},
        {"resources_inherited_from_the_tree", BuildPdf(ThreeTextPages(), "", ResourcesOnlyInTheTree(true)), 3,
         3, 15, false, true, false, "", "ccc"},
        {"text_shown_before_a_font_is_chosen", BuildPdf(ThreeTextPages({"BT 40 100 Td (Page 2) Tj ET"})), 3,
         2, std::nullopt, false, true, true, "mupdf: page 2: ", "clc"},
        // Pictures: one that shows nothing on the page (a blank page rebuilt as an image: content lost
        // for all a reader can tell), one whose data is cut short (drawn in part, as readers draw it).
        {"white_picture_only", BuildPdf({{kImageContent}}, "", ImageData(std::string(48, '\xff'), "")), 1, 0,
         0, true, true, false, "", "l"},
        {"picture_data_corrupt",
         BuildPdf({{kImageContent}}, "",
                  ImageData(Deflated(std::string(48, 0x30)).substr(0, 6), deflateName)),
         1, 0, 0, true, true, true, "mupdf: page 1: ", "r"},
        // Pages judged as readers judge them: blank by design, drawn with names found the way readers
        // find them, or lost.
        {"no_contents", BuildPdf(ThreeTextPages(), "", {}, ContentsEntry("")), 3, 0, 0, false, true, false,
         "", "bbb"},
        {"empty_compressed_content_stream", BuildPdf({{"", true}}), 1, 0, 0, false, true, true,
         "mupdf: page 1: ", "b"},
        {"state_operators_only", BuildPdf({{"q 0.5 g 2 w 1 0 0 1 5 5 cm Q"}}), 1, 0, 0, false, true, false,
         "", "b"},
        {"contents_naming_a_missing_object", WithFirstContentsObjectFreed(BuildPdf(ThreeTextPages())), 3, 2,
         10, false, true, true, "mupdf: page 1: ", "lcc"},
        // Lost fonts and resources: what a page draws with a lost font is not its text (garbled).
        {"font_naming_a_missing_object", WithObjectAfterFreed(BuildPdf(ThreeTextPages()), "/F1 "), 3, 0, 0, false,
         true, false, "", "lll"},
        {"font_a_repair_stood_in_with",
         BuildPdf(ThreeTextPages(), "", FontInstead("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                                    "/SorvaneStandIn true >>")),
         3, 0, 0, false, true, false, "", "ggg"},
        {"subset_font_whose_program_is_lost",
         WithObjectAfterFreed(
             BuildPdf(ThreeTextPages(), "",
                      FontInstead("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Serif /FontDescriptor "
                                  "<< /Type /FontDescriptor /FontName /ABCDEF+Serif /Flags 4 >> >>")),
             "/FontFile2 "),
         3, 0, 0, false, true, true, "mupdf: page 1: ", "ggg"},
        {"image_naming_a_missing_object",
         WithObjectAfterFreed(BuildPdf({{PageText(1) + " " + kImageContent}}), "/Im "), 1, 0, 5, false, true,
         true, "mupdf: page 1: ", "d"},
        {"contents_an_empty_array", BuildPdf({{PageText(1)}}, "", {}, ContentsEntry("[]")), 1, 0, 0, false,
         true, false, "", "l"},
        {"form_without_resources_using_the_page_font",
         BuildPdf({{"/Fx Do"}}, "", FormDrawing("BT /F1 24 Tf 40 100 Td (Form) Tj ET", "")), 1, 1, 4, false,
         true, false, "", "c"},
        {"form_with_some_resources_using_the_page_image",
         BuildPdf({{"/Fx Do"}}, "",
                  FormDrawing("BT /F2 24 Tf 40 100 Td (Form) Tj ET " + kImageContent, "<< /Font << >> >>")),
         1, 1, 4, false, true, false, "", "c"},
        {"form_naming_a_font_found_nowhere",
         BuildPdf({{"/Fx Do"}}, "", FormDrawing("BT /F7 24 Tf 40 100 Td (Form) Tj ET", "<< /Font << >> >>")),
         1, 0, 0, false, true, false, "", "l"},
        {"free_text_annotation_only",
         BuildPdf({{""}}, "", {}, AnnotationOnly("/FreeText", "Noted", "/Contents (Noted)")), 1, 1, 5, false,
         true, false, "", "c"},
        {"png_predictor_picture",
         BuildPdf({{kImageContent}}, "",
                  ImageData(PngPredictedPixels(), deflateName + " /DecodeParms << /Predictor 15 /Colors 3 "
                                                                "/BitsPerComponent 8 /Columns 4 >>")),
         1, 1, 0, true, true, false, "", "c"},
        {"content_cut_mid_operator", BuildPdf(ThreeTextPages({PageText(2) + " 10 10 50"})), 3, 3, 15, false,
         true, false, "", "ccc"},
        {"only_attachments_encrypted", fixtures::WithUnknownPassword(BuildPdf(ThreeTextPages()), false), 3, 3,
         15, false, false, true, "qpdf: ", "ccc"},
        {"everything_encrypted_with_an_unknown_password",
         fixtures::WithUnknownPassword(BuildPdf(ThreeTextPages()), true), 0, 0, 0, false, false, true,
         "qpdf: ", ""},
        {"junk", fixtures::Garbage(), 0, 0, 0, false, false, true, "qpdf: ", ""},
        {"empty", "", 0, 0, 0, false, false, true, "qpdf: ", ""},
    };
}

TEST(Inspector, MeasuresWhatReadersCanUse)
{
    for (const InspectCase& c : InspectCases())
    {
        SCOPED_TRACE(c.name);
        const Inspection measured =
            InspectPdfBytes({reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()});
        EXPECT_EQ(measured.pages, c.pages);
        EXPECT_EQ(measured.cleanPages, c.cleanPages);
        EXPECT_EQ(measured.pageStates, c.pageStates) << InspectionJson(measured);
        EXPECT_EQ(measured.examinedPages, static_cast<int>(measured.pageStates.size()));
        EXPECT_EQ(measured.readablePages,
                  static_cast<int>(std::count_if(measured.pageStates.begin(), measured.pageStates.end(),
                                                 [](char state)
                                                 { return state == 'c' || state == 'r' || state == 'b' ||
                                                          state == 'd'; })));
        EXPECT_EQ(measured.damagedPages,
                  static_cast<int>(std::count_if(measured.pageStates.begin(), measured.pageStates.end(),
                                                 [](char state) { return state == 'd' || state == 'g'; })));
        EXPECT_EQ(measured.lostPages,
                  static_cast<int>(std::count(measured.pageStates.begin(), measured.pageStates.end(), 'l')));
        if (c.textChars)
            EXPECT_EQ(measured.textChars, *c.textChars);
        else
            EXPECT_GE(measured.textChars, 10u); // pages 1 and 3, and whatever page 2 still shows
        EXPECT_EQ(measured.imageOnly, c.imageOnly);
        EXPECT_EQ(measured.opensWithoutRecovery, c.opensWithoutRecovery);
        EXPECT_EQ(measured.warnings > 0, c.warned) << measured.warnings;
        EXPECT_LE(measured.messages.size(), kMaxMessages);
        EXPECT_GE(measured.warnings, static_cast<int>(measured.messages.size()));
        if (c.firstMessageStart.empty())
            EXPECT_TRUE(measured.messages.empty()) << InspectionJson(measured);
        else
            EXPECT_EQ(measured.messages.empty() ? ""
                                                : measured.messages[0].substr(0, c.firstMessageStart.size()),
                      c.firstMessageStart)
                << InspectionJson(measured);
    }
}

TEST(Inspector, StopsAtItsBudgets)
{
    const std::string pdf = BuildPdf({{LongContent()}, {PageText(2)}, {PageText(3)}});
    const std::span<const unsigned char> bytes{reinterpret_cast<const unsigned char*>(pdf.data()),
                                               pdf.size()};

    InspectionLimits fewPages;
    fewPages.maxPages = 2;
    const Inspection firstTwo = InspectPdfBytes(bytes, fewPages);
    EXPECT_EQ(firstTwo.pages, 3);
    EXPECT_EQ(firstTwo.cleanPages, 2);
    EXPECT_EQ(firstTwo.warnings, 0);
    EXPECT_EQ(firstTwo.messages, std::vector<std::string>{"examined the first 2 of 3 pages"});
    EXPECT_EQ(firstTwo.examinedPages, 2);
    EXPECT_EQ(firstTwo.pageStates, "cc");
    // Each examined page names its page object, as another reader numbers it.
    const std::vector<std::uint32_t> allObjects = fixtures::PageObjectNumbers(pdf);
    ASSERT_EQ(allObjects.size(), 3u);
    EXPECT_EQ(firstTwo.pageObjects, std::vector<std::uint32_t>(allObjects.begin(), allObjects.begin() + 2));
    EXPECT_EQ(firstTwo.limit, InspectionLimit::PageCap);

    InspectionLimits littleText;
    littleText.maxTextChars = 7;
    EXPECT_EQ(InspectPdfBytes(bytes, littleText).textChars, 7u);
    EXPECT_EQ(InspectPdfBytes(bytes, littleText).cleanPages, 3);

    // A page that draws for longer than its time is abandoned: not clean, the others still are.
    // The slow page takes some 250 ms here; the limit leaves the plain page room on a busy machine.
    std::string slow;
    for (int i = 0; i < 800000; ++i)
        slow += "q 1 0 0 1 0 0 cm Q\n";
    const std::string slowPdf = BuildPdf({{slow + "0 0 10 10 re f"}, {PageText(2)}});
    InspectionLimits quick;
    quick.pageTimeLimit = std::chrono::milliseconds(40);
    const Inspection timed =
        InspectPdfBytes({reinterpret_cast<const unsigned char*>(slowPdf.data()), slowPdf.size()}, quick);
    EXPECT_EQ(timed.pages, 2);
    EXPECT_EQ(timed.cleanPages, 1);
    EXPECT_EQ(timed.pageStates, "uc");
    EXPECT_EQ(timed.limit, InspectionLimit::None);

    // When the document's time runs out during a page, that page and those after it are not
    // examined: neither readable nor lost.
    InspectionLimits shortDocument;
    shortDocument.documentTimeLimit = std::chrono::milliseconds(40);
    const Inspection cut = InspectPdfBytes(
        {reinterpret_cast<const unsigned char*>(slowPdf.data()), slowPdf.size()}, shortDocument);
    EXPECT_EQ(cut.pages, 2);
    EXPECT_EQ(cut.examinedPages, 0);
    EXPECT_EQ(cut.readablePages + cut.lostPages, 0);
    EXPECT_EQ(cut.limit, InspectionLimit::TimeBudget);
}

// Fields of a form, and the text a form or a note shows, belong to the document: a rebuild that
// flattens them into pictures must not look as good.
TEST(Inspector, CountsFormFieldsAndAnnotationText)
{
    const std::string widget =
        BuildPdf({{""}}, "", {}, AnnotationOnly("/Widget", "Filled in", "/FT /Tx /T (name) /V (Filled in)"));
    const Inspection form =
        InspectPdfBytes({reinterpret_cast<const unsigned char*>(widget.data()), widget.size()});
    EXPECT_TRUE(form.hasFormFields);
    EXPECT_EQ(form.textChars, 8u);
    EXPECT_EQ(form.pageStates, "c");

    const std::string hidden = BuildPdf({{""}}, "", {}, AnnotationOnly("/FreeText", "Hidden", "/F 2"));
    const Inspection notShown =
        InspectPdfBytes({reinterpret_cast<const unsigned char*>(hidden.data()), hidden.size()});
    EXPECT_FALSE(notShown.hasFormFields);
    EXPECT_EQ(notShown.pageStates, "b"); // a hidden annotation draws nothing, by design
}

using InspectorFiles = ScratchFolderTest;

TEST_F(InspectorFiles, FileAndBytesGiveTheSameMeasures)
{
    const std::string pdf = BuildPdf(ThreeTextPages({""}));
    fixtures::WriteFile(m_folder / "blank.pdf", pdf);
    EXPECT_EQ(
        InspectionJson(InspectPdfFile(m_folder / "blank.pdf")),
        InspectionJson(InspectPdfBytes({reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size()})));
}

TEST(Inspector, JsonLineIsValidWhateverTheMessagesHold)
{
    Inspection inspection;
    inspection.pages = 12;
    inspection.examinedPages = 6;
    inspection.cleanPages = 2;
    inspection.readablePages = 4;
    inspection.lostPages = 1;
    inspection.pageStates = "crbl\"u";
    inspection.pageObjects = {5, 0, 9, 11, 12, 13};
    inspection.limit = InspectionLimit::TimeBudget;
    inspection.textChars = 12345678901ULL;
    inspection.imageOnly = true;
    inspection.opensWithoutRecovery = false;
    inspection.hasFormFields = true;
    inspection.warnings = 7;
    inspection.messages = {"quote \" and back\\slash", "tab\there\nnew line", "bad \xff byte", "cut \xe2\x82",
                           "caf\xc3\xa9 \xe2\x82\xac"};
    EXPECT_EQ(
        InspectionJson(inspection, true),
        "{\"pages\":12,\"clean_pages\":2,\"readable_pages\":4,\"lost_pages\":1,\"damaged_pages\":0,\"marked_pages\":0,\"examined_pages\":6,"
        "\"page_states\":\"crbluu\",\"page_objects\":[5,0,9,11,12,13],\"limit\":\"time-budget\",\"text_"
        "chars\":12345678901,\"image_only\":true,"
        "\"opens_without_recovery\":false,\"reader_repaired\":false,\"has_form_fields\":true,\"warnings\":7,\"messages\":[\"quote \\\" "
        "and back\\\\slash\",\"tab here new line\",\"bad \\\\xff byte\",\"cut \\\\xe2\\\\x82\","
        "\"caf\xc3\xa9 \xe2\x82\xac\"],\"thumbnail\":true}");

    // A long text is cut between characters, never inside one.
    Inspection longMessage;
    longMessage.messages = {std::string(639, 'a') + "\xc3\xa9" + std::string(100, 'b')};
    const std::string json = InspectionJson(longMessage);
    EXPECT_NE(json.find("\"" + std::string(639, 'a') + "...\"]"), std::string::npos) << json;

    Inspection pageCapped;
    pageCapped.limit = InspectionLimit::PageCap;
    EXPECT_NE(InspectionJson(pageCapped).find(",\"limit\":\"page-cap\","), std::string::npos);
    EXPECT_EQ(InspectionJson(Inspection{}),
              "{\"pages\":0,\"clean_pages\":0,\"readable_pages\":0,\"lost_pages\":0,\"damaged_pages\":0,\"marked_pages\":0,\"examined_pages\":0,"
              "\"page_states\":\"\",\"page_objects\":[],\"limit\":\"\",\"text_chars\":0,\"image_only\":false,"
              "\"opens_without_recovery\":false,\"reader_repaired\":false,\"has_form_fields\":false,\"warnings\":0,\"messages\":[]}");
}

struct ProgramRun
{
    int exitStatus = -1;
    std::string out;
    std::string err;
};

ProgramRun RunInspector(const std::vector<std::string>& args, const fs::path& folder)
{
    std::vector<char*> argv{const_cast<char*>(SORVANE_INSPECT_PATH)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const fs::path out = folder / "stdout.log";
    const fs::path err = folder / "stderr.log";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), fixtures::ReadFile(out),
                   fixtures::ReadFile(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

TEST_F(InspectorFiles, ProgramPrintsOneJsonLine)
{
    for (const std::string& bytes : {BuildPdf(ThreeTextPages()), fixtures::Garbage()})
    {
        const fs::path file = m_folder / "candidate.pdf";
        fixtures::WriteFile(file, bytes);
        const ProgramRun run = RunInspector({file.string()}, m_folder);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, InspectionJson(InspectPdfFile(file)) + "\n");
        EXPECT_EQ(run.err, "");
    }
}

// The PNG's width and height, from its header; {0, 0} when it is not a PNG.
std::pair<int, int> PngSize(const std::string& png)
{
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto number = [&png](std::size_t at)
    {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    return {number(16), number(20)};
}

TEST_F(InspectorFiles, ProgramDrawsTheFirstPageSmallWhenReadable)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool drawn;
        std::pair<int, int> size;
    };
    const Case cases[] = {
        {"text pages", BuildPdf(ThreeTextPages()), true, {160, 160}},
        {"wide page", fixtures::OnePagePdf("[0 0 400 100]"), true, {160, 40}},
        {"first page lost", BuildPdf(ThreeTextPages(), "", ResourcesOnlyInTheTree(false)), false, {0, 0}},
        {"not a PDF", fixtures::Garbage(), false, {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path file = m_folder / "candidate.pdf";
        const fs::path png = m_folder / "first.png";
        fixtures::WriteFile(file, c.bytes);
        const ProgramRun run = RunInspector({"--thumbnail", png.string(), file.string()}, m_folder);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find(c.drawn ? ",\"thumbnail\":true}" : ",\"thumbnail\":false}"), std::string::npos)
            << run.out;
        EXPECT_EQ(fs::exists(png), c.drawn);
        if (c.drawn)
        {
            const std::string first = fixtures::ReadFile(png);
            EXPECT_EQ(PngSize(first), c.size);
            fs::remove(png);
            RunInspector({"--thumbnail", png.string(), file.string()}, m_folder);
            EXPECT_EQ(fixtures::ReadFile(png), first); // the same bytes every time
            fs::remove(png);
        }
        fs::remove(file);
        EXPECT_EQ(Entries(), std::set<std::string>{}); // nothing staged is left behind
    }
}

TEST_F(InspectorFiles, ProgramRefusesWhatItCannotMeasure)
{
    const fs::path file = m_folder / "candidate.pdf";
    fixtures::WriteFile(file, BuildPdf(ThreeTextPages()));
    ASSERT_EQ(::mkfifo((m_folder / "fifo.pdf").c_str(), 0600), 0);
    const std::string refused = "{\"error\":\"not a regular file\"}\n";
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitStatus;
    };
    const Case cases[] = {
        {"no argument", {}, 2},
        {"empty name", {""}, 2},
        {"thumbnail without a file", {"--thumbnail", (m_folder / "a.png").string()}, 2},
        {"empty name after a file", {file.string(), ""}, 2},
        {"missing file", {(m_folder / "missing.pdf").string()}, 1},
        {"folder", {m_folder.string()}, 1},
        {"fifo, which would block", {(m_folder / "fifo.pdf").string()}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunInspector(c.args, m_folder);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.out, c.exitStatus == 2 ? "" : refused); // every file named gets its line
        const std::string start = c.exitStatus == 2 ? "usage: sorvane-inspect [--thumbnail OUT.png] FILE"
                                                    : "sorvane-inspect: ";
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err; // one line
    }
}

// A file's candidates share one run: each file answers on its own line, in order, with its own
// picture, and a file that cannot be measured keeps the others in their places.
TEST_F(InspectorFiles, ProgramMeasuresSeveralFilesInOrder)
{
    const fs::path text = m_folder / "text.pdf";
    const fs::path wide = m_folder / "wide.pdf";
    const fs::path garbage = m_folder / "garbage.pdf";
    fixtures::WriteFile(text, BuildPdf(ThreeTextPages()));
    fixtures::WriteFile(wide, fixtures::OnePagePdf("[0 0 400 100]"));
    fixtures::WriteFile(garbage, fixtures::Garbage());
    const fs::path textPng = m_folder / "text.png";
    const fs::path widePng = m_folder / "wide.png";
    const ProgramRun run =
        RunInspector({"--thumbnail", textPng.string(), text.string(), (m_folder / "missing.pdf").string(),
                      garbage.string(), "--thumbnail", widePng.string(), wide.string()},
                     m_folder);
    EXPECT_EQ(run.exitStatus, 1); // one file was refused
    EXPECT_EQ(run.out, InspectionJson(InspectPdfFile(text), true) + "\n" + "{\"error\":\"not a regular file\"}\n" +
                           InspectionJson(InspectPdfFile(garbage)) + "\n" + InspectionJson(InspectPdfFile(wide), true) +
                           "\n");
    EXPECT_EQ(PngSize(fixtures::ReadFile(textPng)), std::make_pair(160, 160));
    EXPECT_EQ(PngSize(fixtures::ReadFile(widePng)), std::make_pair(160, 40));
}

} // namespace
