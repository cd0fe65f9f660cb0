#include "PageImageExtractor.h"

#include "CookieTimer.h"
#include "Inspector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "MupdfPageTree.h"
#include "PagePng.h"
#include "StagedOutput.h"

namespace
{

// The scale that turns page points into pixels: the requested resolution, reduced so that the image
// stays within the side and area limits. Zero for a page without a finite, positive area.
float FitScale(fz_rect bounds, const PageImageOptions& options)
{
    const double width = static_cast<double>(bounds.x1) - bounds.x0;
    const double height = static_cast<double>(bounds.y1) - bounds.y0;
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return 0;
    double scale = options.dpi / 72.0;
    scale = std::min(scale, options.maxPixelSide / std::max(width, height));
    const double pixels = width * height * scale * scale;
    if (pixels > static_cast<double>(options.maxPixels))
        scale *= std::sqrt(static_cast<double>(options.maxPixels) / pixels);
    return static_cast<float>(scale);
}

// The drawn page, or null when it cannot be drawn; the caller drops it. Plain C within the try block:
// MuPDF unwinds with longjmp, which must not cross C++ destructors.
fz_pixmap* RenderPage(fz_context* ctx, pdf_document* doc, int index, const PageImageOptions& options,
                      fz_cookie* cookie, float* scaleUsed)
{
    fz_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(page);
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        // MuPDF would draw a missing page as a blank Letter page; such a page is skipped instead.
        if (!pdf_is_dict(ctx, pdf_lookup_page_obj(ctx, doc, index)))
            fz_throw(ctx, FZ_ERROR_GENERIC, "page object is missing");
        page = fz_load_page(ctx, &doc->super, index);
        const fz_rect bounds = fz_bound_page(ctx, page);
        const float scale = FitScale(bounds, options);
        if (scale <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "page has no area");
        const fz_matrix ctm = fz_scale(scale, scale);
        const fz_irect box = fz_round_rect(fz_transform_rect(bounds, ctm));
        if (box.x1 <= box.x0 || box.y1 <= box.y0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "page is smaller than a pixel");
        pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_run_page(ctx, page, device, ctm, cookie);
        fz_close_device(ctx, device);
        if (cookie->abort)
            fz_throw(ctx, FZ_ERROR_GENERIC, "page took too long to draw");
        *scaleUsed = scale;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pixmap);
        pixmap = nullptr;
    }
    return pixmap;
}

// The page as a raster at the resolution it was drawn at (points are 1/72 inch), or nullopt when it
// could not be drawn.
std::optional<PageRaster> DrawPage(fz_context* ctx, pdf_document* doc, int index,
                                   const PageImageOptions& options, fz_cookie* cookie)
{
    float scale = 0;
    fz_pixmap* pixmap = RenderPage(ctx, doc, index, options, cookie, &scale);
    if (pixmap == nullptr)
        return std::nullopt;
    std::optional<PageRaster> raster;
    try
    {
        raster = RasterFromRgb(fz_pixmap_samples(ctx, pixmap), fz_pixmap_stride(ctx, pixmap),
                               fz_pixmap_width(ctx, pixmap), fz_pixmap_height(ctx, pixmap), scale * 72.0);
    }
    catch (const std::bad_alloc&)
    {
        raster.reset();
    }
    fz_drop_pixmap(ctx, pixmap);
    return raster;
}

bool IsWhite(const PageRaster& raster)
{
    return std::all_of(raster.pixels.begin(), raster.pixels.end(),
                       [](std::uint8_t value) { return value == 255; });
}

pdf_document* OpenPdf(fz_context* ctx, const char* path)
{
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path);
        if (fz_needs_password(ctx, &doc->super))
            fz_throw(ctx, FZ_ERROR_GENERIC, "document needs a password");
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

