// sorvane-page-images's page images: grey when the page is grey, the resolution they were drawn at recorded, and
// progress reported page by page.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "../PdfAssembly.h"
#include "HelperTestSupport.h"
#include "PageImageExtractor.h"
#include "PagePng.h"
#include "PdfFixtures.h"

namespace fs = std::filesystem;

namespace
{

using PageImagesTest = ScratchFolderTest;

// A PDF of one page per box, each drawing the given content, with the given further entries in each
// page's dictionary.
std::string PagesPdf(const std::vector<std::string>& mediaBoxes, const std::string& content,
                     const std::string& pageEntries = {})
{
    std::string kids;
    for (std::size_t n = 0; n < mediaBoxes.size(); ++n)
        kids += std::to_string(n + 4) + " 0 R ";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(mediaBoxes.size()) + " >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    for (const std::string& box : mediaBoxes)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents 3 0 R " +
                          pageEntries + ">>");
    return AssemblePdf(objects);
}

// A one-page PDF whose page has the given box, draws the given content, and has the given further
// entries in its dictionary.
std::string PagePdf(const std::string& mediaBox, const std::string& content,
                    const std::string& pageEntries = {})
{
    return PagesPdf({mediaBox}, content, pageEntries);
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// What the tests read back from a PNG: its header, its pHYs, and its pixels (filters undone).
struct DecodedPng
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    std::uint32_t pixelsPerMetre = 0; // 0 without a pHYs in metres
    std::string pixels;
};

DecodedPng DecodePng(const std::string& png)
{
    DecodedPng decoded;
    std::string data;
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + BigEndian32(png, at))
    {
        const std::string type = png.substr(at + 4, 4);
        const std::string body = png.substr(at + 8, BigEndian32(png, at));
        if (type == "IHDR")
        {
            decoded.width = BigEndian32(body, 0);
            decoded.height = BigEndian32(body, 4);
            decoded.channels = body[9] == 0 ? 1 : body[9] == 2 ? 3 : 0;
        }
        else if (type == "pHYs" && body.size() == 9 && body[8] == 1)
            decoded.pixelsPerMetre = BigEndian32(body, 0);
        else if (type == "IDAT")
            data += body;
    }
    const std::size_t rowBytes = decoded.width * decoded.channels;
    std::string rows((rowBytes + 1) * decoded.height, '\0');
    uLongf size = static_cast<uLongf>(rows.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
              Z_OK);
    EXPECT_EQ(size, rows.size());
    std::string previous(rowBytes, '\0');
    for (std::uint32_t y = 0; y < decoded.height; ++y)
    {
        const char filter = rows[y * (rowBytes + 1)];
        std::string row = rows.substr(y * (rowBytes + 1) + 1, rowBytes);
        EXPECT_TRUE(filter == 0 || filter == 2) << "row " << y; // the filters the writer uses
        if (filter == 2)
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = static_cast<char>(row[i] + previous[i]);
        decoded.pixels += row;
        previous = row;
    }
    return decoded;
}

struct PageCase
{
    const char* name;
    std::string mediaBox;
    std::string content;
    PageImageOptions options;
    std::array<std::uint32_t, 2> size;
    std::uint32_t pixelsPerMetre; // the resolution the page was drawn at
    int channels;
    std::string inkPixel; // one pixel of the square the content fills
    std::string pageEntries = {};
};

// A page drawn in a transparency group of its own, as many PDF writers give every page.
const std::string kPageGroup = "/Group << /S /Transparency /CS /DeviceRGB >> ";
// ... and content in that group that blends with Screen: on the page's white it would vanish, in the
// isolated group it keeps its own grey.
const std::string kScreenBlend =
    kPageGroup + "/Resources << /ExtGState << /Screen << /Type /ExtGState /BM /Screen >> >> >> ";

// The square 20..60 is filled; at 150 dpi its middle, point (40, 40), is pixel (83, height - 83).
const PageCase kPageCases[] = {
    {"black square: grey",
     "[0 0 200 200]",
     "0 g 20 20 40 40 re f",
     {},
     {417, 417},
     5906,
     1,
     std::string(1, '\0')},
    {"mid-grey square: grey", "[0 0 200 200]", "0.5 g 20 20 40 40 re f", {}, {417, 417}, 5906, 1, "\x7F"},
    {"red square: colour",
     "[0 0 200 200]",
     "1 0 0 rg 20 20 40 40 re f",
     {},
     {417, 417},
     5906,
     3,
     std::string("\xFF\0\0", 3)},
    {"grey given in RGB: grey",
     "[0 0 200 200]",
     "0.5 0.5 0.5 rg 20 20 40 40 re f",
     {},
     {417, 417},
     5906,
     1,
     "\x7F"},
    // The colour test says colour; the pixels say grey, and they decide.
    {"red square painted over in white: grey",
     "[0 0 200 200]",
     "1 0 0 rg 20 20 40 40 re f 1 g 10 10 60 60 re f",
     {},
     {417, 417},
     5906,
     1,
     "\xFF"},
    {"one red mark beside black ink: colour",
     "[0 0 200 200]",
     "0 g 20 20 40 40 re f 1 0 0 rg 150 150 2 2 re f",
     {},
     {417, 417},
     5906,
     3,
     std::string(3, '\0')},
    {"page group, plain content: grey",
     "[0 0 200 200]",
     "0.5 g 20 20 40 40 re f",
     {},
     {417, 417},
     5906,
     1,
     "\x7F",
     kPageGroup},
    {"page group, content blending with Screen: drawn in the group",
     "[0 0 200 200]",
     "/Screen gs 0.5 g 20 20 40 40 re f",
     {},
     {417, 417},
     5906,
     1,
     "\x7F",
     kScreenBlend},
    {"drawn smaller to stay within the side limit",
     "[0 0 2000 1000]",
     "0 g 20 20 40 40 re f",
     {.maxPixelSide = 1000},
     {1000, 500},
     1417,
     1,
     std::string(1, '\0')},
};

