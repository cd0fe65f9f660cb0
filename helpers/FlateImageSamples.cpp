/*
 * Turns a Flate-compressed image stream into raw samples in one call, and shrinks decoded samples
 * by averaging blocks. InflateImageSamples first checks the layout's size and grows the caller's
 * buffer. It then inflates into exactly rows times stored row bytes with a per-thread libdeflate
 * decompressor. For PNG-filtered data, UnfilterRows then undoes each row's filter in that same
 * buffer, so the rows close up to rows times rowBytes. SubsampleSamples works apart from this on
 * samples already decoded: it adds each band of rows into column sums, then averages each block
 * across.
 */
#include "FlateImageSamples.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>

namespace
{

// Lets unique_ptr hand the decompressor back to libdeflate when the thread that made it ends.
struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor* decompressor) const
    {
        libdeflate_free_decompressor(decompressor);
    }
};

// The PNG Paeth predictor picks whichever of left, up and upLeft is nearest to left + up - upLeft,
// with ties going to left, then up; pa, pb and pc are those distances, found without forming the
// sum. Example: left 10, up 20, upLeft 15 gives distances 5, 5 and 0, so upLeft.
unsigned char Paeth(unsigned char left, unsigned char up, unsigned char upLeft)
{
    const int ac = up - upLeft;
    const int bc = left - upLeft;
    const int pa = std::abs(ac);
    const int pb = std::abs(bc);
    const int pc = std::abs(ac + bc);
    return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
}

// Undoes one row's filter, from `in` to `out`. `out` may start before `in` in the same buffer (each
// row moves down by its filter byte): every byte is read before a byte after it is written.
void UnfilterRow(unsigned type, const unsigned char* in, unsigned char* out, const unsigned char* above,
                 std::size_t length, std::size_t back)
{
    // A pixel wider than the row then simply has no left neighbour, and i - back is never taken
    // below zero.
    back = std::min(back, length);
    switch (type)
    {
    case 0:
        std::memmove(out, in, length);
        break;
    case 1:
        // Sub: the left neighbour is the byte already unfiltered `back` places earlier in out, or
        // 0 for the first pixel.
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(in[i] + (i >= back ? out[i - back] : 0));
        break;
    case 2:
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(in[i] + above[i]);
        break;
    case 3:
        // Average: the sum is taken in int, so a left of 255 and an above of 255 halve to 255
        // rather than wrapping first.
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(in[i] + ((i >= back ? out[i - back] : 0) + above[i]) / 2);
        break;
    // Only type 4 reaches here, since UnfilterRows refuses any type above 4 before calling. For
    // the first pixel, left and upLeft count as 0.
    default: // 4
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(in[i] + (i >= back
                                                             ? Paeth(out[i - back], above[i], above[i - back])
                                                             : Paeth(0, above[i], 0)));
        break;
    }
}

// Undoes the rows' filters in place, the filter bytes dropped; false at an unknown filter type.
bool UnfilterRows(unsigned char* data, const FlateImageLayout& layout, const unsigned char* zeroRow)
{
    for (std::size_t row = 0; row < layout.rows; ++row)
    {
        // Each stored row is one filter byte plus rowBytes, so row r is read from r * (rowBytes +
        // 1) but written at r * rowBytes. Example: with rowBytes 3, row 2 is read from byte 8 and
        // written at byte 6.
        const unsigned char* in = data + row * (layout.rowBytes + 1);
        unsigned char* out = data + row * layout.rowBytes;
        if (in[0] > 4)
            return false;
        // The row above is the previous row's output, already unfiltered; the first row uses
        // zeroRow, as PNG does.
        const unsigned char* above = row > 0 ? out - layout.rowBytes : zeroRow;
        UnfilterRow(in[0], in + 1, out, above, layout.rowBytes, layout.pixelBytes);
    }
    return true;
}

} // namespace

bool InflateImageSamples(std::span<const unsigned char> data, const FlateImageLayout& layout,
                         std::vector<unsigned char>& samples)
{
    const std::size_t stored = layout.rowBytes + (layout.pngFilters ? 1 : 0);
    // Dividing the limit by rows, rather than multiplying, keeps the size test from overflowing.
    // Example: 1000 rows of 70000 stored bytes come to more than 64 MiB and are refused.
    if (layout.rows == 0 || layout.rowBytes == 0 || layout.pixelBytes == 0 ||
        stored > kMaxInflatedImageBytes / layout.rows)
        return false;
    const std::size_t inflated = stored * layout.rows;
    try
    {
        // The buffer only ever grows. A bad_alloc from growing it becomes false, because this
        // function does not throw.
        if (samples.size() < inflated)
            samples.resize(inflated);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // One decompressor per thread, made at that thread's first call and kept for later images. If
    // the allocation failed, it stays null and every later call on that thread returns false.
    static thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    std::size_t produced = 0;
    // A stream that would give more than the image needs does not fit and is refused too.
    if (libdeflate_zlib_decompress(decompressor.get(), data.data(), data.size(), samples.data(), inflated,
                                   &produced) != LIBDEFLATE_SUCCESS ||
        produced != inflated)
        return false;
    if (!layout.pngFilters)
        return true;
    try
    {
        // The row of zeros stands for the row above the first; a bad_alloc while making it becomes
        // false.
        const std::vector<unsigned char> zeroRow(layout.rowBytes, 0);
        return UnfilterRows(samples.data(), layout, zeroRow.data());
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

void SubsampleSamples(const unsigned char* samples, std::size_t width, std::size_t height,
                      std::size_t components, int factor, unsigned char* out, std::ptrdiff_t outStride,
                      std::vector<std::uint16_t>& columnSums)
{
    const std::size_t block = std::size_t{1} << factor; // 64 rows of 255 still fit 16 bits
    const std::size_t rowBytes = width * components;
    columnSums.resize(rowBytes);
    for (std::size_t top = 0; top < height; top += block, out += outStride)
    {
        const std::size_t rows = std::min(block, height - top);
        const unsigned char* row = samples + top * rowBytes;
        std::uint16_t* sums = columnSums.data();
        for (std::size_t i = 0; i < rowBytes; ++i)
            sums[i] = row[i];
        for (std::size_t y = 1; y < rows; ++y)
        {
            row += rowBytes;
            for (std::size_t i = 0; i < rowBytes; ++i)
                sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
        }
        unsigned char* put = out;
        for (std::size_t left = 0; left < width; left += block)
        {
            const std::size_t columns = std::min(block, width - left);
            const std::uint32_t count = static_cast<std::uint32_t>(columns * rows);
            for (std::size_t c = 0; c < components; ++c)
            {
                std::uint32_t sum = 0;
                for (std::size_t x = 0; x < columns; ++x)
                    sum += sums[(left + x) * components + c];
                *put++ = static_cast<unsigned char>(sum / count);
            }
        }
    }
}
