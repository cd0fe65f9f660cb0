// The inspector's shortcut for Flate pictures: samples are taken only when their data is whole, MuPDF
// draws the same pixels from them as it draws alone, and pages that are one big picture (as an image
// rebuild writes them) measure as they always did, damaged or not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "FlateImageDecoding.h"
#include "FlateImageSamples.h"
#include "Inspector.h"
#include "MupdfContext.h"
#include "PdfFixtures.h"

namespace
{

using Bytes = std::string;

// Writes all of data into pipeline and calls finish before reading the buffer, because the
// Pl_Buffer at the end of the chain (into) holds the finished bytes only after finish; the result
// is those bytes copied into a string.
Bytes Through(Pipeline& pipeline, Pl_Buffer& into, const Bytes& data)
{
    pipeline.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    pipeline.finish();
    const auto buffer = into.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

using fixtures::Deflated;

// Encodes 8-bit samples (width × height × components bytes, rows top to bottom) as a JPEG through
// qpdf's DCT pipeline, tagging one component as grey and any other count as RGB.
Bytes JpegOf(const Bytes& samples, int width, int height, int components)
{
    Pl_Buffer encoded("jpeg");
    Pl_DCT encode("dct", &encoded, width, height, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB);
    return Through(encode, encoded, samples);
}

// A picture as an image rebuild draws one: white paper with dark marks (lines of "text"), and a little
// noise so that no two rows are alike.
struct Picture
{
    int width = 0;
    int height = 0;
    int components = 1;
    Bytes samples;
};

using Marks = std::function<bool(int x, int y)>;

// Samples are stored row by row, pixel by pixel, with components interleaved; with the fixed seed
// 7, equal arguments always give equal bytes. A dark pixel's component c is 20 + 30c plus noise
// 0..7 (channel 0 in 20..27, channel 2 in 80..87), and a light one is 253..255.
Picture MakePicture(int width, int height, int components, const Marks& dark)
{
    Picture picture{width, height, components, {}};
    std::mt19937 noise(7);
    picture.samples.reserve(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                picture.samples +=
                    static_cast<char>(dark(x, y) ? 20 + c * 30 + noise() % 8 : 255 - noise() % 3);
    return picture;
}

// Every byte drawn at random: the PNG filters meet every case, ties of the Paeth predictor included.
Picture NoisePicture(int width, int height, int components)
{
    Picture picture{width, height, components, {}};
    std::mt19937 noise(11);
    // Seed 11 makes the noise the same on every run, so a failing case can be repeated.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height * components; ++i)
        picture.samples += static_cast<char>(noise() % 256);
    return picture;
}

// Bands six rows tall start every 40 rows below y 60, cut into runs of 15 dark columns in every 23
// right of x 50: (69, 80) is dark since 80 % 40 = 0 and 69 % 23 = 0, while (69, 86) is light since
// 86 % 40 = 6.
bool TextLines(int x, int y)
{
    return y % 40 < 6 && x % 23 < 15 && y > 60 && x > 50;
}

// PNG's Paeth predictor: p = a + b − c, and whichever of a, b, c lies nearest p wins, ties going
// to a and then to b. With a = 10, b = 20, c = 10, p is 20, so pb = 0 picks b; with all three
// equal, a wins.
unsigned char PaethOf(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The samples with a PNG filter type byte before each row, the row filtered by it (type 5, which PNG
// does not have, stores the row as it is).
Bytes PngFiltered(const Picture& picture, const std::function<int(int row)>& typeOf)
{
    // back is the bytes per pixel, the distance PNG uses for the left and upper-left neighbours;
    // with 8-bit samples it equals the component count.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * picture.components;
    const std::size_t back = picture.components;
    // Row −1 reads as zeros, so the first row's up and upper-left neighbours are 0, as PNG
    // requires.
    const auto at = [&](int row, std::size_t i) -> int
    { return row < 0 ? 0 : static_cast<unsigned char>(picture.samples[row * rowBytes + i]); };
    Bytes out;
    for (int row = 0; row < picture.height; ++row)
    {
        const int type = typeOf(row);
        out += static_cast<char>(type);
        for (std::size_t i = 0; i < rowBytes; ++i)
        {
            // The first pixel's bytes have no left neighbour and predict from 0.
            const int left = i >= back ? at(row, i - back) : 0;
            const int up = at(row - 1, i);
            const int upLeft = i >= back ? at(row - 1, i - back) : 0;
            // Type 3 floors the average; types 0, 5 and any other value predict 0, so their rows
            // go out unchanged.
            const int predicted = type == 1   ? left
                                  : type == 2 ? up
                                  : type == 3 ? (left + up) / 2
                                  : type == 4 ? PaethOf(left, up, upLeft)
                                              : 0;
            // The difference is stored modulo 256: a byte of 5 under a prediction of 250 is stored
            // as 11.
            out += static_cast<char>(at(row, i) - predicted);
        }
    }
    return out;
}

// Rows cycle None, Sub, Up, Average, Paeth: row 4 uses Paeth and row 5 is None again.
int EveryType(int row)
{
    return row % 5;
}

// Passes, in this order, the row count, the bytes per row, the bytes per pixel and whether each
// row starts with a PNG filter type byte.
FlateImageLayout LayoutOf(const Picture& picture, bool pngFilters)
{
    return {static_cast<std::size_t>(picture.height),
            static_cast<std::size_t>(picture.width) * picture.components,
            static_cast<std::size_t>(picture.components), pngFilters};
}

// Each case is inflated into the same vector; only whole, exactly sized data must be accepted, and
// accepted data must match the samples byte for byte.
TEST(FlateImageSamples, TakesOnlyDataThatIsWhole)
{
    // Odd sizes (37 × 23, 41 × 19) keep rows from lining up with any power of two.
    const Picture colour = NoisePicture(37, 23, 3);
    const Picture grey = MakePicture(41, 19, 1, [](int x, int y) { return (x + y) % 5 == 0; });
    const Bytes filtered = Deflated(PngFiltered(colour, EveryType));
    Bytes checksumWrong = filtered;
    // The last byte belongs to the checksum that ends the zlib stream, so flipping one of its bits
    // leaves the data readable but the checksum wrong.
    checksumWrong.back() = static_cast<char>(checksumWrong.back() ^ 1);
    Bytes dataChanged = filtered;
    // A changed byte amid the compressed data must be refused, whether inflating fails outright or
    // only the checksum disagrees.
    dataChanged[dataChanged.size() / 2] = static_cast<char>(dataChanged[dataChanged.size() / 2] ^ 0x40);
    const Bytes unknownType =
        Deflated(PngFiltered(colour, [&](int row) { return row == colour.height - 1 ? 5 : EveryType(row); }));
    // 24 rows where the image has 23: too much data must be refused, not cut to size.
    const Picture oneRowMore = NoisePicture(37, 24, 3);
    struct Case
    {
        const char* name;
        Bytes data;
        const Picture* picture;
        bool pngFilters;
        bool taken;
    };
    // Bytes after the end of the zlib stream are accepted, while missing, surplus, damaged or
    // unfiltered-as-zlib data are each refused.
    const Case cases[] = {
        {"every filter type, colour", filtered, &colour, true, true},
        {"no filters, grey", Deflated(grey.samples), &grey, false, true},
        {"bytes after the stream's end", Deflated(grey.samples) + "\n\n", &grey, false, true},
        {"cut before its checksum", filtered.substr(0, filtered.size() - 4), &colour, true, false},
        {"cut in the middle", filtered.substr(0, filtered.size() / 2), &colour, true, false},
        {"checksum wrong", checksumWrong, &colour, true, false},
        {"a byte of data changed", dataChanged, &colour, true, false},
        {"unknown filter type in the last row", unknownType, &colour, true, false},
        {"one row more than the image", Deflated(PngFiltered(oneRowMore, EveryType)), &colour, true, false},
        {"one byte short", Deflated(grey.samples.substr(1)), &grey, false, false},
        {"not zlib at all", grey.samples, &grey, false, false},
        {"empty", "", &grey, false, false},
    };
    // Reused across cases; before the first case it is still empty, which the capacity check below
    // relies on.
    std::vector<unsigned char> samples;
    // Too big to take: refused before anything is allocated, whatever the data.
    EXPECT_FALSE(
        InflateImageSamples({reinterpret_cast<const unsigned char*>(filtered.data()), filtered.size()},
                            {9000, 9000, 1, false}, samples));
    // 9000 × 9000 one-byte samples are 81,000,000 bytes; a capacity still at zero shows the
    // refusal came before any reservation.
    EXPECT_EQ(samples.capacity(), 0u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FlateImageLayout layout = LayoutOf(*c.picture, c.pngFilters);
        ASSERT_EQ(InflateImageSamples({reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()},
                                      layout, samples),
                  c.taken);
        if (c.taken)
        {
            // Only the picture's own number of bytes is compared, so the check holds however long
            // the vector was left.
            EXPECT_EQ(Bytes(samples.begin(), samples.begin() + c.picture->samples.size()),
                      c.picture->samples);
        }
    }
}

} // namespace

// MuPDF's own shrinking, which SubsampleSamples must match to the bit; its library exports it but its
// headers leave it out.
extern "C" void fz_subsample_pixblock(unsigned char* s, int w, int h, int n, int factor, ptrdiff_t stride);

namespace
{

// Both functions shrink the same noise, so every output byte, remainder blocks included, must
// agree.
TEST(FlateImageSamples, ShrinksAsMupdfDoes)
{
    struct Case
    {
        int width;
        int height;
        int components;
        int factor;
    };
    // Whole blocks only, part blocks at the right, the bottom and the corner, and images smaller than
    // one block.
    const Case cases[] = {{64, 32, 1, 3}, {637, 901, 1, 3}, {301, 427, 3, 2}, {203, 157, 3, 1},
                          {99, 70, 4, 6}, {5, 3, 1, 2},     {130, 67, 1, 6},  {1, 1, 3, 1}};
    // Scratch shared by every case, so each call must cope with what an earlier, differently sized
    // image left in it.
    std::vector<std::uint16_t> columnSums;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.components) + " / 2^" + std::to_string(c.factor));
        const Picture picture = NoisePicture(c.width, c.height, c.components);
        const int block = 1 << c.factor;
        const int outWidth = (c.width + block - 1) / block;
        const int outHeight = (c.height + block - 1) / block;
        Bytes expected = picture.samples;
        // MuPDF shrinks the copy in place, leaving the result packed at its start; the resize
        // keeps just that part.
        fz_subsample_pixblock(reinterpret_cast<unsigned char*>(expected.data()), c.width, c.height,
                              c.components, c.factor, static_cast<std::ptrdiff_t>(c.width) * c.components);
        expected.resize(static_cast<std::size_t>(outWidth) * outHeight * c.components);
        // Output rows are tightly packed, outWidth × components bytes apart, matching the size of
        // expected.
        const std::ptrdiff_t outStride = static_cast<std::ptrdiff_t>(outWidth) * c.components;
        Bytes shrunk(expected.size(), '\0');
        SubsampleSamples(reinterpret_cast<const unsigned char*>(picture.samples.data()), c.width, c.height,
                         c.components, c.factor, reinterpret_cast<unsigned char*>(shrunk.data()), outStride,
                         columnSums);
        EXPECT_TRUE(shrunk == expected);
    }
}

// A page of A4 in points whose content is one picture covering it, as an image rebuild writes it.
struct PicturePage
{
    Bytes data;               // as stored
    std::string imageEntries; // the picture's dictionary entries besides size and colour
    int width = 0;
    int height = 0;
    int components = 1;
};

// Builds a one-page PDF through qpdf whose image stream holds page.data with an 8-bit grey or RGB
// dictionary; the extra entries are pasted inside that dictionary, and /Length is set to the
// stored byte count.
Bytes PdfOf(const PicturePage& page)
{
    QPDF pdf;
    pdf.emptyPDF();
    auto image = QPDFObjectHandle::newStream(&pdf, page.data);
    image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " +
                                              std::to_string(page.width) + " /Height " +
                                              std::to_string(page.height) + " /ColorSpace " +
                                              (page.components == 1 ? "/DeviceGray" : "/DeviceRGB") +
                                              " /BitsPerComponent 8 " + page.imageEntries + " >>"));
    image.getDict().replaceKey("/Length",
                               QPDFObjectHandle::newInteger(static_cast<long long>(page.data.size())));
    auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
    resources.getKey("/XObject").replaceKey("/Im", image);
    // The matrix 595 0 0 842 0 0 stretches the image's unit square over the whole media box.
    auto content = QPDFObjectHandle::newStream(&pdf, "q 595 0 0 842 0 0 cm /Im Do Q");
    auto pageObject =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
    pageObject.replaceKey("/Contents", content);
    pageObject.replaceKey("/Resources", resources);
    // false appends the page after any existing ones; the empty document has none, so it becomes
    // the first page.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pageObject), false);
    return fixtures::WrittenPdf(pdf);
}

