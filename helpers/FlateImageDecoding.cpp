#include "FlateImageDecoding.h"

#include <cstdint>
#include <new>
#include <vector>

#include "FlateImageSamples.h"

namespace
{

thread_local FlateImageDecoding* t_active = nullptr;
// The inflated samples of the image at hand; kept from image to image so that pages of one size
// allocate once.
thread_local std::vector<unsigned char> t_samples;
thread_local std::vector<std::uint16_t> t_columnSums;
// Given back after a page when it grew past this.
constexpr std::size_t kKeptSampleBytes = std::size_t{32} << 20;

// Before MuPDF allocates: an exception must not cross its frames.
bool ReserveColumnSums(std::size_t count)
{
    try
    {
        t_columnSums.resize(count);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// The images the shortcut takes: eight bits per component in a plain colour space, no mask or colour
// key, compressed with Flate alone, with PNG row filters over exactly the image's rows or no filters.
// MuPDF's decoder handles every other form in ways the shortcut does not copy.
bool IsTakenForm(fz_context* ctx, const fz_image& image, const fz_compression_params& params)
{
    if (params.type != FZ_IMAGE_FLATE || image.bpc != 8 || image.w <= 0 || image.h <= 0 || image.n < 1 ||
        image.n > 4 || image.imagemask || image.use_colorkey || image.mask != nullptr || image.scalable ||
        image.decoded || image.colorspace == nullptr || fz_colorspace_is_indexed(ctx, image.colorspace))
        return false;
    const int predictor = params.u.flate.predictor;
    if (predictor <= 1)
        return true;
    if (predictor < 10 || predictor > 15)
        return false;
    // What the parameters leave out (zero) takes MuPDF's defaults.
    const int columns = params.u.flate.columns < 1 ? 1 : params.u.flate.columns;
    const int colors = params.u.flate.colors < 1 ? 1 : params.u.flate.colors;
    const int bpc = params.u.flate.bpc < 1 ? 8 : params.u.flate.bpc;
    return columns == image.w && colors == image.n && bpc == 8;
}

FlateImageLayout LayoutOf(const fz_image& image, const fz_compression_params& params)
{
    FlateImageLayout layout;
    layout.rows = static_cast<std::size_t>(image.h);
    layout.rowBytes = static_cast<std::size_t>(image.w) * image.n;
    layout.pixelBytes = image.n;
    layout.pngFilters = params.u.flate.predictor >= 10;
    return layout;
}

// MuPDF's own last steps for a Flate image (subarea, subsampling, decode array), fed the samples
// instead of its filters. Plain C: MuPDF unwinds with longjmp.
fz_pixmap* PixmapFromSamples(fz_context* ctx, fz_image* image, fz_irect* subarea, int* l2factor,
                             const unsigned char* samples, std::size_t size)
{
    fz_stream* stream = fz_open_memory(ctx, samples, size);
    fz_pixmap* tile = nullptr;
    fz_try(ctx)
    {
        tile = fz_decomp_image_from_stream(ctx, stream, reinterpret_cast<fz_compressed_image*>(image),
                                           subarea, 0, 0, l2factor);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
    return tile;
}

// The samples shrunk as MuPDF's decoder shrinks them when asked to (a page drawn small), in a pixmap
// like the one it makes; all of the shrinking asked for is done.
fz_pixmap* SubsampledPixmap(fz_context* ctx, const fz_image& image, int* l2factor)
{
    const int block = 1 << *l2factor;
    fz_pixmap* tile = fz_new_pixmap(ctx, image.colorspace, (image.w + block - 1) >> *l2factor,
                                    (image.h + block - 1) >> *l2factor, nullptr, 0);
    if (image.interpolate)
        tile->flags |= FZ_PIXMAP_FLAG_INTERPOLATE;
    else
        tile->flags &= ~FZ_PIXMAP_FLAG_INTERPOLATE;
    SubsampleSamples(t_samples.data(), image.w, image.h, image.n, *l2factor, tile->samples, tile->stride,
                     t_columnSums);
    *l2factor = 0;
    return tile;
}

bool IsWholeImage(const fz_irect* subarea, const fz_image& image)
{
    return subarea == nullptr ||
           (subarea->x0 == 0 && subarea->y0 == 0 && subarea->x1 == image.w && subarea->y1 == image.h);
}

fz_pixmap* DecodeTakenImage(fz_context* ctx, fz_image* image, fz_irect* subarea, int w, int h, int* l2factor)
{
    FlateImageDecoding* decoding = t_active;
    const FlateImageDecoding::Taken* taken = decoding != nullptr ? decoding->Find(image) : nullptr;
    // Cannot happen, as every image is given back before its object ends; should it, the image is not
    // drawn, MuPDF reports the error and the page is not clean.
    if (taken == nullptr)
        fz_throw(ctx, FZ_ERROR_GENERIC, "image decoded outside its page");
    unsigned char* data = nullptr;
    const std::size_t length = fz_buffer_storage(ctx, taken->buffer->buffer, &data);
    const FlateImageLayout layout = LayoutOf(*image, taken->buffer->params);
    if (!InflateImageSamples({data, length}, layout, t_samples))
        return taken->mupdfDecode(ctx, image, subarea, w, h, l2factor);
    decoding->CountDecoded();
    // Shrinking is MuPDF's own when it must also cut out part of the image or map its values.
    if (l2factor != nullptr && *l2factor >= 1 && *l2factor <= kMaxSubsampleFactor &&
        IsWholeImage(subarea, *image) && !image->use_decode && ReserveColumnSums(layout.rowBytes))
        return SubsampledPixmap(ctx, *image, l2factor);
    return PixmapFromSamples(ctx, image, subarea, l2factor, t_samples.data(), layout.rows * layout.rowBytes);
}

struct ImageCollector
{
    fz_device super;
    FlateImageDecoding* decoding;
};

// Takes the images the list draws; a list that cannot be run is left as it is.
void TakeImagesOf(fz_context* ctx, fz_display_list* list, FlateImageDecoding* decoding)
{
    fz_device* device = nullptr;
    fz_var(device);
    fz_try(ctx)
    {
        auto* collector = fz_new_derived_device(ctx, ImageCollector);
        collector->decoding = decoding;
        device = &collector->super;
        device->fill_image =
            [](fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix, float, fz_color_params)
        { reinterpret_cast<ImageCollector*>(dev)->decoding->Take(ctx, image); };
        fz_run_display_list(ctx, list, device, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
    }
    fz_catch(ctx) {}
}

} // namespace

FlateImageDecoding::FlateImageDecoding(fz_context* ctx, fz_display_list* list) : m_outer(t_active)
{
    t_active = this;
    TakeImagesOf(ctx, list, this);
}

FlateImageDecoding::~FlateImageDecoding()
{
    for (std::size_t i = m_count; i > 0; --i)
        m_taken[i - 1].image->get_pixmap = m_taken[i - 1].mupdfDecode;
    t_active = m_outer;
    if (t_samples.capacity() > kKeptSampleBytes)
        std::vector<unsigned char>().swap(t_samples);
}

void FlateImageDecoding::Take(fz_context* ctx, fz_image* image)
{
    if (m_count == kMaxImages || image == nullptr || Find(image) != nullptr)
        return;
    fz_compressed_buffer* buffer = fz_compressed_image_buffer(ctx, image);
    if (buffer == nullptr || buffer->buffer == nullptr || !IsTakenForm(ctx, *image, buffer->params))
        return;
    m_taken[m_count++] = Taken{image, buffer, image->get_pixmap};
    image->get_pixmap = DecodeTakenImage;
}

const FlateImageDecoding::Taken* FlateImageDecoding::Find(const fz_image* image) const
{
    for (const FlateImageDecoding* decoding = this; decoding != nullptr; decoding = decoding->m_outer)
        for (std::size_t i = 0; i < decoding->m_count; ++i)
            if (decoding->m_taken[i].image == image)
                return &decoding->m_taken[i];
    return nullptr;
}
