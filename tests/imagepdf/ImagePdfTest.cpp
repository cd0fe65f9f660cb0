#include "ImageFixtures.h"
#include "ImagePdfWriter.h"
#include "PdfDate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <regex>
#include <stop_token>
#include <sys/resource.h>
#include <thread>
#include <variant>

using namespace fixtures;

namespace
{
// An entry of the writer's list: an image of some kind and size, or a file that is no image.
struct Image
{
    Kind kind;
    int width;
    int height;
};
struct NotAnImage
{
};
using Entry = std::variant<Image, NotAnImage>;

bool IsGrey(Kind kind)
{
    return kind == Kind::Grey8 || kind == Kind::GreyPalette || kind == Kind::Mono || kind == Kind::GreyRgb;
}

// Page images that record no resolution, so that one pixel makes one point.
std::vector<std::filesystem::path> MakeEntries(const TempFolder& folder, const std::vector<Entry>& entries)
{
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const auto path = folder / ("page" + std::to_string(i) + ".png");
        if (const auto* image = std::get_if<Image>(&entries[i]))
        {
            const QImage pixels = MakeImage(image->kind, image->width, image->height);
            if (image->kind == Kind::GreyPalette)
                SaveImage(pixels, path, "bmp");
            else
                SavePng(pixels, path, std::nullopt);
        }
        else
            WriteFile(path, "%PDF-1.4 this helper wrote a PDF, not an image\n");
        paths.push_back(path);
    }
    return paths;
}

// The cross-reference table read by hand: startxref points at "xref", every entry is 20 bytes and
// names the offset where "<number> 0 obj" begins. Returns the entry count.
int CheckXrefByBytes(const std::string& pdf)
{
    std::smatch tail;
    const std::string end = pdf.substr(pdf.size() > 40 ? pdf.size() - 40 : 0);
    if (!std::regex_search(end, tail, std::regex("startxref\r\n([0-9]+)\r\n%%EOF\r\n$")))
    {
        ADD_FAILURE() << "no startxref at the end";
        return -1;
    }
    const std::size_t xref = std::stoul(tail[1]);
    std::smatch head;
    const std::string section = pdf.substr(xref);
    if (!std::regex_search(section, head, std::regex("^xref\r\n0 ([0-9]+)\r\n")))
    {
        ADD_FAILURE() << "startxref does not point at xref";
        return -1;
    }
    const int count = std::stoi(head[1]);
    std::size_t entry = xref + head.length(0);
    EXPECT_EQ(pdf.substr(entry, 20), "0000000000 65535 f\r\n");
    for (int number = 1; number < count; ++number)
    {
        entry += 20;
        const std::string line = pdf.substr(entry, 20);
        EXPECT_EQ(line.substr(10), " 00000 n\r\n") << "entry " << number;
        const std::string object = std::to_string(number) + " 0 obj\r\n";
        EXPECT_EQ(pdf.substr(std::stoul(line.substr(0, 10)), object.size()), object) << "entry " << number;
    }
    EXPECT_EQ(pdf.substr(entry + 20, 9), "trailer\r\n");
    EXPECT_NE(pdf.find("/Size " + std::to_string(count) + "\r\n", entry), std::string::npos);
    return count;
}

// Opens the file with libqpdf and resolves every object the table lists; any warning means qpdf had to
// repair something.
void OpenWithQpdf(QPDF& pdf, const std::filesystem::path& path)
{
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str());
    for (const auto& [id, entry] : pdf.getXRefTable())
        pdf.getObjectByObjGen(id).getTypeCode();
    EXPECT_FALSE(pdf.anyWarnings());
}

// The picture the first page draws: the writer names its one image XObject "/".
QPDFObjectHandle FirstPageImage(QPDF& pdf)
{
    return QPDFPageDocumentHelper(pdf)
        .getAllPages()
        .at(0)
        .getObjectHandle()
        .getKey("/Resources")
        .getKey("/XObject")
        .getKey("/");
}

