#include "ImageCodec.h"
#include "ImageFixtures.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <array>
#include <optional>

using namespace fixtures;

// No QCoreApplication exists in this binary: the codec has to work for a command-line tool without one.
TEST(ImageCodec, JpegEncoderLoadsWithoutAnApplicationObject)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("jpeg"));
}

TEST(ImageCodec, FormatCodesForTheTwoFileTypes)
{
    const struct
    {
        const wchar_t* type;
        int code;
    } cases[] = {
        {L"png", CImageCodec::FormatPng},     {L"PNG", CImageCodec::FormatPng},
        {L"jpeg", CImageCodec::FormatJpeg},   {L"jpg", CImageCodec::FormatJpeg},
        {L"gif", CImageCodec::FormatUnknown}, {L"", CImageCodec::FormatUnknown},
    };
    CImageCodec codec;
    for (const auto& c : cases)
        EXPECT_EQ(codec.GetFormatCode(c.type), c.code) << std::wstring(c.type).size();
}

struct DepthCase
{
    const char* name;
    Kind kind;
    const char* fileFormat; // how the source is stored; the file is always named .png
    int bitsPerPixel;
    int jpegComponents;
};

const DepthCase kDepthCases[] = {
    {"grey png", Kind::Grey8, "png", 8, 1},
    {"rgb png", Kind::Rgb, "png", 24, 3},
    {"rgba png", Kind::Rgba, "png", 24, 3},
    {"colour palette png", Kind::ColourPalette, "png", 24, 3},
    {"grey palette bmp", Kind::GreyPalette, "bmp", 8, 1},
    {"black and white png", Kind::Mono, "png", 8, 1},
    {"rgb jpeg under a png name", Kind::Rgb, "jpeg", 24, 3},
    {"grey pgm under a png name", Kind::Grey8, "pgm", 8, 1},
    {"grey pixels in a colour png", Kind::GreyRgb, "png", 8, 1},
    {"rgb ppm under a png name", Kind::Rgb, "ppm", 24, 3},
};

// Loading "as png" decodes by content; grey means one grey channel; the JPEG carries as many components
// as the depth says, at the size reported, at quality 100.
TEST(ImageCodec, LoadsReportsAndSavesEachKindOfPageImage)
{
    TempFolder folder;
    for (const DepthCase& c : kDepthCases)
    {
        SCOPED_TRACE(c.name);
        const auto source = SaveImage(MakeImage(c.kind, 37, 21), folder / "page.png", c.fileFormat);
        CImageCodec codec;
        ASSERT_NE(codec.LoadImageFile(source, codec.GetFormatCode(L"png")), 0);
        EXPECT_EQ(codec.GetImageWidth(), 37);
        EXPECT_EQ(codec.GetImageHeight(), 21);
        EXPECT_EQ(codec.GetBitsPerPixel(), c.bitsPerPixel);

        codec.SetImageOption(100);
        const auto jpegPath = folder / "out.jpeg";
        ASSERT_NE(codec.SaveImageFile(jpegPath, codec.GetFormatCode(L"jpeg")), 0);
        const auto frame = ReadJpegFrame(ReadFile(jpegPath));
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->width, 37);
        EXPECT_EQ(frame->height, 21);
        EXPECT_EQ(frame->components, c.jpegComponents);
        EXPECT_TRUE(frame->allQuantizersOne);
    }
}

TEST(ImageCodec, QualityOptionReachesTheEncoder)
{
    TempFolder folder;
    const auto source = SaveImage(MakeImage(Kind::Rgb, 16, 16), folder / "page.png", "png");
    CImageCodec codec;
    ASSERT_NE(codec.LoadImageFile(source, CImageCodec::FormatPng), 0);
    codec.SetImageOption(50);
    ASSERT_NE(codec.SaveImageFile(folder / "half.jpeg", CImageCodec::FormatJpeg), 0);
    EXPECT_FALSE(ReadJpegFrame(ReadFile(folder / "half.jpeg"))->allQuantizersOne);
}

