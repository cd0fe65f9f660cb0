#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// One rendered page on its way to a PNG file: tightly packed 8-bit pixels, one channel (grey) or three
// (RGB), and the resolution it was drawn at, which the PNG records (pHYs) so that a reader can give the
// page back its size in points. The image PDF writer is that reader.
struct PageRaster
{
    int width = 0;
    int height = 0;
    int channels = 3;                 // 1 grey, 3 RGB
    double dotsPerInch = 0;           // not recorded when not positive
    std::vector<std::uint8_t> pixels; // width * channels bytes per row, no padding
};

// Copies RGB rows (stride bytes apart, three bytes a pixel) into a raster, with one channel when every
// pixel is grey (R = G = B), so that a grey page costs a third of the bytes downstream.
PageRaster RasterFromRgb(const std::uint8_t* rows, std::ptrdiff_t stride, int width, int height,
                         double dotsPerInch);

// Writes the raster as a PNG, its rows unfiltered and deflated at level 4. The image PDF writer keeps
// these compressed rows as a lossless page's data without compressing them again, so the level is
// chosen for the final size as much as for speed. False when the file cannot be written.
bool WritePagePng(const PageRaster& raster, const std::filesystem::path& path);