std::string StreamBytes(QPDFObjectHandle stream, qpdf_stream_decode_level_e level)
{
    const auto buffer = stream.getStreamData(level);
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

std::string RawStreamBytes(QPDFObjectHandle stream)
{
    const auto buffer = stream.getRawStreamData();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// The pixels a page of this image must show, row after row: one byte per pixel for grey, three for
// colour, transparency over white.
std::string ExpectedPixels(const QImage& source, bool grey)
{
    std::string pixels;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
        {
            const QRgb pixel = source.pixel(x, y);
            const bool clear = qAlpha(pixel) == 0;
            for (const int channel : {qRed(pixel), qGreen(pixel), qBlue(pixel)})
            {
                pixels += static_cast<char>(clear ? 255 : channel);
                if (grey)
                    break;
            }
        }
    return pixels;
}

// The image stream holds the source's pixels: exactly when stored lossless, at its size and depth when
// stored as JPEG.
void ExpectImageShowsSource(QPDFObjectHandle image, const QImage& source, bool grey)
{
    const std::string filter = image.getDict().getKey("/Filter").unparse();
    if (filter == "[ /FlateDecode ]")
    {
        EXPECT_EQ(StreamBytes(image, qpdf_dl_generalized), ExpectedPixels(source, grey));
        return;
    }
    ASSERT_EQ(filter, "[ /DCTDecode ]");
    const std::string jpeg = RawStreamBytes(image);
    const auto frame = ReadJpegFrame(jpeg);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->components, grey ? 1 : 3);
    EXPECT_TRUE(frame->allQuantizersOne);
    const QImage decoded =
        QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()), "jpeg");
    EXPECT_EQ(decoded.width(), source.width());
    EXPECT_EQ(decoded.height(), source.height());
}

std::string ExpectedContent(int width, int height)
{
    return "/F0 10 Tf\nq\n" + std::to_string(width) + " 0 0 " + std::to_string(height) +
           " 0 0 cm\n/ Do\nQ\n\n";
}

// Runs the writer on the entries into folder/out.pdf.
struct WriterRun
{
    TempFolder folder;
    std::filesystem::path output = folder / "out.pdf";
    int result = -1;
    std::string bytes;

    explicit WriterRun(const std::vector<Entry>& entries)
    {
        CImagePdfWriter writer;
        writer.m_imageFiles = MakeEntries(folder, entries);
        result = writer.WriteImagePdf(output);
        bytes = ReadFile(output);
    }
};

bool IsEmptyFolder(const std::filesystem::path& folder)
{
    return std::filesystem::is_empty(folder);
}

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};
} // namespace

struct ListCase
{
    const char* name;
    std::vector<Entry> entries;
    const char* kids;
    int size;
};

const ListCase kListCases[] = {
    {"empty list", {}, "/Kids []", 5},
    {"only a file that is no image", {NotAnImage{}}, "/Kids []", 5},
    {"one rgb image", {Image{Kind::Rgb, 100, 50}}, "/Kids [5 0 R ]", 8},
    {"no image among images leaves no gap",
     {Image{Kind::Grey8, 30, 400}, NotAnImage{}, Image{Kind::Rgba, 1234, 9},
      Image{Kind::ColourPalette, 12, 34}, NotAnImage{}, Image{Kind::GreyPalette, 7, 7},
      Image{Kind::Mono, 64, 10}, Image{Kind::GreyRgb, 50, 20}, Image{Kind::Photo, 90, 60}},
     "/Kids [5 0 R 8 0 R 11 0 R 14 0 R 17 0 R 20 0 R 23 0 R ]",
     26},
};

// Every image that loads becomes one page of its own size, in list order, showing its pixels.
TEST(ImagePdfWriter, WritesOnePagePerImageThatLoads)
{
    for (const ListCase& c : kListCases)
    {
        SCOPED_TRACE(c.name);
        WriterRun run(c.entries);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.bytes.substr(0, 11), "%PDF-1.2 \r\n");
        EXPECT_EQ(CheckXrefByBytes(run.bytes), c.size);
        EXPECT_NE(run.bytes.find(std::string(c.kids) + "\r\n"), std::string::npos);

        std::vector<Image> images;
        for (const Entry& e : c.entries)
            if (const auto* image = std::get_if<Image>(&e))
                images.push_back(*image);

        QPDF pdf;
        OpenWithQpdf(pdf, run.output);
        const auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        ASSERT_EQ(pages.size(), images.size());
        for (std::size_t i = 0; i < pages.size(); ++i)
        {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const Image& source = images[i];
            QPDFObjectHandle page = pages[i].getObjectHandle();
            EXPECT_EQ(page.getObjectID(), static_cast<int>(5 + 3 * i));
            auto box = page.getKey("/MediaBox").getArrayAsVector();
            ASSERT_EQ(box.size(), 4u);
            EXPECT_EQ(box[2].getIntValue(), source.width);
            EXPECT_EQ(box[3].getIntValue(), source.height);
            EXPECT_EQ(StreamBytes(page.getKey("/Contents"), qpdf_dl_all),
                      ExpectedContent(source.width, source.height));

            QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/");
            ASSERT_TRUE(image.isStream());
            QPDFObjectHandle dict = image.getDict();
            EXPECT_EQ(dict.getKey("/Subtype").getName(), "/Image");
            EXPECT_EQ(dict.getKey("/Width").getIntValue(), source.width);
            EXPECT_EQ(dict.getKey("/Height").getIntValue(), source.height);
            EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), 8);
            const bool grey = IsGrey(source.kind);
            EXPECT_EQ(dict.getKey("/ColorSpace").getName(), grey ? "/DeviceGray" : "/DeviceRGB");
            ExpectImageShowsSource(image, MakeImage(source.kind, source.width, source.height), grey);
        }
    }
}