// Draws every page into folder and returns how many PNGs were written. `faulted` turns true when MuPDF
// reports a fault; it is taken back before each page, so it tells of that page's drawing. A page's PNG is
// compressed and written on a second thread while MuPDF draws the next page (MuPDF itself stays on this
// thread).
int WritePageImages(fz_context* ctx, pdf_document* doc, int pageCount, const std::filesystem::path& folder,
                    const PageImageOptions& options, bool& faulted)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + options.documentTimeLimit;
    int written = 0;
    int finished = 0;
    std::future<bool> writing; // the PNG of page `finished + 1`, when one is on its way
    const auto finishPage = [&](bool pageWritten, const std::filesystem::path& png, bool damaged)
    {
        std::error_code ignored;
        if (pageWritten)
            ++written;
        else
            std::filesystem::remove(png, ignored); // a PNG cut short by a failed write
        if (pageWritten && damaged && options.damaged)
            options.damaged(finished + 1);
        ++finished;
        if (options.progress)
            options.progress(finished, pageCount);
    };
    std::filesystem::path writingPath;
    bool writingDamaged = false;
    for (int index = 0; index < pageCount; ++index)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        fz_cookie cookie{};
        std::optional<PageRaster> raster;
        {
            const CookieTimer timer(cookie.abort, std::min(options.pageTimeLimit, left));
            faulted = false;
            raster = DrawPage(ctx, doc, index, options, &cookie);
            fz_flush_warnings(ctx); // a repeated warning's note, while this page is still at hand
        }
        if (writing.valid())
            finishPage(writing.get(), writingPath, writingDamaged);
        writingPath = folder / PageImageName(index + 1, pageCount);
        // A blank picture shows nothing to be taken for the page's content, and the inspector already
        // counts it as not clean.
        writingDamaged = faulted && raster && !IsWhite(*raster);
        if (!raster)
            finishPage(false, writingPath, false);
        else
            try
            {
                writing = std::async(std::launch::async, [page = std::move(*raster), path = writingPath]
                                     { return WritePagePng(page, path); });
            }
            catch (const std::system_error&) // no thread to be had: write it here
            {
                finishPage(WritePagePng(*raster, writingPath), writingPath, writingDamaged);
            }
    }
    if (writing.valid())
        finishPage(writing.get(), writingPath, writingDamaged);
    return written;
}

} // namespace

std::string PageImageName(int pageNumber, int pageCount)
{
    const std::string digits = std::to_string(pageNumber);
    const std::size_t width = std::max<std::size_t>(4, std::to_string(pageCount).size());
    return "page-" + std::string(width - std::min(width, digits.size()), '0') + digits + ".png";
}

HelperOutcome ExtractPageImages(const HelperPaths& paths, const PageImageOptions& options)
{
    // A folder in use is never replaced; finding out now spares rendering every page for nothing.
    std::error_code error;
    if (std::filesystem::exists(paths.output, error) && !std::filesystem::is_empty(paths.output, error))
        return {false, "output already exists: " + paths.output.string()};

    MupdfContext mupdf(options.memoryLimit);
    fz_context* ctx = mupdf.Get();
    if (ctx == nullptr)
        return {false, "cannot start MuPDF"};

    pdf_document* doc = OpenPdf(ctx, paths.input.c_str());
    if (doc == nullptr)
        return {false, "cannot open the document: " + mupdf.LastMessage()};
    const int pageCount = MendPageTree(ctx, doc, options.maxPages);
    if (pageCount <= 0)
    {
        pdf_drop_document(ctx, doc);
        return {false, "the document has no pages"};
    }

    StagedOutput staged(paths.output, StagedOutput::Kind::Folder);
    if (!staged.IsReady())
    {
        pdf_drop_document(ctx, doc);
        return {false, staged.Reason()};
    }
    // "... repeated N times" only repeats a warning already judged, on the same page (see below).
    bool faulted = false;
    mupdf.SetMessageListener(
        [&faulted](std::string_view text) noexcept
        {
            if (!text.starts_with("... repeated ") && !IsHarmlessMupdfWarning(text))
                faulted = true;
        });
    const int written = WritePageImages(ctx, doc, pageCount, staged.Path(), options, faulted);
    mupdf.SetMessageListener(nullptr);
    pdf_drop_document(ctx, doc);

    if (written == 0)
        return {false, "no page could be rendered: " + mupdf.LastMessage()};
    if (!staged.Commit())
        return {false, staged.Reason()};
    return {true, {}};
}