// Predictor 15 tells readers that each row begins with its own PNG filter type byte; Colors and
// Columns give the bytes per pixel and per row.
std::string PngParameters(const Picture& picture)
{
    return "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
           std::to_string(picture.components) + " /Columns " + std::to_string(picture.width) + " >>";
}

PicturePage PngPage(const Picture& picture, const std::function<int(int)>& typeOf = EveryType)
{
    return {Deflated(PngFiltered(picture, typeOf)), PngParameters(picture), picture.width, picture.height,
            picture.components};
}

PicturePage FlatePage(const Picture& picture)
{
    return {Deflated(picture.samples), "/Filter /FlateDecode", picture.width, picture.height,
            picture.components};
}

PicturePage JpegPage(const Picture& picture)
{
    return {JpegOf(picture.samples, picture.width, picture.height, picture.components), "/Filter /DCTDecode",
            picture.width, picture.height, picture.components};
}

// Cuts the stored data, and PdfOf then writes the shorter /Length, so the image stream is short
// while the file around it stays well formed.
PicturePage Cut(PicturePage page, std::size_t kept)
{
    page.data.resize(kept);
    return page;
}

// at must lie inside the data; the byte is changed by XOR with 0x55.
PicturePage Changed(PicturePage page, std::size_t at)
{
    page.data[at] = static_cast<char>(page.data[at] ^ 0x55);
    return page;
}