// The layout of the fixed objects and of one page, byte for byte: header, catalog at 11, info, font,
// page 5, content 6 with /Length 38 for 100 by 50 pixels without a recorded resolution, image 7, pages
// tree 4 last, xref in number order.
TEST(ImagePdfWriter, OnePageLayoutIsByteExact)
{
    ScopedEnv zone("TZ", "UTC0");
    WriterRun run({Image{Kind::Rgb, 100, 50}});
    ASSERT_EQ(run.result, 1);
    std::smatch date;
    ASSERT_TRUE(std::regex_search(run.bytes, date, std::regex("/CreationDate \\(D:([0-9]{8}Z'')\\)")));
    const std::string d = date[1];
    const std::string head =
        "%PDF-1.2 \r\n"
        "1 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 4 0 R\r\n/PageMode /UseOutlines\r\n"
        "/PageLayout /SinglePage\r\n>>\r\nendobj\r\n"
        "2 0 obj\r\n<<\r\n/Producer (Brelwick Private Limited)\r\n/Author ()\r\n"
        "/CreationDate (D:" +
        d +
        ")\r\n/Creator ()\r\n/Keywords ()\r\n/Subject ()\r\n"
        "/Title ()\r\n/ModDate (D:" +
        d +
        ")\r\n>>\r\nendobj\r\n"
        "3 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /TrueType\r\n/Encoding /WinAnsiEncoding\r\n"
        "/FirstChar 32\r\n/LastChar 255\r\n/BaseFont /Helvetica\r\n/Name /F0\r\n>>\r\nendobj\r\n"
        "5 0 obj\r\n<<\r\n/Type /Page\r\n/Parent 4 0 R\r\n/MediaBox [0 0 100 50 ]\r\n"
        "/Resources <<\r\n/Font <<\r\n/F0 3 0 R\r\n>>\r\n/XObject <<\r\n/ 7 0 R\r\n>>\r\n"
        "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]\r\n>>\r\n/Contents 6 0 R\r\n>>\r\n"
        "endobj\r\n"
        "6 0 obj\r\n<<\r\n/Length 38\r\n/Filter []\r\n>>\r\nstream\r\n"
        "/F0 10 Tf\nq\n100 0 0 50 0 0 cm\n/ Do\nQ\n\nendstream\r\nendobj\r\n"
        "7 0 obj\r\n<<\r\n/Length ";
    ASSERT_EQ(run.bytes.substr(0, head.size()), head);

    std::size_t pos = head.size();
    const std::size_t jpegSize = std::stoul(run.bytes.substr(pos));
    const std::string imageDict =
        std::to_string(jpegSize) +
        "\r\n/Filter [/FlateDecode ]\r\n"
        "/DecodeParms [<< /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 100 >> ]\r\n"
        "/Type /XObject\r\n/Subtype /Image\r\n"
        "/ColorSpace /DeviceRGB\r\n/Width 100\r\n/Height 50\r\n/BitsPerComponent 8\r\n"
        "/Name /\r\n>>\r\nstream\r\n";
    ASSERT_EQ(run.bytes.substr(pos, imageDict.size()), imageDict);
    pos += imageDict.size();
    // Two flat colours: the lossless pixels are smaller; a zlib stream begins with method 8 (deflate).
    EXPECT_EQ(run.bytes[pos] & 0x0F, 8);
    pos += jpegSize;

    const std::size_t pagesAt = pos + 20;
    const std::size_t xrefAt = pagesAt + 65;
    char xref[400];
    std::snprintf(
        xref, sizeof xref,
        "\nendstream\r\nendobj\r\n"
        "4 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids [5 0 R ]\r\n/Count 1\r\n>>\r\nendobj\r\n"
        "xref\r\n0 8\r\n0000000000 65535 f\r\n0000000011 00000 n\r\n0000000%03d 00000 n\r\n"
        "0000000%03d 00000 n\r\n%010zu 00000 n\r\n0000000%03d 00000 n\r\n0000000%03d 00000 n\r\n"
        "0000000%03d 00000 n\r\n"
        "trailer\r\n<<\r\n/Size 8\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n>>\r\nstartxref\r\n%zu\r\n%%%%EOF\r\n",
        int(head.find("2 0 obj")), int(head.find("3 0 obj")), pagesAt, int(head.find("5 0 obj")),
        int(head.find("6 0 obj")), int(head.find("7 0 obj")), xrefAt);
    EXPECT_EQ(run.bytes.substr(pos), xref);
}

