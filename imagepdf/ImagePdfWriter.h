#pragma once
#include "ImageCodec.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Builds a PDF from page images: one page per entry of m_imageFiles that loads, in list order. Each page
// is as large as its image at the resolution the image records (a PNG's pHYs; pixels x 72 / dpi points),
// or one point per pixel when it records none. Each image is stored as the smaller of its JPEG at quality
// 100 (DCTDecode) and its lossless pixels (FlateDecode), with one grey component when every pixel is grey.
// When the entry is an 8-bit grey or RGB PNG whose pixels are stored with as many components as it has
// (the page images sorvane-page-images writes), its compressed rows are the lossless pixels as they are (FlateDecode
// with the PNG predictors), and the JPEG is encoded only as far as it could still be the smaller.
// The caller fills m_imageFiles and calls WriteImagePdf; the object keeps nothing between runs.
//
// Images are decoded and encoded in memory, several pages at once on worker threads (each with a codec
// of its own); the output is written in page order on the calling thread, which alone calls m_stopPoll.
// Nothing is written anywhere but the output file.
//
// Needs no window and no QGuiApplication. Throws nothing but std::bad_alloc.
class CImagePdfWriter
{
public:
    // Asked on the calling thread only: before the first page, after every entry, and while a page is
    // being encoded (every 20 ms while waiting for a worker; with one encoder thread, between the stages
    // of the page and every 256 KB of pixels its JPEG or lossless compression takes in), with the entries
    // done so far (pages written or skipped) and the number of entries. True asks the writer to stop: it
    // then removes its output and returns 0. Decoding a page is not interrupted; at 150 dpi it takes a
    // few tens of milliseconds.
    using StopPoll = std::function<bool(int pagesDone, int pageCount)>;

    CImagePdfWriter();

    // 1 when the PDF was written (pages that do not load are skipped), 0 when it was not: the output
    // could not be created or written, or m_stopPoll asked to stop; no incomplete file is left behind.
    int WriteImagePdf(const std::wstring& outputPath, const std::wstring& author,
                      const std::wstring& subject);

    // Kept for callers that still pass their scratch folder; images are encoded in memory, so nothing is
    // written there.
    void SetScratchFolder(const std::filesystem::path& folder);

    CImageCodec m_imageCtrl; // the host's own codec; pages are encoded with codecs of their own
    std::vector<std::wstring> m_imageFiles; // full paths, one page each, in page order
    StopPoll m_stopPoll;                    // empty: the writer is never asked to stop
    unsigned m_encoderThreads = 0;          // 0: one per core; 1: every page on the calling thread
};