// What MuPDF draws of the page's first page at a given size (the long side in pixels), through the
// inspector's display list, with or without the shortcut, and what it warned of on the way.
struct Drawing
{
    Bytes pixels;
    std::vector<std::string> messages;
    std::size_t decodedByShortcut = 0;
};

// Opens the PDF from memory, takes the first page's bounds and records its display list; the page,
// document and stream are dropped whether or not that succeeded. Any MuPDF error gives null, and
// bounds is only set once the page has loaded.
fz_display_list* ListOfFirstPage(fz_context* ctx, const Bytes& pdf, fz_rect* bounds)
{
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_display_list* list = nullptr;
    // fz_var keeps these values valid when an error jumps into fz_always or fz_catch.
    fz_var(stream);
    fz_var(doc);
    fz_var(page);
    fz_var(list);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
        doc = pdf_open_document_with_stream(ctx, stream);
        page = fz_load_page(ctx, &doc->super, 0);
        *bounds = fz_bound_page(ctx, page);
        list = fz_new_display_list_from_page(ctx, page);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, page);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        list = nullptr;
    }
    return list;
}

fz_pixmap* DrawList(fz_context* ctx, fz_display_list* list, fz_rect bounds, float longSide)
{
    // Scales so the page's longer side becomes longSide pixels: an A4 page drawn at 200 gets a
    // scale of 200 / 842 and a pixmap about 141 × 200.
    const float scale = longSide / std::max(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
    const fz_matrix transform = fz_scale(scale, scale);
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx),
                                         fz_round_rect(fz_transform_rect(bounds, transform)), nullptr, 0);
        // Starts white so the drawing lands on paper, as a viewer shows it.
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_run_display_list(ctx, list, device, transform, fz_infinite_rect, nullptr);
        fz_close_device(ctx, device);
        // Held-back warnings are flushed here, before returning, so both runs report every message
        // for the comparison.
        fz_flush_warnings(ctx);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
    }
    fz_catch(ctx)
    {
        // On failure nothing is returned and the partly drawn pixmap is freed.
        fz_drop_pixmap(ctx, pixmap);
        pixmap = nullptr;
    }
    return pixmap;
}

