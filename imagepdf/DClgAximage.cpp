#include "DClgAximage.h"

DClgAximage::DClgAximage() = default;

int DClgAximage::WriteImagePdf(const std::wstring&, const std::wstring&, const std::wstring&)
{
    return 0;
}

void DClgAximage::SetScratchFolder(const std::filesystem::path& folder)
{
    m_scratchFolder = folder;
}
