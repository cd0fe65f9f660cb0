#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// The image codec behind the image PDF writer: holds one decoded image at a time, reports its size and
// depth, and writes it as JPEG. Built on QtGui's image readers and writers; it needs neither a display
// nor a QGuiApplication, and the JPEG plugin loads without a QCoreApplication.
//
// The operations have the shape of an image control's: results are integers, a failed load or save
// returns 0 and leaves a text for GetLastErrorText. Nothing here throws except std::bad_alloc. Images
// whose decoded pixels would take more than 512 MB do not load (a page of A3 at 600 dpi takes 280 MB);
// constructing a codec raises Qt's process-wide image allocation limit to that when it is lower.
//
// The held image is either 8-bit grey (GetBitsPerPixel() == 8; saved as a one-component JPEG) or 24-bit
// RGB (saved as a three-component JPEG). An image is held as grey when every decoded pixel is grey
// (R = G = B, opaque): a grey file, a palette of greys, or colour pixels that all happen to be grey.
// Transparency is flattened onto white, as a page would show it.
//
// Codecs are independent of each other: one per thread may work at the same time.
class CImageCodec
{
public:
    enum FormatCode
    {
        FormatUnknown = 0,
        FormatPng = 1,
        FormatJpeg = 2,
        FormatFlate = 3, // the pixel rows, unpadded, as one zlib stream: what a PDF FlateDecode reads
        // The PNG file's own compressed rows, as they are: each row after its PNG filter-type byte, one
        // zlib stream, which a PDF reads with FlateDecode and /DecodeParms << /Predictor 15 /Colors n
        // /BitsPerComponent 8 /Columns width >>. Only while HasPngRows().
        FormatPngRows = 4,
    };

    CImageCodec();
    ~CImageCodec();
    CImageCodec(CImageCodec&&) noexcept;
    CImageCodec& operator=(CImageCodec&&) noexcept;

    // "png" or "jpeg" (also "jpg"), any case; FormatUnknown for anything else, which load and save refuse.
    int GetFormatCode(const std::wstring& fileType) const;

    // Loading with either code decodes by content: PNG, JPEG, BMP, PPM/PGM/PBM, GIF and whatever other
    // formats the installed readers know. Not 0 when the file became the held image. A plain 8-bit grey
    // or RGB PNG (IHDR, pHYs, IDAT, IEND; as the page-image helper writes them) is not decoded yet: its
    // JPEG decodes the rows as far as it gets. When its rows turn out broken there, the file is decoded
    // as any other after all, and a file that does not decode then is no longer held. `stop` is asked
    // every megabyte read, between the stages of the load, every few hundred kilobytes of a PNG's
    // compressed rows gathered and of pixels while an RGB file is tested for colour; when it says true
    // the load ends with 0 and an error text. Qt's decoding is not interrupted.
    int LoadImageFile(const std::filesystem::path& path, int formatCode, const std::function<bool()>& stop = {});

    // Writes the held image to path in the given format, replacing a file there. Not 0 on success.
    int SaveImageFile(const std::filesystem::path& path, int formatCode);

    // The held image encoded in memory: JPEG at the quality set, FormatFlate or FormatPngRows. Not 0 on
    // success. For FormatFlate and FormatJpeg, `stop` is asked every few hundred kilobytes of pixels;
    // when it says true the encoding ends with 0 and an error text. So it does once FormatFlate's output
    // reaches sizeLimit bytes, and once a JPEG would be larger than sizeLimit bytes (a JPEG of exactly
    // sizeLimit bytes succeeds).
    int SaveImageBytes(std::string& bytes, int formatCode, const std::function<bool()>& stop = {},
                       std::size_t sizeLimit = SIZE_MAX);

    // Whether the held image came from an 8-bit grey or RGB PNG, not interlaced and without a transparent
    // colour, whose pixels are held as they are (one channel for a grey file, three for colour): then
    // FormatPngRows gives its compressed rows without compressing anything again.
    bool HasPngRows() const;

    int GetImageWidth() const;   // 0 when no image is held
    int GetImageHeight() const;  // 0 when no image is held
    int GetBitsPerPixel() const; // 8 for grey, 24 for colour, 0 when no image is held
    // The resolution a PNG records (pHYs in pixels per metre) as dots per inch; 0 when the file records
    // none, is no PNG, or no image is held.
    double GetDotsPerInchX() const;
    double GetDotsPerInchY() const;
    std::wstring GetLastErrorText() const;

    // The JPEG quality of later saves, 0 to 100 (clamped). Until set, 75.
    void SetImageOption(int quality);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
