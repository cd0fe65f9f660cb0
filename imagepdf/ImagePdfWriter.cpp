#include "ImagePdfWriter.h"

#include "ImageCodec.h"
#include "PdfDate.h"
#include "PdfText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <future>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The output as a byte sink that knows its own length, which is every object's offset. A failed write
// is remembered; once failed, nothing more is written.
class CPdfOutput
{
public:
    explicit CPdfOutput(std::FILE* file) : m_file(file) {}
    CPdfOutput(const CPdfOutput&) = delete;
    CPdfOutput& operator=(const CPdfOutput&) = delete;
    ~CPdfOutput() { Close(); }

    void Write(const char* bytes, std::size_t count)
    {
        if (m_failed || count == 0)
            return;
        if (std::fwrite(bytes, 1, count, m_file) != count)
            m_failed = true;
        m_length += count;
    }
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void WriteLine(const std::string& text) // lines outside content streams end in CR LF
    {
        Write(text);
        Write("\r\n", 2);
    }
    std::uint64_t Length() const { return m_length; }
    bool Failed() const { return m_failed; }
    bool Close() // false when anything was lost
    {
        if (m_file != nullptr)
        {
            if (std::fclose(m_file) != 0)
                m_failed = true;
            m_file = nullptr;
        }
        return !m_failed;
    }

private:
    std::FILE* m_file;
    std::uint64_t m_length = 0;
    bool m_failed = false;
};

// The file system's birth time of the open file; where it keeps none, the moment the file was created.
std::chrono::system_clock::time_point CreationTime(std::FILE* file,
                                                   std::chrono::system_clock::time_point createdAt)
{
    struct statx info
    {
    };
    if (statx(fileno(file), "", AT_EMPTY_PATH, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME) != 0)
    {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.stx_btime.tv_sec) +
                std::chrono::nanoseconds(info.stx_btime.tv_nsec)));
    }
    return createdAt;
}

void RemoveQuietly(const fs::path& path)
{
    std::error_code error;
    fs::remove(path, error);
}

// One page ready to be written: the image's size in pixels, the page's size in points as written, and
// the image stream with its filter.
struct EncodedPage
{
    int width = 0;
    int height = 0;
    std::string widthPoints;
    std::string heightPoints;
    bool grey = false;
    bool jpeg = true;       // DCTDecode, else FlateDecode
    bool predicted = false; // FlateDecode rows that each begin with a PNG filter-type byte
    std::string data;
};

// Pixels x 72 / dpi, to two decimals without trailing zeros; the pixel count itself when the image
// records no resolution, or one that would make the page smaller than a point or larger than the
// 14,400 points a PDF page may measure.
std::string PointsText(int pixels, double dotsPerInch)
{
    const double points = dotsPerInch > 0 ? pixels * 72.0 / dotsPerInch : 0;
    if (!std::isfinite(points) || points < 1 || points > 14400)
        return std::to_string(pixels);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", points);
    std::string result = text;
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.')
        result.pop_back();
    return result;
}

// The PNG's compressed rows are the lossless candidate as they are; the JPEG is encoded only as far as it
// could still be the smaller (ties: JPEG), and a plain PNG's rows are decoded only as far as the JPEG
// gets. False when stop said true, or when the rows turned out broken and the image did not decode.
bool EncodeFromPngRows(CImageCodec& codec, EncodedPage& page, const std::function<bool()>& stop)
{
    std::string rows;
    codec.SaveImageBytes(rows, CImageCodec::FormatPngRows);
    if (codec.SaveImageBytes(page.data, CImageCodec::FormatJpeg, stop, rows.size()) != 0)
        return true;
    if (stop() || !codec.HasPngRows())
        return false;
    page.data = std::move(rows);
    page.jpeg = false;
    page.predicted = true;
    return true;
}