TEST(ImageCodec, TransparencyIsFlattenedOntoWhite)
{
    TempFolder folder;
    const auto source = SaveImage(MakeImage(Kind::Rgba, 20, 10), folder / "page.png", "png");
    CImageCodec codec;
    ASSERT_NE(codec.LoadImageFile(source, CImageCodec::FormatPng), 0);
    ASSERT_NE(codec.SaveImageFile(folder / "flat.png", CImageCodec::FormatPng), 0);
    const QImage flat(QString::fromStdString((folder / "flat.png").string()));
    EXPECT_EQ(flat.pixel(2, 5), qRgb(255, 255, 255));
    EXPECT_EQ(flat.pixel(17, 5), qRgb(20, 20, 200));
}

TEST(ImageCodec, FailuresReturnZeroAndLeaveATextAndNoImage)
{
    TempFolder folder;
    WriteFile(folder / "notes.png", "these are not pixels\n");
    // A palette PNG of 41 bytes whose second chunk says it holds 2 GB: refused before libpng would
    // allocate and clear what it was told.
    WriteFile(folder / "long-chunk.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x02\x08\x03\0\0\0"
                                                 "\x48\x76\x8d\x51\x7f\xff\xff\xf0sPLTabc",
                                                 41));
    const auto good = SaveImage(MakeImage(Kind::Rgb, 8, 8), folder / "good.png", "png");
    const struct
    {
        const char* name;
        std::filesystem::path path;
        int code;
    } loads[] = {
        {"text file", folder / "notes.png", CImageCodec::FormatPng},
        {"missing file", folder / "absent.png", CImageCodec::FormatPng},
        {"a folder", folder / "", CImageCodec::FormatPng},
        {"unknown code", good, CImageCodec::FormatUnknown},
        {"a chunk longer than the file", folder / "long-chunk.png", CImageCodec::FormatPng},
    };
    for (const auto& c : loads)
    {
        SCOPED_TRACE(c.name);
        CImageCodec codec;
        ASSERT_NE(codec.LoadImageFile(good, CImageCodec::FormatPng), 0);
        EXPECT_EQ(codec.LoadImageFile(c.path, c.code), 0);
        EXPECT_FALSE(codec.GetLastErrorText().empty());
        EXPECT_EQ(codec.GetImageWidth(), 0);
        EXPECT_EQ(codec.GetBitsPerPixel(), 0);
        EXPECT_EQ(codec.SaveImageFile(folder / "x.jpeg", CImageCodec::FormatJpeg), 0);
    }

    CImageCodec codec;
    ASSERT_NE(codec.LoadImageFile(good, CImageCodec::FormatPng), 0);
    EXPECT_EQ(codec.SaveImageFile(folder / "no-such-folder" / "x.jpeg", CImageCodec::FormatJpeg), 0);
    EXPECT_FALSE(codec.GetLastErrorText().empty());
    EXPECT_EQ(codec.SaveImageFile(folder / "x.gif", CImageCodec::FormatUnknown), 0);
}

