#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

// One rendered page on its way to a PNG file: 8-bit pixels, one channel (grey) or three (RGB), laid out
// as the PNG's uncompressed rows are, each row after its filter-type byte 0 ("none"), so that MuPDF
// draws straight into what is compressed. It also keeps the resolution the page was drawn at, which the
// PNG records (pHYs) so that a reader can give the page back its size in points. The image PDF writer is
// that reader.
struct PageRaster
{
    int width = 0;
    int height = 0;
    int channels = 3;       // 1 grey, 3 RGB
    double dotsPerInch = 0; // not recorded when not positive
    std::unique_ptr<std::uint8_t[]> rows;

    std::size_t RowBytes() const { return 1 + static_cast<std::size_t>(width) * channels; }
    std::size_t Size() const { return RowBytes() * static_cast<std::size_t>(height); }
    std::uint8_t* Pixels(int y) { return rows.get() + RowBytes() * y + 1; }
    const std::uint8_t* Pixels(int y) const { return rows.get() + RowBytes() * y + 1; }
};

// A white page of the given size; throws std::bad_alloc when there is no memory for it.
PageRaster WhitePageRaster(int width, int height, int channels, double dotsPerInch);

// Whether every pixel is white (255 in every channel).
bool IsWhite(const PageRaster& raster);

// Turns an RGB raster whose pixels are all grey (R = G = B) into a grey one, in place, so that a grey
// page costs a third of the bytes downstream. False, and the raster unchanged, when a pixel has colour.
bool MakeGreyWhenAllGrey(PageRaster& raster);

// Writes the raster as a PNG, its rows unfiltered and deflated in one piece. The image PDF writer keeps
// these compressed rows as a lossless page's data without compressing them again, so the compression
// is chosen for the final size as much as for speed. False when the file cannot be written.
bool WritePagePng(const PageRaster& raster, const std::filesystem::path& path);