TEST(ImagePdfWriter, EmptyListGivesACompleteFileWithoutPages)
{
    WriterRun run({});
    ASSERT_EQ(run.result, 1);
    const std::string tail =
        "4 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids []\r\n/Count 0\r\n>>\r\nendobj\r\nxref\r\n0 5\r\n";
    EXPECT_NE(run.bytes.find(tail), std::string::npos);
    EXPECT_NE(run.bytes.find("/Size 5\r\n"), std::string::npos);
    QPDF pdf;
    OpenWithQpdf(pdf, run.output);
    EXPECT_EQ(QPDFPageDocumentHelper(pdf).getAllPages().size(), 0u);
}

TEST(ImagePdfWriter, DateTextIsTheDateAndTheZoneSign)
{
    std::tm march5{};
    march5.tm_year = 2026 - 1900;
    march5.tm_mon = 2;
    march5.tm_mday = 5;
    std::tm december31{};
    december31.tm_year = 1999 - 1900;
    december31.tm_mon = 11;
    december31.tm_mday = 31;
    EXPECT_EQ(FormatPdfDate(march5, 0), "20260305Z''");
    EXPECT_EQ(FormatPdfDate(march5, -3600), "20260305+''");
    EXPECT_EQ(FormatPdfDate(december31, 18000), "19991231-''");

    // Standard time decides, whether or not daylight saving is in force on the day (the second zone keeps
    // summer time all year).
    const struct
    {
        const char* zone;
        char sign;
    } zones[] = {{"UTC0", 'Z'},
                 {"UTC0SUM-1,0/0,J365/25", 'Z'},
                 {"EST5EDT", '-'},
                 {"CET-1CEST", '+'},
                 {"NZST-12NZDT", '+'}};
    for (const auto& z : zones)
    {
        SCOPED_TRACE(z.zone);
        ScopedEnv zone("TZ", z.zone);
        const std::string before = FormatPdfDate(std::chrono::system_clock::now());
        WriterRun run({});
        const std::string after = FormatPdfDate(std::chrono::system_clock::now());
        std::smatch date;
        ASSERT_TRUE(std::regex_search(run.bytes, date, std::regex("/CreationDate \\(D:([^)]*)\\)")));
        EXPECT_TRUE(date[1] == before || date[1] == after) << date[1];
        EXPECT_EQ(std::string(date[1]).substr(8), std::string(1, z.sign) + "''");
        EXPECT_NE(run.bytes.find("/ModDate (D:" + std::string(date[1]) + ")\r\n"), std::string::npos);
    }
}

TEST(ImagePdfWriter, OutputThatCannotBeCreatedGivesZeroAndNoTemporaryFile)
{
    TempFolder folder;
    TempFolder systemTemp;
    ScopedEnv tmp("TMPDIR", systemTemp.Path().string());
    CImagePdfWriter writer;
    writer.m_imageFiles = MakeEntries(folder, {Image{Kind::Rgb, 10, 10}});
    const auto output = folder / "missing" / "out.pdf";
    EXPECT_EQ(writer.WriteImagePdf(output), 0);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(IsEmptyFolder(systemTemp.Path()));
}