// A load can be stopped: a large page's file is read and its compressed rows gathered, and a page of greys in an RGB
// file is read to its end before it is known to hold no colour; the question is put while either goes
// on, and a stopped load holds no image.
TEST(ImageCodec, LoadEndsWhenStopSaysSo)
{
    TempFolder folder;
    const std::string greys = PackedRgb(MakeImage(Kind::GreyRgb, 600, 600)); // 1 MB of pixels
    WriteFile(folder / "greys.png", MakeHandMadePng(600, 600, 3, greys, 3, {"pHYs", PhysData(5906)}).file);
    std::string noise(600 * 600 * 3, '\0');
    std::uint32_t seed = 1;
    for (char& byte : noise)
        byte = static_cast<char>((seed = seed * 1664525 + 1013904223) >> 24);
    WriteFile(folder / "noise.png", MakeHandMadePng(600, 600, 3, noise, 3, {"pHYs", PhysData(5906)}).file);
    const struct
    {
        const char* name;
        const char* file;
        int stopAtQuestion; // 0: never
        int expectedQuestions;
        int bitsPerPixel; // of the image held when never stopped
    } cases[] = {
        // After reading, every 256 KB of the colour test, before decoding.
        {"greys, never stopped", "greys.png", 0, 6, 8},
        {"greys, stopped before the rows are read", "greys.png", 1, 1, 0},
        {"greys, stopped while the rows are tested for colour", "greys.png", 3, 3, 0},
        // At the first megabyte read, after reading, then after each of the three IDAT chunks of about
        // 360 KB.
        {"noise, never stopped", "noise.png", 0, 5, 24},
        {"noise, stopped while the file is read", "noise.png", 1, 1, 0},
        {"noise, stopped while the rows are gathered", "noise.png", 3, 3, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CImageCodec codec;
        int questions = 0;
        const int loaded = codec.LoadImageFile(folder / c.file, CImageCodec::FormatPng,
                                               [&] { return ++questions == c.stopAtQuestion; });
        EXPECT_EQ(questions, c.expectedQuestions);
        EXPECT_EQ(loaded != 0, c.stopAtQuestion == 0);
        EXPECT_EQ(codec.GetImageWidth(), c.stopAtQuestion == 0 ? 600 : 0);
        EXPECT_EQ(codec.GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(codec.GetLastErrorText().empty(), c.stopAtQuestion == 0);
    }
}

TEST(ImageCodec, ResolutionComesFromThePngsPhysChunk)
{
    TempFolder folder;
    const QImage image = MakeImage(Kind::Rgb, 20, 10);
    const struct
    {
        const char* name;
        std::string bytes;
        double x;
        double y;
    } cases[] = {
        {"150 dpi", ReadFile(SavePng(image, folder / "a.png", std::array{150.0, 150.0})), 150, 150},
        {"across and down differ", ReadFile(SavePng(image, folder / "b.png", std::array{300.0, 100.0})), 300,
         100},
        {"no pHYs", ReadFile(SavePng(image, folder / "c.png", std::nullopt)), 0, 0},
        {"aspect only, no unit", WithPhysChunk(ReadFile(folder / "c.png"), std::array{5906u, 5906u}, false),
         0, 0},
        {"no png", ReadFile(SaveImage(image, folder / "d.bmp", "bmp")), 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteFile(folder / "page", c.bytes);
        CImageCodec codec;
        ASSERT_NE(codec.LoadImageFile(folder / "page", CImageCodec::FormatPng), 0);
        EXPECT_NEAR(codec.GetDotsPerInchX(), c.x, 0.05);
        EXPECT_NEAR(codec.GetDotsPerInchY(), c.y, 0.05);
    }
}

// The lossless bytes are the held pixels, row after row without padding; a stop, or reaching the size
// limit, ends them.
TEST(ImageCodec, LosslessBytesInflateToTheHeldPixels)
{
    TempFolder folder;
    for (const Kind kind : {Kind::Grey8, Kind::Rgb})
    {
        const QImage image = MakeImage(kind, 333, 1000); // odd width: Qt pads its rows, the stream must not
        const auto source = SavePng(image, folder / "page.png", std::nullopt);
        CImageCodec codec;
        ASSERT_NE(codec.LoadImageFile(source, CImageCodec::FormatPng), 0);
        const int channels = codec.GetBitsPerPixel() / 8;
        std::string packed;
        ASSERT_NE(codec.SaveImageBytes(packed, CImageCodec::FormatFlate), 0);
        std::string pixels(333 * 1000 * channels, '\0');
        uLongf size = static_cast<uLongf>(pixels.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size,
                             reinterpret_cast<const Bytef*>(packed.data()),
                             static_cast<uLong>(packed.size())),
                  Z_OK);
        EXPECT_EQ(size, pixels.size());
        const QImage expected = kind == Kind::Grey8 ? image : image.convertToFormat(QImage::Format_RGB888);
        for (int y : {0, 1, 999})
            EXPECT_EQ(pixels.substr(std::size_t(y) * 333 * channels, 333 * channels),
                      std::string(reinterpret_cast<const char*>(expected.constScanLine(y)), 333 * channels));

        EXPECT_EQ(codec.SaveImageBytes(packed, CImageCodec::FormatFlate, [] { return true; }), 0);
        EXPECT_FALSE(codec.GetLastErrorText().empty());
        ASSERT_NE(codec.SaveImageBytes(packed, CImageCodec::FormatFlate), 0);
        EXPECT_EQ(codec.SaveImageBytes(packed, CImageCodec::FormatFlate, {}, packed.size() / 2), 0);
        EXPECT_NE(codec.SaveImageBytes(packed, CImageCodec::FormatFlate, {}, packed.size() + 1), 0);
    }
}

// The PNG's compressed rows are offered as they are only when they hold exactly the pixels the codec
// holds; every other file (or a later load of one) offers none.
TEST(ImageCodec, PngRowsAreOfferedOnlyWhenTheyAreTheHeldPixels)
{
    TempFolder folder;
    const std::string greyPixels = TextLikePixels(61, 40, 1);
    const HandMadePng grey = MakeHandMadePng(61, 40, 1, greyPixels);
    const HandMadePng colour = MakeHandMadePng(61, 40, 3, TextLikePixels(61, 40, 3));
    std::string keyed;
    PutBigEndian32(keyed, 0); // tRNS for grey: the sample 0 is transparent
    keyed.resize(2);
    const struct
    {
        const char* name;
        std::string file;
        std::string rows; // empty: none offered
    } cases[] = {
        {"grey, IDAT in three chunks", grey.file, grey.joinedIdat},
        {"RGB, one chunk", MakeHandMadePng(61, 40, 3, TextLikePixels(61, 40, 3), 1).file, colour.joinedIdat},
        {"grey with a transparent colour",
         MakeHandMadePng(61, 40, 1, greyPixels, 3, {"tRNS", keyed}).file,
         {}},
        {"RGB file of greys, held grey",
         ReadFile(SavePng(MakeImage(Kind::GreyRgb, 60, 40), folder / "g.png", std::nullopt)),
         {}},
        {"RGBA", ReadFile(SavePng(MakeImage(Kind::Rgba, 60, 40), folder / "a.png", std::nullopt)), {}},
        {"palette",
         ReadFile(SavePng(MakeImage(Kind::ColourPalette, 60, 40), folder / "p.png", std::nullopt)),
         {}},
        {"no png", ReadFile(SaveImage(MakeImage(Kind::Rgb, 60, 40), folder / "b.bmp", "bmp")), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CImageCodec codec;
        WriteFile(folder / "first", grey.file);
        ASSERT_NE(codec.LoadImageFile(folder / "first", CImageCodec::FormatPng), 0);
        WriteFile(folder / "page", c.file);
        ASSERT_NE(codec.LoadImageFile(folder / "page", CImageCodec::FormatPng), 0);
        EXPECT_EQ(codec.HasPngRows(), !c.rows.empty());
        std::string rows;
        EXPECT_EQ(codec.SaveImageBytes(rows, CImageCodec::FormatPngRows) != 0, !c.rows.empty());
        EXPECT_EQ(rows, c.rows);
    }
}

// The JPEG is byte for byte what Qt's writer makes of the held image at the same quality, and it ends
// with 0 once it would pass its size limit or when asked to stop (asked every 256 KB of pixels: a grey
// 600 x 900 page is asked twice).
TEST(ImageCodec, JpegBytesAreQtsAndEndPastTheLimit)
{
    TempFolder folder;
    for (const Kind kind : {Kind::Grey8, Kind::Photo})
    {
        SCOPED_TRACE(kind == Kind::Grey8 ? "grey" : "photo");
        const auto source = SavePng(MakeImage(kind, 600, 900), folder / "page.png", std::array{150.0, 150.0});
        CImageCodec codec;
        ASSERT_NE(codec.LoadImageFile(source, CImageCodec::FormatPng), 0);
        codec.SetImageOption(100);
        ASSERT_NE(codec.SaveImageFile(folder / "qt.jpg", CImageCodec::FormatJpeg), 0);
        std::string jpeg;
        ASSERT_NE(codec.SaveImageBytes(jpeg, CImageCodec::FormatJpeg), 0);
        EXPECT_EQ(jpeg, ReadFile(folder / "qt.jpg"));

        std::string limited;
        EXPECT_NE(codec.SaveImageBytes(limited, CImageCodec::FormatJpeg, {}, jpeg.size()), 0);
        EXPECT_EQ(limited, jpeg);
        EXPECT_EQ(codec.SaveImageBytes(limited, CImageCodec::FormatJpeg, {}, jpeg.size() - 1), 0);
        EXPECT_TRUE(limited.empty());
        EXPECT_FALSE(codec.GetLastErrorText().empty());
        int asked = 0;
        EXPECT_EQ(codec.SaveImageBytes(limited, CImageCodec::FormatJpeg, [&asked] { return ++asked == 2; }),
                  0);
        EXPECT_EQ(asked, 2);
        ASSERT_NE(codec.SaveImageBytes(limited, CImageCodec::FormatJpeg), 0); // a stop leaves nothing behind
        EXPECT_EQ(limited, jpeg);
    }
}

// A plain PNG (IHDR, pHYs, IDAT..., IEND; grey, or RGB with a colour pixel) is not decoded at load: its
// JPEG reads the rows as it goes. That JPEG is byte for byte what Qt's writer makes of the decoded image,
// it still ends past its limit, and a later JPEG starts again from the first row. An RGB file of greys is
// held grey, as when decoded.
TEST(ImageCodec, PlainPngJpegIsQtsOfTheDecodedImage)
{
    TempFolder folder;
    std::string greysButLastPixel = TextLikePixels(301, 200, 3);
    for (std::size_t i = 0; i < greysButLastPixel.size(); i += 3)
        greysButLastPixel[i + 1] = greysButLastPixel[i + 2] = greysButLastPixel[i];
    std::string greys = greysButLastPixel;
    greysButLastPixel.back() = '\x01';
    const struct
    {
        const char* name;
        int channels;
        std::string pixels;
        int heldBits;
    } cases[] = {
        {"grey text", 1, TextLikePixels(301, 200, 1), 8},
        {"grey photo", 1, GreyPhotoPixels(301, 200), 8},
        {"colour text", 3, TextLikePixels(301, 200, 3), 24},
        {"colour photo", 3, PackedRgb(MakeImage(Kind::Photo, 301, 200)), 24},
        {"RGB of greys but the last pixel", 3, greysButLastPixel, 24},
        {"RGB of greys", 3, greys, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HandMadePng png = MakeHandMadePng(301, 200, c.channels, c.pixels, 3, {"pHYs", PhysData(5906)});
        WriteFile(folder / "page.png", png.file);
        CImageCodec decoded; // Qt's decoder and writer, for comparison
        ASSERT_NE(decoded.LoadImageFile(folder / "page.png", CImageCodec::FormatPng), 0);
        decoded.SetImageOption(100);
        ASSERT_NE(decoded.SaveImageFile(folder / "qt.jpg", CImageCodec::FormatJpeg), 0);
        const std::string qtJpeg = ReadFile(folder / "qt.jpg");

        CImageCodec codec;
        ASSERT_NE(codec.LoadImageFile(folder / "page.png", CImageCodec::FormatPng), 0);
        codec.SetImageOption(100);
        EXPECT_EQ(codec.GetImageWidth(), 301);
        EXPECT_EQ(codec.GetImageHeight(), 200);
        EXPECT_EQ(codec.GetBitsPerPixel(), c.heldBits);
        EXPECT_NEAR(codec.GetDotsPerInchX(), 150, 0.02);
        const bool rowsOffered = c.heldBits == 8 * c.channels;
        EXPECT_EQ(codec.HasPngRows(), rowsOffered);
        std::string jpeg;
        EXPECT_EQ(codec.SaveImageBytes(jpeg, CImageCodec::FormatJpeg, {}, qtJpeg.size() - 1), 0);
        EXPECT_EQ(codec.HasPngRows(), rowsOffered);
        ASSERT_NE(codec.SaveImageBytes(jpeg, CImageCodec::FormatJpeg, {}, qtJpeg.size()), 0);
        EXPECT_EQ(jpeg, qtJpeg);
        std::string rows;
        EXPECT_EQ(codec.SaveImageBytes(rows, CImageCodec::FormatPngRows) != 0, rowsOffered);
        EXPECT_EQ(rows, rowsOffered ? png.joinedIdat : std::string());
        std::string flate; // the held pixels themselves: decoded after all
        ASSERT_NE(codec.SaveImageBytes(flate, CImageCodec::FormatFlate), 0);
        std::string held;
        for (std::size_t i = 0; i < c.pixels.size(); i += c.channels * 8 / c.heldBits)
            held += c.pixels[i];
        if (c.heldBits == 24)
            held = c.pixels;
        std::string pixels(held.size(), '\0');
        uLongf size = static_cast<uLongf>(pixels.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size,
                             reinterpret_cast<const Bytef*>(flate.data()), static_cast<uLong>(flate.size())),
                  Z_OK);
        EXPECT_EQ(pixels, held);
    }
}

// Rows that turn out broken while the JPEG reads them end as they would have had Qt decoded the file at
// load: the same JPEG when Qt makes an image of them, else no JPEG, no rows and no image.
TEST(ImageCodec, BrokenPlainGreyPngEndsAsQtDecodesIt)
{
    TempFolder folder;
    const int width = 120;
    const int height = 90;
    const HandMadePng good = MakeHandMadePng(width, height, 1, GreyPhotoPixels(width, height));
    std::string filtered((width + 1) * height, '\0');
    uLongf size = static_cast<uLongf>(filtered.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(filtered.data()), &size,
                         reinterpret_cast<const Bytef*>(good.joinedIdat.data()),
                         static_cast<uLong>(good.joinedIdat.size())),
              Z_OK);
    const auto deflated = [](const std::string& bytes)
    {
        uLongf length = compressBound(static_cast<uLong>(bytes.size()));
        std::string out(length, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 6);
        out.resize(length);
        return out;
    };
    std::string unknownFilter = filtered;
    unknownFilter[5 * (width + 1)] = '\x07';
    std::string wrongChecksum = deflated(filtered);
    wrongChecksum.back() = static_cast<char>(wrongChecksum.back() ^ 1);
    const struct
    {
        const char* name;
        std::string stream;
    } cases[] = {
        {"intact", deflated(filtered)},
        {"stream cut short", deflated(filtered).substr(0, good.joinedIdat.size() / 2)},
        {"stream ends a row early", deflated(filtered.substr(0, filtered.size() - width - 1))},
        {"unknown filter type", deflated(unknownFilter)},
        {"wrong checksum", wrongChecksum},
        {"more data than rows", deflated(filtered + std::string(width + 1, '\0'))},
        {"bytes after the stream", deflated(filtered) + "junk"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteFile(folder / "page.png", GreyPngOfStream(width, height, c.stream));
        CImageCodec decoded;
        decoded.SetImageOption(100);
        const bool loads = decoded.LoadImageFile(folder / "page.png", CImageCodec::FormatPng) != 0;
        const bool saved = loads && decoded.SaveImageFile(folder / "qt.jpg", CImageCodec::FormatJpeg);

        CImageCodec codec;
        ASSERT_NE(codec.LoadImageFile(folder / "page.png", CImageCodec::FormatPng), 0);
        codec.SetImageOption(100);
        std::string jpeg;
        EXPECT_EQ(codec.SaveImageBytes(jpeg, CImageCodec::FormatJpeg) != 0, saved);
        if (saved)
            EXPECT_EQ(jpeg, ReadFile(folder / "qt.jpg"));
        else
            EXPECT_FALSE(codec.GetLastErrorText().empty());
        EXPECT_EQ(codec.HasPngRows(), decoded.HasPngRows());
        EXPECT_EQ(codec.GetBitsPerPixel(), decoded.GetBitsPerPixel());
        EXPECT_EQ(codec.GetImageWidth(), decoded.GetImageWidth());
    }
}