TEST_F(PageImagesTest, GreyPagesAreGreyAndEveryImageRecordsItsResolution)
{
    for (const PageCase& c : kPageCases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write("in.pdf", PagePdf(c.mediaBox, c.content, c.pageEntries));
        PageImageOptions options = c.options;
        std::vector<int> damaged;
        options.damaged = [&damaged](int page) { damaged.push_back(page); };
        const HelperOutcome outcome = ExtractPageImages({input, m_folder / "pages"}, options);
        ASSERT_TRUE(outcome.written) << outcome.reason;
        EXPECT_TRUE(damaged.empty()) << "a page drawn cleanly counts as damaged";
        const DecodedPng png = DecodePng(fixtures::ReadFile(m_folder / "pages" / "page-0001.png"));
        EXPECT_EQ((std::array{png.width, png.height}), c.size);
        EXPECT_EQ(png.channels, c.channels);
        EXPECT_EQ(png.pixelsPerMetre, c.pixelsPerMetre);
        ASSERT_EQ(png.pixels.size(), std::size_t{png.width} * png.height * c.channels);
        const double scale = c.size[0] / (c.mediaBox == "[0 0 200 200]" ? 200.0 : 2000.0);
        const auto x = static_cast<std::size_t>(40 * scale);
        const auto y = static_cast<std::size_t>(png.height - 40 * scale);
        EXPECT_EQ(png.pixels.substr((y * png.width + x) * c.channels, c.channels), c.inkPixel);
        EXPECT_EQ(png.pixels.substr(0, c.channels), std::string(c.channels, '\xFF')) << "corner is paper";
        fs::remove_all(m_folder / "pages");
    }
}

