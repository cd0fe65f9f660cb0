/*
 * Writes a PDF with one page per image file. Each image is loaded, saved again as a JPEG in a
 * scratch folder, read back, and embedded as a DCTDecode image that the page's content stream
 * scales to the image's pixel size. Objects 1 to 3 (catalog, info and font) are written first.
 * Every page then takes three consecutive numbers from 5 on, and the page tree, object 4, is
 * written last so that its /Kids lists only the pages that made it in. CPdfOutput's running length
 * supplies each object's offset for the cross-reference table, and a write that fails anywhere
 * deletes the whole output.
 */
#include "DClgAximage.h"

#include "PdfDate.h"
#include "WidePath.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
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
        // The length grows even when the write fails; offsets taken after that never reach a kept
        // file, because Close then reports the failure and the output is removed.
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
        // Close may run twice, explicitly and then from the destructor; clearing m_file keeps the
        // second call from closing the stream again.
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

// One byte per UTF-16 code unit, its low 8 bits; no text encoding is applied. The three bytes that
// would end or bend a literal string are escaped so that the file stays readable.
std::string InfoStringBytes(const std::wstring& text)
{
    std::string bytes;
    // Only the low byte of each unit is kept, so a character above U+00FF comes out as an
    // unrelated Latin-1 byte.
    const auto put = [&bytes](std::uint32_t unit)
    {
        const char byte = static_cast<char>(unit & 0xFF);
        if (byte == '(' || byte == ')' || byte == '\\')
            bytes += '\\';
        bytes += byte;
    };
    for (const wchar_t c : text)
    {
        const auto code = static_cast<std::uint32_t>(c);
        // A code point beyond the BMP, possible where wchar_t is 32 bits, is split into a
        // surrogate pair first: U+1F600 gives D83D and DE00, written as the bytes 0x3D and 0x00.
        if (code > 0xFFFF && code <= 0x10FFFF)
        {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
            put(code);
    }
    return bytes;
}

// Cross-reference entries need a ten-digit offset: 1234 becomes "0000001234"; an offset of eleven
// or more digits is left as it is.
std::string PadXrefOffset(std::uint64_t offset)
{
    std::string text = std::to_string(offset);
    if (text.size() < 10)
        text.insert(0, 10 - text.size(), '0');
    return text;
}

// {8-4-4-4-12} in upper-case hexadecimal, braces included.
std::string NewGuidText()
{
    std::array<std::uint8_t, 16> bytes{};
    try
    {
        std::random_device source;
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(source());
    }
    catch (const std::exception&)
    {
        // No entropy source: the name only has to be new in the scratch folder.
        static std::mt19937_64 fallback(
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(fallback());
    }
    // These set the version 4 and variant bits of a random UUID, so the text has the usual shape
    // of one.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // A dash before bytes 4, 6, 8 and 10 gives the groups of 8, 4, 4, 4 and 12 hexadecimal
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text + "}";
}

// The file system's birth time of the open file; where it keeps none, the moment the file was created.
std::chrono::system_clock::time_point CreationTime(std::FILE* file,
                                                   std::chrono::system_clock::time_point createdAt)
{
    struct statx info
    {
    };
    // An empty path with AT_EMPTY_PATH makes statx describe the open descriptor itself; the birth
    // time counts only when the returned mask says the file system filled it in.
    if (statx(fileno(file), "", AT_EMPTY_PATH, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME) != 0)
    {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.stx_btime.tv_sec) +
                std::chrono::nanoseconds(info.stx_btime.tv_nsec)));
    }
    return createdAt;
}

// A folder only this user can enter, under the system's temporary folder; removed with the object.
class CPrivateScratchFolder
{
public:
    CPrivateScratchFolder()
    {
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        if (error)
            return;
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
        // std::string.
        std::string pattern = (base / "sorvane-imagepdf-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) // mkdtemp creates it with rights 0700
            m_path = pattern;
    }
    CPrivateScratchFolder(const CPrivateScratchFolder&) = delete;
    CPrivateScratchFolder& operator=(const CPrivateScratchFolder&) = delete;
    ~CPrivateScratchFolder()
    {
        std::error_code error;
        if (!m_path.empty())
            fs::remove_all(m_path, error);
    }
    const fs::path& Path() const { return m_path; } // empty when it could not be made

private:
    fs::path m_path;
};

// The whole file in one buffer; false when it cannot be opened or read.
bool ReadWholeFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The size is found by seeking to the end; a negative tellg means the stream cannot report a
    // position.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    in.seekg(0, std::ios::beg);
    // resize can throw std::bad_alloc or std::length_error for a huge file; the caller catches
    // both and drops only that page.
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    return static_cast<bool>(in) && in.gcount() == size;
}

void RemoveQuietly(const fs::path& path)
{
    std::error_code error;
    fs::remove(path, error);
}