Drawing Draw(const Bytes& pdf, float longSide, bool shortcut)
{
    // Each drawing has its own context, so nothing decoded in one run is kept for another.
    MupdfContext mupdf;
    Drawing drawing;
    mupdf.SetMessageListener(
        [&drawing](std::string_view text) noexcept
        {
            try
            {
                drawing.messages.emplace_back(text);
            }
            catch (...)
            {
            }
        });
    fz_context* ctx = mupdf.Get();
    fz_rect bounds{};
    fz_display_list* list = ListOfFirstPage(ctx, pdf, &bounds);
    if (list == nullptr)
        return drawing;
    fz_pixmap* pixmap = nullptr;
    if (shortcut)
    {
        // The decoding object is built before the list is drawn and asked for its count
        // afterwards, within the same scope.
        const FlateImageDecoding decoding(ctx, list);
        pixmap = DrawList(ctx, list, bounds, longSide);
        drawing.decodedByShortcut = decoding.ImagesDecoded();
    }
    else
        pixmap = DrawList(ctx, list, bounds, longSide);
    if (pixmap != nullptr)
        drawing.pixels.assign(reinterpret_cast<const char*>(fz_pixmap_samples(ctx, pixmap)),
                              static_cast<std::size_t>(fz_pixmap_stride(ctx, pixmap)) *
                                  fz_pixmap_height(ctx, pixmap));
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_display_list(ctx, list);
    return drawing;
}