// Both candidates encoded here; the lossless bytes that reach the JPEG's size cannot win, so their
// encoding stops there.
bool EncodeBothWays(CImageCodec& codec, EncodedPage& page, const std::function<bool()>& stop)
{
    if (codec.SaveImageBytes(page.data, CImageCodec::FormatJpeg, stop) == 0 || stop())
        return false;
    std::string flate;
    if (codec.SaveImageBytes(flate, CImageCodec::FormatFlate, stop, page.data.size()) != 0 &&
        flate.size() < page.data.size())
    {
        page.data = std::move(flate);
        page.jpeg = false;
    }
    return true;
}

// Loads one entry and encodes it both ways, keeping the smaller; nullopt when it does not load, cannot
// be encoded, memory runs short, or stop says true.
std::optional<EncodedPage> EncodePage(CImageCodec& codec, const fs::path& path,
                                      const std::function<bool()>& stop)
{
    try
    {
        if (stop() || codec.LoadImageFile(path, codec.GetFormatCode(L"png"), stop) == 0 || stop())
            return std::nullopt;
        codec.SetImageOption(100);
        EncodedPage page;
        page.width = codec.GetImageWidth();
        page.height = codec.GetImageHeight();
        page.widthPoints = PointsText(page.width, codec.GetDotsPerInchX());
        page.heightPoints = PointsText(page.height, codec.GetDotsPerInchY());
        page.grey = codec.GetBitsPerPixel() == 8;
        const bool encoded =
            codec.HasPngRows() ? EncodeFromPngRows(codec, page, stop) : EncodeBothWays(codec, page, stop);
        if (!encoded)
            return std::nullopt;
        if (stop())
            return std::nullopt;
        return page;
    }
    catch (const std::bad_alloc&)
    {
    }
    catch (const std::length_error&)
    {
    }
    return std::nullopt;
}

// Encodes the entries a few pages ahead of the writer, one worker thread per core, and hands the pages
// back in list order. With a single core (or no thread to be had) an entry is encoded on the calling
// thread when it is asked for, and the stop is then checked from inside the encoding too. Every check
// made on the calling thread first calls `heartbeat`, so the caller hears from the writer while a long
// page is encoded.
class CPageEncoders
{
public:
    // threads: 0 for one per core.
    CPageEncoders(const std::vector<fs::path>& paths, unsigned threads, std::stop_token stop,
                  std::function<void()> heartbeat)
        : m_paths(paths), m_stop(std::move(stop)), m_heartbeat(std::move(heartbeat)),
          m_caller(std::this_thread::get_id()),
          m_window(std::clamp(threads != 0 ? threads : std::thread::hardware_concurrency(), 1u, 8u))
    {
    }
    CPageEncoders(const CPageEncoders&) = delete;
    CPageEncoders& operator=(const CPageEncoders&) = delete;
    ~CPageEncoders()
    {
        // Pages nobody will write are given up at their next check.
        m_abandoned = true;
        for (auto& running : m_running)
            if (running.valid())
                running.wait();
    }

    // The next entry's page into `page` (nullopt when it gave none); false when asked to stop.
    bool Next(std::optional<EncodedPage>& page)
    {
        while (m_launched < m_paths.size() && m_running.size() < m_window)
            Launch(m_paths[m_launched++]);
        std::future<std::optional<EncodedPage>> next = std::move(m_running.front());
        m_running.pop_front();
        while (next.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout &&
               next.wait_for(kPollInterval) == std::future_status::timeout)
            if (ShouldStop())
                return false;
        page = next.get(); // a deferred encoding runs here, checking the stop itself
        return !m_abandoned;
    }

private:
    static constexpr std::chrono::milliseconds kPollInterval{20};

    bool ShouldStop()
    {
        if (m_heartbeat && std::this_thread::get_id() == m_caller)
            m_heartbeat();
        if (m_stop.stop_requested())
            m_abandoned = true;
        return m_abandoned;
    }

    void Launch(const fs::path& path)
    {
        auto encode = [this, &path]
        {
            CImageCodec codec;
            return EncodePage(codec, path, [this] { return ShouldStop(); });
        };
        if (m_window > 1)
            try
            {
                m_running.push_back(std::async(std::launch::async, encode));
                return;
            }
            catch (const std::system_error&)
            {
                m_window = 1;
            }
        m_running.push_back(std::async(std::launch::deferred, encode));
    }

