#pragma once
#include <array>
#include <cstddef>

#include <mupdf/fitz.h>

// While an object of this class lives, the Flate images a display list draws get their samples from
// InflateImageSamples (FlateImageSamples.h) instead of MuPDF's streaming inflate and predictor, which
// cost the inspector most of its time on pages that are one big picture. MuPDF itself still
// subsamples, converts and draws those samples, so what is drawn is the same pixel for pixel. An image
// whose data is not whole, or whose form the shortcut does not take, is decoded by MuPDF as always,
// and it warns as always. The images are given back as they were when the object ends.
//
// One object per thread at a time. Construction and destruction never throw and never raise MuPDF
// errors; the list must outlive the object.
class FlateImageDecoding
{
public:
    FlateImageDecoding(fz_context* ctx, fz_display_list* list);
    ~FlateImageDecoding();
    FlateImageDecoding(const FlateImageDecoding&) = delete;
    FlateImageDecoding& operator=(const FlateImageDecoding&) = delete;

    // How many images the list draws that the shortcut took on, and how many it has decoded whole.
    std::size_t ImagesTaken() const { return m_count; }
    std::size_t ImagesDecoded() const { return m_decoded; }

    // One image the shortcut took on; used by its decoding function.
    struct Taken
    {
        fz_image* image = nullptr;
        fz_compressed_buffer* buffer = nullptr;
        fz_image_get_pixmap_fn* mupdfDecode = nullptr;
    };
    void Take(fz_context* ctx, fz_image* image);
    const Taken* Find(const fz_image* image) const;
    void CountDecoded() { ++m_decoded; }

private:
    // A page that is a picture draws one or a few; more are left to MuPDF.
    static constexpr std::size_t kMaxImages = 16;

    std::array<Taken, kMaxImages> m_taken{};
    std::size_t m_count = 0;
    std::size_t m_decoded = 0;
    FlateImageDecoding* m_outer = nullptr;
};
