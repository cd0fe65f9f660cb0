#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Inflates a Flate-compressed image in one pass (libdeflate, several times faster than the streaming
// inflate MuPDF uses) and undoes its PNG row filters. It takes only data that is certainly whole: the
// zlib stream ends where it says, its checksum holds, it gives exactly the rows the image needs, and
// every row names a PNG filter type. Anything else is left to a decoder that reports what is wrong.
// Nothing throws.

struct FlateImageLayout
{
    std::size_t rows = 0;
    std::size_t rowBytes = 0;   // the samples of one row, without a filter type
    std::size_t pixelBytes = 1; // how far back the PNG filters look (at least one byte)
    bool pngFilters = false;    // every row starts with its PNG filter type byte
};

// Beyond this many inflated bytes, or when the layout is empty, the image is not taken: MuPDF's
// decoder streams it in little memory instead. An A3 page at 300 dpi in colour is 52 MB.
inline constexpr std::size_t kMaxInflatedImageBytes = std::size_t{64} << 20;

// Puts the samples, `rows * rowBytes` bytes, at the start of `samples` and returns true, or returns
// false (with `samples` holding nothing of use) when the data is not whole as described above.
// `samples` is only ever grown, so that page after page of images of one size allocates once.
bool InflateImageSamples(std::span<const unsigned char> data, const FlateImageLayout& layout,
                         std::vector<unsigned char>& samples);

// The largest shrink SubsampleSamples takes: MuPDF asks for at most 2^6 each way.
inline constexpr int kMaxSubsampleFactor = 6;

// Shrinks `samples` (rows of `width * components` bytes, one after the other) by 2^factor each way as
// MuPDF's image decoder does: each output sample is the mean, rounded down, of its block of the same
// component, the blocks at the right and bottom edges being what is left. The output has
// ceil(width / 2^factor) * components bytes per row, rows `outStride` apart. `columnSums` is scratch.
// Needs 1 <= factor <= kMaxSubsampleFactor.
void SubsampleSamples(const unsigned char* samples, std::size_t width, std::size_t height,
                      std::size_t components, int factor, unsigned char* out, std::ptrdiff_t outStride,
                      std::vector<std::uint16_t>& columnSums);