    const std::vector<fs::path>& m_paths;
    std::stop_token m_stop;
    std::function<void()> m_heartbeat;
    std::thread::id m_caller;
    unsigned m_window;
    std::size_t m_launched = 0;
    std::deque<std::future<std::optional<EncodedPage>>> m_running;
    std::atomic<bool> m_abandoned{false};
};

// The objects of the image PDF in the order they are written, with the offsets and numbers that the
// pages tree, the cross-reference table and the trailer need.
class CImagePdfLayout
{
public:
    explicit CImagePdfLayout(CPdfOutput& out) : m_out(out) {}

    void WriteHeaderAndFixedObjects(const std::string& date);
    void WritePage(const EncodedPage& page);
    void WriteTreeXrefAndTrailer();

private:
    void WriteLines(std::initializer_list<const char*> lines)
    {
        for (const char* line : lines)
            m_out.WriteLine(line);
    }

    CPdfOutput& m_out;
    std::array<std::uint64_t, 4> m_fixedOffsets{};
    std::int32_t m_counter = 4; // the highest object number used so far
    std::vector<std::uint64_t> m_objectOffsets;
    std::vector<std::int32_t> m_pageNumbers;
};

void CImagePdfLayout::WriteHeaderAndFixedObjects(const std::string& date)
{
    m_out.Write("%PDF-1.2 ");
    m_out.Write("\r\n", 2);

    m_fixedOffsets[0] = m_out.Length();
    WriteLines({"1 0 obj", "<<", "/Type /Catalog", "/Pages 4 0 R", "/PageMode /UseOutlines",
                "/PageLayout /SinglePage", ">>", "endobj"});

    m_fixedOffsets[1] = m_out.Length();
    WriteLines({"2 0 obj", "<<", "/Producer (Brelwick Private Limited)", "/Author ()"});
    m_out.WriteLine("/CreationDate (D:" + date + ")");
    WriteLines({"/Creator ()", "/Keywords ()", "/Subject ()", "/Title ()"});
    m_out.WriteLine("/ModDate (D:" + date + ")");
    WriteLines({">>", "endobj"});

    m_fixedOffsets[2] = m_out.Length();
    WriteLines({"3 0 obj", "<<", "/Type /Font", "/Subtype /TrueType", "/Encoding /WinAnsiEncoding",
                "/FirstChar 32", "/LastChar 255", "/BaseFont /Helvetica", "/Name /F0", ">>", "endobj"});
}

