#pragma once
#include "ImageCodec.h"

#include <filesystem>
#include <string>
#include <vector>

// Builds a PDF from page images: one page per entry of m_imageFiles that loads, each page as large as its
// image (one pixel per point), the image re-encoded as JPEG by m_imageCtrl and stored as a DCTDecode
// stream. The caller fills m_imageFiles and calls WriteImagePdf; the object keeps nothing between runs.
//
// Temporary JPEG files go into the scratch folder: the one given with SetScratchFolder (owned by the
// caller), or else a private folder (owner-only rights) that WriteImagePdf creates under the system's
// temporary folder and removes before it returns. Each temporary file is deleted once its page is written.
//
// Needs no window and no QGuiApplication. Throws nothing but std::bad_alloc.
class DClgAximage
{
public:
    DClgAximage();

    // 1 when the PDF was written (pages that do not load are skipped), 0 when it could not be: the output
    // could not be created or written, in which case no incomplete file is left behind.
    int WriteImagePdf(const std::wstring& outputPath, const std::wstring& author,
                      const std::wstring& subject);

    void SetScratchFolder(const std::filesystem::path& folder); // private scratch folder of the run

    CImageCodec m_imageCtrl;
    std::vector<std::wstring> m_imageFiles; // full paths, one page each, in page order

private:
    std::filesystem::path m_scratchFolder;
};