// MuPDF repeats a pattern's cell in a loop that no time limit reaches: a page whose cells would be
// repeated trillions of times is skipped at once, and the pages beside it are drawn as usual, an
// ordinary pattern included.
TEST_F(PageImagesTest, PatternsOfCountlessCellsCannotHoldAPage)
{
    const auto pattern = [](const std::string& step)
    {
        const std::string cell = "0 0 1 rg 0 0 " + step + " " + step + " re f";
        return "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " + step + " " + step + "] /XStep " +
               step + " /YStep " + step + " /Resources << >> /Length " + std::to_string(cell.size()) +
               " >>\nstream\n" + cell + "\nendstream";
    };
    const auto page = [](const std::string& side, int patternObject)
    {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side + "] /Contents " +
               std::to_string(patternObject + 1) + " 0 R /Resources << /Pattern << /P0 " +
               std::to_string(patternObject) + " 0 R >> >> >>";
    };
    const auto fill = [](const std::string& side)
    {
        const std::string content = "/Pattern cs /P0 scn 0 0 " + side + " " + side + " re f";
        return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    const std::string broken = "0 g 20 20 40 40 re f /Missing Do";
    const std::string pdf = AssemblePdf({
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R 9 0 R] /Count 3 >>",
        page("14400", 4), pattern("0.01"), fill("14400"), // 2 * 10^12 cells
        page("200", 7), pattern("10"), fill("200"),       // 400 cells
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 10 0 R >>",
        "<< /Length " + std::to_string(broken.size()) + " >>\nstream\n" + broken + "\nendstream",
    });
    const fs::path input = Write("in.pdf", pdf);
    PageImageOptions options;
    // The rebuild holds the pages written, so what is said of a page counts those: after the skipped
    // first page, the page drawn from damaged content is the rebuild's second.
    std::vector<int> damaged;
    std::vector<std::pair<int, std::uint32_t>> origins;
    options.damaged = [&damaged](int page) { damaged.push_back(page); };
    options.origin = [&origins](int page, std::uint32_t object) { origins.emplace_back(page, object); };
    options.maxPixelSide = 300;
    options.pageTimeLimit = std::chrono::milliseconds(500);
    options.documentTimeLimit = std::chrono::seconds(30);
    const auto started = std::chrono::steady_clock::now();
    const HelperOutcome outcome = ExtractPageImages({input, m_folder / "pages"}, options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the page limit held";
    ASSERT_TRUE(outcome.written) << outcome.reason;
    EXPECT_FALSE(fs::exists(m_folder / "pages" / "page-0001.png"));
    const DecodedPng drawn = DecodePng(fixtures::ReadFile(m_folder / "pages" / "page-0002.png"));
    EXPECT_EQ(drawn.channels, 3); // the blue cells were drawn
    EXPECT_EQ(damaged, std::vector<int>{2});
    EXPECT_EQ(origins, (std::vector<std::pair<int, std::uint32_t>>{{1, 6}, {2, 9}}));
}

TEST_F(PageImagesTest, ProgressComesAfterEveryPageInOrder)
{
    const struct
    {
        const char* name;
        std::string pdf;
        std::vector<std::array<int, 2>> calls;
        std::vector<std::string> pngs; // the folder's files, in name order, with each one's width
    } cases[] = {
        {"three pages",
         fixtures::ThreePagePdf(),
         {{1, 3}, {2, 3}, {3, 3}},
         {"page-0001.png 417", "page-0002.png 417", "page-0003.png 417"}},
        {"third page cut off",
         fixtures::WithThirdPageCutOff(fixtures::ThreePagePdf()),
         {{1, 2}, {2, 2}},
         {"page-0001.png 417", "page-0002.png 417"}},
        // MuPDF draws a page with an empty box as a Letter page.
        {"empty page box", PagePdf("[0 0 0 0]", ""), {{1, 1}}, {"page-0001.png 1275"}},
        // Pages are compressed on other threads and still finished, and named, in page order.
        {"five pages of three sizes",
         PagesPdf({"[0 0 200 200]", "[0 0 0 0]", "[0 0 200 200]", "[0 0 300 100]", "[0 0 200 200]"},
                  "0 g 20 20 40 40 re f"),
         {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}},
         {"page-0001.png 417", "page-0002.png 1275", "page-0003.png 417", "page-0004.png 625",
          "page-0005.png 417"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write("in.pdf", c.pdf);
        std::vector<std::array<int, 2>> calls;
        PageImageOptions options;
        options.progress = [&calls](int done, int count) { calls.push_back({done, count}); };
        ExtractPageImages({input, m_folder / "pages"}, options);
        EXPECT_EQ(calls, c.calls);
        std::vector<std::string> pngs;
        if (fs::exists(m_folder / "pages"))
            for (const auto& entry : fs::directory_iterator(m_folder / "pages"))
                pngs.push_back(entry.path().filename().string() + " " +
                               std::to_string(DecodePng(fixtures::ReadFile(entry.path())).width));
        std::sort(pngs.begin(), pngs.end());
        EXPECT_EQ(pngs, c.pngs);
        fs::remove_all(m_folder / "pages");
    }
}

// The stored rows are the page's only copy of its pixels: whatever the compressor makes of them, zlib's
// inflate (which checks the Adler-32) must give back exactly what was drawn, on pages that compress
// well, not at all (noise: more output than the compressor first makes room for), and a single pixel.
TEST_F(PageImagesTest, WrittenRowsInflateToExactlyTheDrawnPixels)
{
    const auto text = [](PageRaster& raster)
    {
        for (int y = 0; y < raster.height; ++y)
            for (int x = 0; x < raster.width * raster.channels; ++x)
                if ((y / 12) % 3 == 0 && (x * 7 + y) % 23 < 9)
                    raster.Pixels(y)[x] = static_cast<std::uint8_t>((x ^ y) & 0x3F);
    };
    const auto noise = [](PageRaster& raster)
    {
        std::mt19937 random(12345);
        for (int y = 0; y < raster.height; ++y)
            for (int x = 0; x < raster.width * raster.channels; ++x)
                raster.Pixels(y)[x] = static_cast<std::uint8_t>(random());
    };
    const auto white = [](PageRaster&) {};
    const struct
    {
        const char* name;
        int width, height, channels;
        void (*draw)(PageRaster&);
    } cases[] = {
        {"grey text page", 1275, 1650, 1, +text}, {"colour text page", 1275, 1650, 3, +text},
        {"colour noise", 1500, 1200, 3, +noise},  {"grey noise, odd width", 333, 701, 1, +noise},
        {"one white pixel", 1, 1, 1, +white},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PageRaster raster = WhitePageRaster(c.width, c.height, c.channels, 150);
        c.draw(raster);
        const fs::path path = m_folder / "page.png";
        ASSERT_TRUE(WritePagePng(raster, path));
        const DecodedPng png = DecodePng(fixtures::ReadFile(path));
        ASSERT_EQ(
            (std::array<std::uint32_t, 3>{png.width, png.height, static_cast<std::uint32_t>(png.channels)}),
            (std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(c.width),
                                          static_cast<std::uint32_t>(c.height),
                                          static_cast<std::uint32_t>(c.channels)}));
        std::string drawn;
        for (int y = 0; y < raster.height; ++y)
            drawn.append(reinterpret_cast<const char*>(raster.Pixels(y)), raster.RowBytes() - 1);
        EXPECT_TRUE(png.pixels == drawn) << "the pixels come back changed";
    }
}

} // namespace