// Limits the size of files this process writes, for the life of the object; writes past it fail.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// A full disk: nothing that looks like a result may stay behind, and a device is never removed (the
// device is reached through a link, so that even a writer that removed it would only remove the link).
TEST(ImagePdfWriter, OutputThatCannotBeWrittenGivesZeroAndNoFile)
{
    TempFolder folder;
    const auto entries = MakeEntries(folder, {Image{Kind::Rgb, 10, 10}});
    {
        SCOPED_TRACE("file larger than allowed");
        const auto output = folder / "limited.pdf";
        CImagePdfWriter writer;
        writer.m_imageFiles = entries;
        int result = -1;
        {
            ScopedFileSizeLimit limit(1200); // the JPEG fits, the PDF around it does not
            result = writer.WriteImagePdf(output);
        }
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    if (std::filesystem::is_character_file("/dev/full"))
    {
        SCOPED_TRACE("device that is always full");
        const auto output = folder / "full.pdf";
        std::filesystem::create_symlink("/dev/full", output);
        CImagePdfWriter writer;
        writer.m_imageFiles = entries;
        EXPECT_EQ(writer.WriteImagePdf(output), 0);
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }
}

// Pages are encoded in memory: the output is the only file written, and the system's temporary folder
// receives nothing.
TEST(ImagePdfWriter, NothingIsWrittenBesideTheOutput)
{
    TempFolder folder;
    TempFolder systemTemp;
    ScopedEnv tmp("TMPDIR", systemTemp.Path().string());
    CImagePdfWriter writer;
    writer.m_imageFiles = MakeEntries(folder, {Image{Kind::Rgb, 10, 10}, Image{Kind::Grey8, 5, 5}});
    const auto output = folder / "out.pdf";
    ASSERT_EQ(writer.WriteImagePdf(output), 1);
    EXPECT_TRUE(IsEmptyFolder(systemTemp.Path()));
    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        written.push_back(entry.path());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector{output, writer.m_imageFiles[0], writer.m_imageFiles[1]}));
    QPDF pdf;
    OpenWithQpdf(pdf, output);
    EXPECT_EQ(QPDFPageDocumentHelper(pdf).getAllPages().size(), 2u);
}

TEST(ImagePdfWriter, ExistingOutputIsReplaced)
{
    TempFolder folder;
    const auto output = folder / "out.pdf";
    WriteFile(output, std::string(100000, '\x01'));
    CImagePdfWriter writer;
    ASSERT_EQ(writer.WriteImagePdf(output), 1);
    const std::string bytes = ReadFile(output);
    EXPECT_EQ(bytes.find('\x01'), std::string::npos);
    EXPECT_EQ(CheckXrefByBytes(bytes), 5);
}

// Names are taken as the bytes they are: UTF-8 or not, the page is found and the output lands there.
TEST(ImagePdfWriter, NamesOutsideAsciiWork)
{
    const struct
    {
        const char* name;
        std::string image;
        std::string output;
    } cases[] = {
        {"UTF-8", "p\xC3\xA1gina \xC5\x81.png", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"Latin-1 bytes, no UTF-8", "p\xE1gina \xFF.png", "r\xE9sum\xE9.pdf"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto image = folder / c.image;
        std::filesystem::rename(SaveImage(MakeImage(Kind::Rgb, 12, 8), folder / "page.png", "png"), image);
        CImagePdfWriter writer;
        writer.m_imageFiles = {image};
        const auto output = folder / c.output;
        ASSERT_EQ(writer.WriteImagePdf(output), 1);
        QPDF pdf;
        OpenWithQpdf(pdf, output);
        EXPECT_EQ(QPDFPageDocumentHelper(pdf).getAllPages().size(), 1u);
    }
}

struct ResolutionCase
{
    const char* name;
    int width;
    int height;
    std::optional<std::array<double, 2>> dotsPerInch; // as the PNG records it
    double pointsWide;                                // the page the image was drawn from
    double pointsHigh;
};

const ResolutionCase kResolutionCases[] = {
    {"A4 at 150 dpi", 1240, 1754, std::array{150.0, 150.0}, 595.28, 841.89},
    {"Letter at 150 dpi", 1275, 1650, std::array{150.0, 150.0}, 612, 792},
    {"landscape Letter at 150 dpi", 1650, 1275, std::array{150.0, 150.0}, 792, 612},
    {"across and down differ", 300, 200, std::array{300.0, 100.0}, 72, 144},
    {"no resolution: a point per pixel", 300, 200, std::nullopt, 300, 200},
    {"a page too large for PDF: a point per pixel", 300, 200, std::array{1.0, 1.0}, 300, 200},
};

// The page is as large as the page the image was drawn from, and the image covers it exactly.
TEST(ImagePdfWriter, PageSizeFollowsTheRecordedResolution)
{
    for (const ResolutionCase& c : kResolutionCases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto image =
            SavePng(MakeImage(Kind::Grey8, c.width, c.height), folder / "page.png", c.dotsPerInch);
        CImagePdfWriter writer;
        writer.m_imageFiles = {image};
        const auto output = folder / "out.pdf";
        ASSERT_EQ(writer.WriteImagePdf(output), 1);
        EXPECT_EQ(CheckXrefByBytes(ReadFile(output)), 8);

        QPDF pdf;
        OpenWithQpdf(pdf, output);
        const auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        ASSERT_EQ(pages.size(), 1u);
        QPDFObjectHandle page = pages[0].getObjectHandle();
        auto box = page.getKey("/MediaBox").getArrayAsVector();
        ASSERT_EQ(box.size(), 4u);
        EXPECT_NEAR(box[2].getNumericValue(), c.pointsWide, 1.0);
        EXPECT_NEAR(box[3].getNumericValue(), c.pointsHigh, 1.0);
        const std::string placement = box[2].unparse() + " 0 0 " + box[3].unparse() + " 0 0 cm\n";
        EXPECT_NE(StreamBytes(page.getKey("/Contents"), qpdf_dl_all).find(placement), std::string::npos);
        auto dict = page.getKey("/Resources").getKey("/XObject").getKey("/").getDict();
        EXPECT_EQ(dict.getKey("/Width").getIntValue(), c.width);
        EXPECT_EQ(dict.getKey("/Height").getIntValue(), c.height);
    }
}

std::size_t DeflatedSize(const std::string& pixels)
{
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(pixels.data()),
              static_cast<uLong>(pixels.size()), 9);
    return size;
}

