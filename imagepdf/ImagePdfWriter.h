#pragma once
#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

// Builds a PDF from page images: one page per entry of m_imageFiles that loads, in list order. Each page
// is as large as its image at the resolution the image records (a PNG's pHYs; pixels x 72 / dpi points),
// or one point per pixel when it records none. Each image is stored as the smaller of its JPEG at quality
// 100 (DCTDecode) and its lossless pixels (FlateDecode), with one grey component when every pixel is grey.
// When the entry is an 8-bit grey or RGB PNG whose pixels are stored with as many components as it has
// (the page images sorvane-page-images writes), its compressed rows are the lossless pixels as they are
// (FlateDecode with the PNG predictors), and the JPEG is encoded only as far as it could still be the
// smaller. The caller fills the members and calls WriteImagePdf; the object keeps nothing between runs.
//
// Images are decoded and encoded in memory, several pages at once on worker threads (each with a codec
// of its own); the output is written in page order on the calling thread, which alone calls m_progress.
// Nothing is written anywhere but the output file.
//
// Needs no window and no QGuiApplication. Throws nothing but std::bad_alloc.
class CImagePdfWriter
{
public:
    // 1 when the PDF was written (pages that do not load are skipped), 0 when it was not: the output
    // could not be created or written, or m_stop was requested; no incomplete file is left behind.
    int WriteImagePdf(const std::filesystem::path& output);

    std::vector<std::filesystem::path> m_imageFiles; // one page each, in page order

    // Called on the calling thread with the entries done so far (pages written or skipped) and the
    // number of entries: before the first page, after every entry, and again with the same counts while
    // a page is being encoded (every 20 ms while waiting for a worker; with one encoder thread, between
    // the stages of the page and every 256 KB of pixels it compresses). Empty: nobody is told.
    std::function<void(int pagesDone, int pageCount)> m_progress;

    // Checked on every thread at those same points, and by each worker every 256 KB of pixels; once it
    // is requested the writer removes its output and returns 0. Decoding an image that is no plain PNG
    // is not interrupted.
    std::stop_token m_stop;

    unsigned m_encoderThreads = 0; // 0: one per core; 1: every page on the calling thread
};