// Writes the stream of a page's content object when out is given; returns its length (the /Length value)
// either way.
std::size_t WriteImageMatrix(CPdfOutput* out, int width, int height)
{
    // The image is drawn under the empty name "/", the same key the page's /XObject dictionary
    // gives the image object.
    const std::string stream =
        "/F0 10 Tf\nq\n" + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm\n/ Do\nQ\n\n";
    if (out != nullptr)
        out->Write(stream);
    return stream.size();
}
} // namespace

DClgAximage::DClgAximage() = default;

void DClgAximage::SetScratchFolder(const std::filesystem::path& folder)
{
    m_scratchFolder = folder;
}

// Returns 1 when the whole file was written and closed, 0 when it could not be opened or any write
// or the close failed.
int DClgAximage::WriteImagePdf(const std::wstring& outputPath, const std::wstring& author,
                               const std::wstring& subject)
{
    const fs::path output = PathFromWide(outputPath);
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const auto createdAt = std::chrono::system_clock::now();
    CPdfOutput out(file);
    // Both /CreationDate and /ModDate come from the file's own birth time, falling back to the
    // moment just before it was opened.
    const std::string date = FormatPdfDate(CreationTime(file, createdAt));

    std::optional<CPrivateScratchFolder> privateScratch;
    // Without a scratch folder set, a private one is made; it lives in the optional and is removed
    // when this function returns.
    if (m_scratchFolder.empty())
        privateScratch.emplace();
    const fs::path& scratch = privateScratch ? privateScratch->Path() : m_scratchFolder;

    out.Write("%PDF-1.2 ");
    out.Write("\r\n", 2);
    // Entry i holds the offset of object i + 1, the order the cross-reference table lists them in.
    std::array<std::uint64_t, 4> fixedOffsets{};

    fixedOffsets[0] = out.Length();
    for (const char* line : {"1 0 obj", "<<", "/Type /Catalog", "/Pages 4 0 R", "/PageMode /UseOutlines",
                             "/PageLayout /SinglePage", ">>", "endobj"})
        out.WriteLine(line);

    fixedOffsets[1] = out.Length();
    out.WriteLine("2 0 obj");
    out.WriteLine("<<");
    out.WriteLine("/Producer (Brelwick Private Limited)");
    out.WriteLine("/Author (" + InfoStringBytes(author) + ")");
    out.WriteLine("/CreationDate (D:" + date + ")");
    out.WriteLine("/Creator ()");
    out.WriteLine("/Keywords ()");
    out.WriteLine("/Subject (" + InfoStringBytes(subject) + ")");
    out.WriteLine("/Title ()");
    out.WriteLine("/ModDate (D:" + date + ")");
    out.WriteLine(">>");
    out.WriteLine("endobj");

    fixedOffsets[2] = out.Length();
    for (const char* line :
         {"3 0 obj", "<<", "/Type /Font", "/Subtype /TrueType", "/Encoding /WinAnsiEncoding", "/FirstChar 32",
          "/LastChar 255", "/BaseFont /Helvetica", "/Name /F0", ">>", "endobj"})
        out.WriteLine(line);

    // The highest object number used so far; it starts at 4 for the page tree and decides /Size
    // and the table's length.
    std::int32_t counter = 4;
    std::vector<std::uint64_t> objectOffsets;
    std::vector<std::int32_t> pageNumbers;
    std::string jpeg;

    // An image that cannot be loaded, saved or read back is skipped before any number is taken, so
    // the object numbers stay consecutive.
    for (const std::wstring& imagePath : m_imageFiles)
    {
        if (out.Failed())
            break;
        m_imageCtrl.Refresh();
        if (m_imageCtrl.LoadImageFile(imagePath, m_imageCtrl.GetFormatCode(L"png")) == 0)
        {
            m_imageCtrl.GetLastErrorText();
            continue;
        }
        m_imageCtrl.SetImageOption(100);
        m_imageCtrl.Refresh();
        const int bitsPerPixel = m_imageCtrl.GetBitsPerPixel();
        // An empty scratch path means no private folder could be made, so every image is skipped
        // and the file gets an empty page tree.
        if (scratch.empty())
            continue; // no private folder could be made: nowhere to re-encode, as if every save failed
        // A fresh GUID name keeps concurrent pages and runs sharing one scratch folder from
        // overwriting each other's JPEG.
        const fs::path temporary = scratch / (NewGuidText() + ".jpeg");
        if (m_imageCtrl.SaveImageFile(WideFromPath(temporary), m_imageCtrl.GetFormatCode(L"jpeg")) == 0)
        {
            m_imageCtrl.GetLastErrorText();
            RemoveQuietly(temporary);
            continue;
        }
        // Read before the page is begun: a JPEG that cannot be read back costs its page, never the file.
        bool readBack = false;
        try
        {
            readBack = ReadWholeFile(temporary, jpeg);
        }
        catch (const std::bad_alloc&)
        {
        }
        catch (const std::length_error&)
        {
        }
        RemoveQuietly(temporary);
        if (!readBack)
            continue;

        // The first page is object 5, its content 6 and its image 7; the next page starts at 8.
        const std::int32_t n = counter + 1;
        counter = n;
        objectOffsets.push_back(out.Length());
        pageNumbers.push_back(n);
        const int width = m_imageCtrl.GetImageWidth();
        const int height = m_imageCtrl.GetImageHeight();
        const std::string w = std::to_string(width);
        const std::string h = std::to_string(height);
        out.WriteLine(std::to_string(n) + " 0 obj");
        for (const char* line : {"<<", "/Type /Page", "/Parent 4 0 R"})
            out.WriteLine(line);
        out.WriteLine("/MediaBox [0 0 " + w + " " + h + " ]");
        for (const char* line : {"/Resources <<", "/Font <<", "/F0 3 0 R", ">>", "/XObject <<"})
            out.WriteLine(line);
        out.WriteLine("/ " + std::to_string(n + 2) + " 0 R");
        out.WriteLine(">>");
        out.WriteLine("/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]");
        out.WriteLine(">>");
        out.WriteLine("/Contents " + std::to_string(n + 1) + " 0 R");
        out.WriteLine(">>");
        out.WriteLine("endobj");

        counter = n + 1;
        objectOffsets.push_back(out.Length());
        out.WriteLine(std::to_string(n + 1) + " 0 obj");
        out.WriteLine("<<");
        // Building the same stream without writing it gives its exact byte count before the stream
        // itself is written.
        out.WriteLine("/Length " + std::to_string(WriteImageMatrix(nullptr, width, height)));
        out.WriteLine("/Filter []");
        out.WriteLine(">>");
        out.WriteLine("stream");
        WriteImageMatrix(&out, width, height);
        out.WriteLine("endstream");
        out.WriteLine("endobj");

        counter = n + 2;
        objectOffsets.push_back(out.Length());
        out.WriteLine(std::to_string(n + 2) + " 0 obj");
        out.WriteLine("<<");
        out.WriteLine("/Length " + std::to_string(jpeg.size()));
        out.WriteLine("/Filter [/DCTDecode ]");
        out.WriteLine("/Type /XObject");
        out.WriteLine("/Subtype /Image");
        // Any depth other than 8 bits per pixel is declared as RGB.
        out.WriteLine(bitsPerPixel == 8 ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceRGB");
        out.WriteLine("/Width " + w);
        out.WriteLine("/Height " + h);
        out.WriteLine("/BitsPerComponent 8");
        out.WriteLine("/Name /");
        out.WriteLine(">>");
        out.WriteLine("stream");
        out.Write(jpeg);
        // This line feed only separates the JPEG data from "endstream" and is not counted in
        // /Length.
        out.Write("\n", 1);
        out.WriteLine("endstream");
        out.WriteLine("endobj");
    }

    // The page tree comes after the pages because only now are the surviving page numbers known.
    fixedOffsets[3] = out.Length();
    out.WriteLine("4 0 obj");
    out.WriteLine("<<");
    out.WriteLine("/Type /Pages");
    std::string kids = "/Kids [";
    for (const std::int32_t page : pageNumbers)
        kids += std::to_string(page) + " 0 R ";
    out.WriteLine(kids + "]");
    out.WriteLine("/Count " + std::to_string(pageNumbers.size()));
    out.WriteLine(">>");
    out.WriteLine("endobj");

    const std::uint64_t xrefOffset = out.Length();
    out.WriteLine("xref");
    // With two pages counter is 10, so the table covers 11 entries: the free entry 0 and objects 1
    // to 10.
    out.WriteLine("0 " + std::to_string(counter + 1));
    out.WriteLine("0000000000 65535 f");
    for (const std::uint64_t offset : fixedOffsets)
        out.WriteLine(PadXrefOffset(offset) + " 00000 n");
    // The page objects' offsets follow objects 1 to 4 in the order they were pushed, three per
    // page, matching their numbers 5 upward.
    for (const std::uint64_t offset : objectOffsets)
        out.WriteLine(PadXrefOffset(offset) + " 00000 n");

    out.WriteLine("trailer");
    out.WriteLine("<<");
    out.WriteLine("/Size " + std::to_string(counter + 1));
    out.WriteLine("/Root 1 0 R");
    out.WriteLine("/Info 2 0 R");
    out.WriteLine(">>");
    out.WriteLine("startxref");
    out.WriteLine(std::to_string(xrefOffset));
    out.WriteLine("%%EOF");

    // A write failure that stopped the loop early still reaches this point, because every later
    // Write did nothing and Close returns false.
    if (!out.Close())
    {
        // A short PDF would pass for a result beside the repaired file; better none at all.
        std::error_code error;
        if (fs::is_regular_file(output, error))
            RemoveQuietly(output);
        return 0;
    }
    return 1;
}