std::size_t JpegSize(const QImage& image, bool grey)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    writer.write(grey ? image.convertToFormat(QImage::Format_Grayscale8) : image);
    return static_cast<std::size_t>(bytes.size());
}

struct StorageCase
{
    const char* name;
    Kind kind;
    bool lossless; // FlateDecode, else DCTDecode
    bool grey;
};

const StorageCase kStorageCases[] = {
    {"rendered text in a colour file", Kind::GreyRgb, true, true},
    {"grey file", Kind::Grey8, true, true},
    {"flat colours", Kind::Rgb, true, false},
    {"photo", Kind::Photo, false, false},
};

// Each page keeps the smaller of its JPEG at quality 100 and its lossless pixels; grey pages keep one
// component either way, and lossless ones give back every pixel.
TEST(ImagePdfWriter, EachPageStoresTheSmallerOfJpegAndLosslessPixels)
{
    for (const StorageCase& c : kStorageCases)
    {
        SCOPED_TRACE(c.name);
        const QImage source = MakeImage(c.kind, 400, 300);
        WriterRun run({Image{c.kind, 400, 300}});
        ASSERT_EQ(run.result, 1);
        QPDF pdf;
        OpenWithQpdf(pdf, run.output);
        auto image = FirstPageImage(pdf);
        auto dict = image.getDict();
        EXPECT_EQ(dict.getKey("/ColorSpace").getName(), c.grey ? "/DeviceGray" : "/DeviceRGB");
        EXPECT_EQ(dict.getKey("/Filter").unparse(), c.lossless ? "[ /FlateDecode ]" : "[ /DCTDecode ]");
        ExpectImageShowsSource(image, source, c.grey);
        const std::size_t stored = RawStreamBytes(image).size();
        if (c.lossless)
            EXPECT_LT(stored, JpegSize(source, c.grey));
        else
            EXPECT_LT(stored, DeflatedSize(ExpectedPixels(source, c.grey)));
    }
}