TEST(FlateImageDecoding, DrawsWhatMupdfDrawsAlone)
{
    // Sizes that leave part blocks at the right and bottom edges when MuPDF subsamples.
    const Picture grey = MakePicture(637, 901, 1, TextLines);
    const Picture colour = MakePicture(301, 427, 3, TextLines);
    const PicturePage whole = PngPage(grey);
    struct Case
    {
        const char* name;
        PicturePage page;
        bool shortcut;
    };
    // Intact Flate pictures must be handled by the shortcut; damaged data, a row of type 7 at row
    // 100 and JPEG must be left to MuPDF with unchanged pixels and warnings.
    const Case cases[] = {
        {"grey, every PNG filter type", whole, true},
        {"colour, no filters", FlatePage(colour), true},
        {"colour, every PNG filter type", PngPage(colour), true},
        {"noise, every PNG filter type", PngPage(NoisePicture(203, 157, 3)), true},
        // Left to MuPDF, which warns and pads as it always did.
        {"grey, cut", Cut(whole, whole.data.size() / 2), false},
        {"grey, data changed", Changed(whole, whole.data.size() / 3), false},
        {"grey, unknown filter type", PngPage(grey, [](int row) { return row == 100 ? 7 : 0; }), false},
        {"colour, JPEG", JpegPage(colour), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes pdf = PdfOf(c.page);
        // 30 and 200 shrink the 637 × 901 picture by large factors, 900 draws it close to its own
        // size, and 1800 enlarges it.
        for (const float longSide : {30.0f, 200.0f, 900.0f, 1800.0f}) // shrunk much, less, and not at all
        {
            SCOPED_TRACE(longSide);
            const Drawing alone = Draw(pdf, longSide, false);
            const Drawing quick = Draw(pdf, longSide, true);
            ASSERT_FALSE(alone.pixels.empty());
            EXPECT_TRUE(alone.pixels == quick.pixels);
            EXPECT_EQ(alone.messages, quick.messages);
            // One image on the page, so the shortcut decodes it once or not at all.
            EXPECT_EQ(quick.decodedByShortcut, c.shortcut ? 1u : 0u);
        }
    }
}

struct PictureCase
{
    const char* name;
    PicturePage page;
    // cleanPages is the expected count of pages measured as showing something and free of damage;
    // warned says whether any warning is expected.
    int cleanPages;
    bool warned;
};

TEST(Inspector, MeasuresPagesThatArePictures)
{
    const Picture text = MakePicture(620, 877, 1, TextLines);
    const Picture white = MakePicture(620, 877, 1, [](int, int) { return false; });
    // Row 876 is the last of 877, so cutting the data loses the only dark row.
    const Picture lastRowDark = MakePicture(620, 877, 1, [](int, int y) { return y == 876; });
    const Picture colour = MakePicture(310, 438, 3, TextLines);
    const PicturePage whole = PngPage(text);
    const PicturePage lastRow = PngPage(lastRowDark);
    const PicturePage jpeg = JpegPage(colour);
    // A page must count as clean only when its picture is whole and shows marks; damaged pictures
    // count as not clean and must warn, and a whole white picture counts as not clean without
    // warning.
    const PictureCase cases[] = {
        {"text, every PNG filter type", whole, 1, false},
        {"text, no filters", FlatePage(text), 1, false},
        {"colour text", PngPage(colour), 1, false},
        {"white: shows nothing", PngPage(white), 0, false},
        {"dark only in the last row", lastRow, 1, false},
        {"dark only in the last row, cut before it", Cut(lastRow, lastRow.data.size() * 9 / 10), 0, true},
        {"cut in the middle", Cut(whole, whole.data.size() / 2), 0, true},
        {"cut before its checksum", Cut(whole, whole.data.size() - 4), 0, true},
        {"data changed", Changed(whole, whole.data.size() / 3), 0, true},
        {"JPEG", jpeg, 1, false},
        {"JPEG cut", Cut(jpeg, jpeg.data.size() / 2), 0, true},
    };
    for (const PictureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes pdf = PdfOf(c.page);
        const Inspection measured =
            InspectPdfBytes({reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size()});
        EXPECT_EQ(measured.pages, 1);
        EXPECT_EQ(measured.cleanPages, c.cleanPages) << InspectionJson(measured);
        // Each page is the one picture, so it must be found image-only, damaged or not.
        EXPECT_TRUE(measured.imageOnly);
        EXPECT_EQ(measured.warnings > 0, c.warned) << InspectionJson(measured);
    }
}

} // namespace
