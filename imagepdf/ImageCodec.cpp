#include "ImageCodec.h"

struct CImageCodec::Impl
{
};

CImageCodec::CImageCodec() : m_impl(std::make_unique<Impl>()) {}
CImageCodec::~CImageCodec() = default;
CImageCodec::CImageCodec(CImageCodec&&) noexcept = default;
CImageCodec& CImageCodec::operator=(CImageCodec&&) noexcept = default;
void CImageCodec::Refresh() {}
int CImageCodec::GetFormatCode(const std::wstring&) const { return FormatUnknown; }
int CImageCodec::LoadImageFile(const std::wstring&, int) { return 0; }
int CImageCodec::SaveImageFile(const std::wstring&, int) { return 0; }
int CImageCodec::GetImageWidth() const { return 0; }
int CImageCodec::GetImageHeight() const { return 0; }
int CImageCodec::GetBitsPerPixel() const { return 0; }
std::wstring CImageCodec::GetLastErrorText() const { return {}; }
void CImageCodec::SetImageOption(int) {}