// A page image as sorvane-page-images writes it (8-bit grey or RGB, rows filtered, IDAT in chunks) is stored with its
// compressed rows exactly as they are, which a reader with the PNG predictors turns back into every pixel;
// a photo stays JPEG, smaller than those rows.
TEST(ImagePdfWriter, PngRowsAreStoredAsTheyAreWhenTheyAreTheSmaller)
{
    const struct
    {
        const char* name;
        int channels;
        std::string pixels;
        bool lossless;
    } cases[] = {
        {"grey text", 1, TextLikePixels(203, 150, 1), true},
        {"colour text", 3, TextLikePixels(203, 150, 3), true},
        {"photo", 3, PackedRgb(MakeImage(Kind::Photo, 203, 150)), false},
    };
    for (const unsigned threads : {0u, 1u})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (threads == 1 ? ", one thread" : ", threads"));
            TempFolder folder;
            const HandMadePng png = MakeHandMadePng(203, 150, c.channels, c.pixels);
            WriteFile(folder / "page.png", png.file);
            CImagePdfWriter writer;
            writer.m_encoderThreads = threads;
            writer.m_imageFiles = {folder / "page.png"};
            ASSERT_EQ(writer.WriteImagePdf(folder / "out.pdf"), 1);
            QPDF pdf;
            OpenWithQpdf(pdf, folder / "out.pdf");
            auto image = FirstPageImage(pdf);
            auto dict = image.getDict();
            EXPECT_EQ(dict.getKey("/ColorSpace").getName(), c.channels == 1 ? "/DeviceGray" : "/DeviceRGB");
            if (!c.lossless)
            {
                EXPECT_EQ(dict.getKey("/Filter").unparse(), "[ /DCTDecode ]");
                EXPECT_FALSE(dict.hasKey("/DecodeParms"));
                EXPECT_LE(RawStreamBytes(image).size(), png.joinedIdat.size());
                continue;
            }
            EXPECT_EQ(dict.getKey("/Filter").unparse(), "[ /FlateDecode ]");
            EXPECT_EQ(dict.getKey("/DecodeParms").unparse(), "[ << /BitsPerComponent 8 /Colors " +
                                                                 std::to_string(c.channels) +
                                                                 " /Columns 203 /Predictor 15 >> ]");
            EXPECT_EQ(RawStreamBytes(image), png.joinedIdat);
            EXPECT_EQ(StreamBytes(image, qpdf_dl_generalized), c.pixels);
        }
}

struct StopCase
{
    const char* name;
    int stopAtPagesDone; // the stop is requested once progress reports this many pages done; -1 never
    unsigned threads;
    int result;
};

const StopCase kStopCases[] = {
    {"never stopped", -1, 0, 1},
    {"never stopped, one thread", -1, 1, 1},
    {"stop before the first page", 0, 0, 0},
    {"stop after two pages", 2, 0, 0},
    {"stop after two pages, one thread", 2, 1, 0},
    {"stop after the last page", 4, 0, 0},
};

// Progress is reported on the writer's thread with the pages done so far; once the stop is requested
// the writer reports nothing more, returns 0 and leaves no output behind.
TEST(ImagePdfWriter, StopEndsTheRunWithoutOutput)
{
    for (const StopCase& c : kStopCases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        CImagePdfWriter writer;
        writer.m_encoderThreads = c.threads;
        writer.m_imageFiles = MakeEntries(folder, {Image{Kind::Photo, 64, 48}, NotAnImage{},
                                                   Image{Kind::Grey8, 20, 10}, Image{Kind::Rgb, 30, 30}});
        const std::thread::id writerThread = std::this_thread::get_id();
        std::stop_source stop;
        writer.m_stop = stop.get_token();
        std::vector<int> reported;
        writer.m_progress = [&](int pagesDone, int pageCount)
        {
            EXPECT_EQ(std::this_thread::get_id(), writerThread);
            EXPECT_EQ(pageCount, 4);
            EXPECT_FALSE(stop.stop_requested()) << "reported after the stop";
            reported.push_back(pagesDone);
            if (c.stopAtPagesDone >= 0 && pagesDone >= c.stopAtPagesDone)
                stop.request_stop();
        };
        const auto output = folder / "out.pdf";
        WriteFile(output, "an older file of that name");
        EXPECT_EQ(writer.WriteImagePdf(output), c.result);
        EXPECT_EQ(std::filesystem::exists(output), c.result == 1);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.front(), 0);
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        if (c.stopAtPagesDone >= 0)
            EXPECT_EQ(reported.back(), c.stopAtPagesDone);
        else
        {
            EXPECT_EQ(reported.back(), 4);
            QPDF pdf;
            OpenWithQpdf(pdf, output);
            EXPECT_EQ(QPDFPageDocumentHelper(pdf).getAllPages().size(), 3u);
        }
    }
}

// A stop requested before the call: nothing is encoded, no output is left, progress hears of no page.
TEST(ImagePdfWriter, StopRequestedBeforehandWritesNothing)
{
    TempFolder folder;
    CImagePdfWriter writer;
    writer.m_imageFiles = MakeEntries(folder, {Image{Kind::Rgb, 10, 10}});
    std::stop_source stop;
    stop.request_stop();
    writer.m_stop = stop.get_token();
    std::vector<int> reported;
    writer.m_progress = [&](int pagesDone, int) { reported.push_back(pagesDone); };
    const auto output = folder / "out.pdf";
    EXPECT_EQ(writer.WriteImagePdf(output), 0);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(reported, std::vector<int>{0});
}

