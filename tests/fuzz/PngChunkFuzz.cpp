// Feeds arbitrary bytes to the image writer's codec as a PNG file: its own chunk reader (the plain
// PNGs the page-image helper writes are taken without decoding) and the compressed rows it hands on.
// Crashes, sanitizer findings and rows that do not fit the image's size are the faults looked for.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzScratch.h"
#include "ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = fuzz_scratch::WriteInput("pngchunk", data, size);
    CImageCodec codec;
    if (codec.LoadImageFile(path, CImageCodec::FormatPng) == 0)
        return 0;
    const int width = codec.GetImageWidth();
    const int height = codec.GetImageHeight();
    const int bits = codec.GetBitsPerPixel();
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 24))
        __builtin_trap();
    std::string bytes;
    if (codec.HasPngRows())
        codec.SaveImageBytes(bytes, CImageCodec::FormatPngRows);
    // A small JPEG limit keeps large declared sizes cheap: the encoding ends at the limit.
    codec.SaveImageBytes(bytes, CImageCodec::FormatJpeg, {}, std::size_t{1} << 20);
    return 0;
}