// Three objects: the page n, its content stream n + 1 that places the image over the whole page, and
// the image n + 2.
void CImagePdfLayout::WritePage(const EncodedPage& page)
{
    const std::int32_t n = m_counter + 1;
    m_pageNumbers.push_back(n);
    m_objectOffsets.push_back(m_out.Length());
    m_out.WriteLine(std::to_string(n) + " 0 obj");
    WriteLines({"<<", "/Type /Page", "/Parent 4 0 R"});
    m_out.WriteLine("/MediaBox [0 0 " + page.widthPoints + " " + page.heightPoints + " ]");
    WriteLines({"/Resources <<", "/Font <<", "/F0 3 0 R", ">>", "/XObject <<"});
    m_out.WriteLine("/ " + std::to_string(n + 2) + " 0 R");
    WriteLines({">>", "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]", ">>"});
    m_out.WriteLine("/Contents " + std::to_string(n + 1) + " 0 R");
    WriteLines({">>", "endobj"});

    const std::string content =
        "/F0 10 Tf\nq\n" + page.widthPoints + " 0 0 " + page.heightPoints + " 0 0 cm\n/ Do\nQ\n\n";
    m_objectOffsets.push_back(m_out.Length());
    m_out.WriteLine(std::to_string(n + 1) + " 0 obj");
    m_out.WriteLine("<<");
    m_out.WriteLine("/Length " + std::to_string(content.size()));
    WriteLines({"/Filter []", ">>", "stream"});
    m_out.Write(content);
    WriteLines({"endstream", "endobj"});

    m_objectOffsets.push_back(m_out.Length());
    m_out.WriteLine(std::to_string(n + 2) + " 0 obj");
    m_out.WriteLine("<<");
    m_out.WriteLine("/Length " + std::to_string(page.data.size()));
    m_out.WriteLine(page.jpeg ? "/Filter [/DCTDecode ]" : "/Filter [/FlateDecode ]");
    if (page.predicted)
        m_out.WriteLine("/DecodeParms [<< /Predictor 15 /Colors " + std::string(page.grey ? "1" : "3") +
                        " /BitsPerComponent 8 /Columns " + std::to_string(page.width) + " >> ]");
    WriteLines({"/Type /XObject", "/Subtype /Image"});
    m_out.WriteLine(page.grey ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceRGB");
    m_out.WriteLine("/Width " + std::to_string(page.width));
    m_out.WriteLine("/Height " + std::to_string(page.height));
    WriteLines({"/BitsPerComponent 8", "/Name /", ">>", "stream"});
    m_out.Write(page.data);
    m_out.Write("\n", 1);
    WriteLines({"endstream", "endobj"});
    m_counter = n + 2;
}

// The pages tree (object 4, written last), the cross-reference table in object-number order, and the
// trailer.
void CImagePdfLayout::WriteTreeXrefAndTrailer()
{
    m_fixedOffsets[3] = m_out.Length();
    WriteLines({"4 0 obj", "<<", "/Type /Pages"});
    std::string kids = "/Kids [";
    for (const std::int32_t page : m_pageNumbers)
        kids += std::to_string(page) + " 0 R ";
    m_out.WriteLine(kids + "]");
    m_out.WriteLine("/Count " + std::to_string(m_pageNumbers.size()));
    WriteLines({">>", "endobj"});

    const std::uint64_t xrefOffset = m_out.Length();
    m_out.WriteLine("xref");
    m_out.WriteLine("0 " + std::to_string(m_counter + 1));
    m_out.WriteLine("0000000000 65535 f");
    for (const std::uint64_t offset : m_fixedOffsets)
        m_out.WriteLine(XrefOffset(offset) + " 00000 n");
    for (const std::uint64_t offset : m_objectOffsets)
        m_out.WriteLine(XrefOffset(offset) + " 00000 n");

    WriteLines({"trailer", "<<"});
    m_out.WriteLine("/Size " + std::to_string(m_counter + 1));
    WriteLines({"/Root 1 0 R", "/Info 2 0 R", ">>", "startxref"});
    m_out.WriteLine(std::to_string(xrefOffset));
    m_out.WriteLine("%%EOF");
}
} // namespace

int CImagePdfWriter::WriteImagePdf(const fs::path& output)
{
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const auto createdAt = std::chrono::system_clock::now();
    CPdfOutput out(file);
    CImagePdfLayout layout(out);
    layout.WriteHeaderAndFixedObjects(FormatPdfDate(CreationTime(file, createdAt)));

    const int pageCount = static_cast<int>(m_imageFiles.size());
    int pagesDone = 0;
    const auto report = [this, &pagesDone, pageCount]
    {
        if (m_progress)
            m_progress(pagesDone, pageCount);
    };
    const auto askStop = [this, &report]
    {
        report();
        return m_stop.stop_requested();
    };
    bool stopped = askStop();
    if (!stopped)
    {
        CPageEncoders encoders(m_imageFiles, m_encoderThreads, m_stop, report);
        while (pagesDone < pageCount && !stopped && !out.Failed())
        {
            std::optional<EncodedPage> page;
            stopped = !encoders.Next(page);
            if (stopped)
                break;
            if (page)
                layout.WritePage(*page);
            ++pagesDone;
            stopped = askStop();
        }
    }
    if (!stopped)
        layout.WriteTreeXrefAndTrailer();

    if (!out.Close() || stopped)
    {
        // A short PDF would pass for a result beside the repaired file; better none at all.
        std::error_code error;
        if (fs::is_regular_file(output, error))
            RemoveQuietly(output);
        return 0;
    }
    return 1;
}