// With every page encoded on the calling thread, a long page still reports: progress is called again
// with the same counts while the page is being encoded (here its JPEG: the PNG's rows are the lossless
// candidate as they are), and a stop requested there ends the run.
TEST(ImagePdfWriter, ProgressAndStopReachIntoALongPage)
{
    for (const bool stopInside : {false, true})
    {
        SCOPED_TRACE(stopInside ? "stop inside the page" : "never stop");
        TempFolder folder;
        CImagePdfWriter writer;
        writer.m_encoderThreads = 1;
        writer.m_imageFiles = MakeEntries(folder, {Image{Kind::Photo, 1000, 800}}); // 2.4 MB of pixels
        std::stop_source stop;
        writer.m_stop = stop.get_token();
        int reportedDuringPage = 0;
        writer.m_progress = [&](int pagesDone, int)
        {
            if (pagesDone == 0)
                ++reportedDuringPage;
            if (stopInside && reportedDuringPage == 3)
                stop.request_stop();
        };
        const auto output = folder / "out.pdf";
        EXPECT_EQ(writer.WriteImagePdf(output), stopInside ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists(output), !stopInside);
        if (stopInside)
            EXPECT_EQ(reportedDuringPage, 3);
        else
            EXPECT_GE(reportedDuringPage, 5); // once before the page, then every 256 KB of pixels
    }
}

// Plain grey and colour PNGs are encoded without decoding them whole (their JPEG reads the rows as it
// goes and mostly stops early); the PDF is byte for byte the one written when every page is decoded at
// load, as a PNG with one more chunk is: text pages stay the PNG's rows, a photo page's JPEG wins, an RGB
// page of greys is stored grey, a page whose rows are broken is left out. Only the creation time may
// differ.
TEST(ImagePdfWriter, PagesReadRowByRowGiveTheSamePdfAsDecodedPages)
{
    const std::string phys = PhysData(5906);
    std::string brokenStream = MakeHandMadePng(150, 100, 1, GreyPhotoPixels(150, 100)).joinedIdat;
    brokenStream.resize(brokenStream.size() / 2);
    const std::vector<std::string> plain = {
        MakeHandMadePng(620, 877, 1, TextLikePixels(620, 877, 1), 3, {"pHYs", phys}).file,
        MakeHandMadePng(300, 200, 1, GreyPhotoPixels(300, 200), 3, {"pHYs", phys}).file,
        GreyPngOfStream(150, 100, brokenStream),
        MakeHandMadePng(1, 1, 1, "\x80", 1, {"pHYs", phys}).file,
        MakeHandMadePng(400, 300, 3, TextLikePixels(400, 300, 3), 3, {"pHYs", phys}).file,
        MakeHandMadePng(200, 150, 3, PackedRgb(MakeImage(Kind::Photo, 200, 150)), 3, {"pHYs", phys}).file,
        MakeHandMadePng(200, 150, 3, PackedRgb(MakeImage(Kind::GreyRgb, 200, 150)), 3, {"pHYs", phys}).file,
    };
    const auto write = [](const std::vector<std::string>& files, unsigned threads)
    {
        TempFolder folder;
        CImagePdfWriter writer;
        writer.m_encoderThreads = threads;
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            const auto path = folder / ("page" + std::to_string(i) + ".png");
            WriteFile(path, files[i]);
            writer.m_imageFiles.push_back(path);
        }
        EXPECT_EQ(writer.WriteImagePdf(folder / "out.pdf"), 1);
        return std::regex_replace(ReadFile(folder / "out.pdf"), std::regex("\\(D:[^)]*\\)"), "(D:)");
    };
    std::vector<std::string> decodedAtLoad;
    for (const std::string& file : plain)
        decodedAtLoad.push_back(WithChunkAfterHeader(file, "tEXt", std::string("Comment\0page", 12)));
    for (const unsigned threads : {0u, 1u})
    {
        SCOPED_TRACE(threads == 1 ? "one thread" : "threads");
        const std::string pdf = write(plain, threads);
        EXPECT_EQ(pdf, write(decodedAtLoad, threads));
        EXPECT_NE(pdf.find("/Count 6"), std::string::npos);
        EXPECT_NE(pdf.find("/DCTDecode"), std::string::npos);
        EXPECT_NE(pdf.find("/Predictor 15"), std::string::npos);
    }
}
