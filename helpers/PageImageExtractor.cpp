#include "PageImageExtractor.h"

#include "CookieTimer.h"
#include "Inspector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "MupdfPageTree.h"
#include "PagePng.h"
#include "StagedFile.h"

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

// A page recorded once, to be drawn from the recording: its box in pixels, the scale from points, and
// whether it may use colour.
struct RecordedPage
{
    fz_display_list* list = nullptr;
    fz_irect box{};
    float scale = 0;
    bool mayHaveColour = true;
};

// Runs the recorded page through a scan device of type Device (a struct whose first member is its
// fz_device), set up by `setup`, and hands the device to `read` once the whole page went through; the
// device is dropped either way. False when MuPDF threw: the scan is then unsure.
template <typename Device, typename Setup, typename Read>
bool ScanList(fz_context* ctx, fz_display_list* list, Setup setup, Read read)
{
    Device* device = nullptr;
    const bool scanned =
        TryMupdf(ctx,
                 [&](fz_context* inner)
                 {
                     device = reinterpret_cast<Device*>(fz_new_device_of_size(inner, sizeof(Device)));
                     setup(inner, *device);
                     fz_run_display_list(inner, list, &device->super, fz_identity, fz_infinite_rect, nullptr);
                     fz_close_device(inner, &device->super);
                 });
    if (scanned)
        read(*device);
    fz_drop_device(ctx, device != nullptr ? &device->super : nullptr);
    return scanned;
}

// A device that only notes whether anything drawn is composited other than plainly: a blend mode other
// than Normal, a knockout group or a soft mask.
struct BlendScanDevice
{
    fz_device super;
    bool blends;
};

void NoteGroup(fz_context*, fz_device* device, fz_rect, fz_colorspace*, int, int knockout, int blendmode,
               float)
{
    if (knockout != 0 || blendmode != FZ_BLEND_NORMAL)
        reinterpret_cast<BlendScanDevice*>(device)->blends = true;
}

void NoteMask(fz_context*, fz_device* device, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    reinterpret_cast<BlendScanDevice*>(device)->blends = true;
}

// Whether the recorded page composites anything other than plainly (when unsure: true).
bool ListBlends(fz_context* ctx, fz_display_list* list)
{
    bool blends = true;
    ScanList<BlendScanDevice>(
        ctx, list,
        [](fz_context*, BlendScanDevice& device)
        {
            device.super.begin_group = NoteGroup;
            device.super.begin_mask = NoteMask;
            device.blends = false;
        },
        [&blends](const BlendScanDevice& device) { blends = device.blends; });
    return blends;
}

// A device that only adds up how many times the recorded page's tiling patterns repeat their cells
// within the page: MuPDF's draw device paints every repetition in one loop that no cookie reaches.
struct TileCountDevice
{
    fz_device super;
    fz_rect page; // in the device space of the scan: page points
    double tiles;
};

int CountTiles(fz_context*, fz_device* device, fz_rect area, fz_rect, float xstep, float ystep, fz_matrix ctm,
               int)
{
    auto* counter = reinterpret_cast<TileCountDevice*>(device);
    // `area` is in the pattern's space; only the part on the page is painted.
    const fz_rect visible = fz_intersect_rect(area, fz_transform_rect(counter->page, fz_invert_matrix(ctm)));
    const double across = (static_cast<double>(visible.x1) - visible.x0) / std::fabs(xstep);
    const double down = (static_cast<double>(visible.y1) - visible.y0) / std::fabs(ystep);
    if (!std::isfinite(across) || !std::isfinite(down))
        counter->tiles = HUGE_VAL;
    else if (across > 0 && down > 0)
        counter->tiles += std::max(1.0, across) * std::max(1.0, down);
    return 0; // not cached: the cell's content follows, and may hold patterns of its own
}

// How many cells the recorded page's patterns paint in all (when unsure: infinitely many).
double ListTiles(fz_context* ctx, fz_display_list* list)
{
    double tiles = HUGE_VAL;
    ScanList<TileCountDevice>(
        ctx, list,
        [list](fz_context* inner, TileCountDevice& device)
        {
            device.super.begin_tile = CountTiles;
            device.page = fz_bound_display_list(inner, list);
            device.tiles = 0;
        },
        [&tiles](const TileCountDevice& device) { tiles = device.tiles; });
    return tiles;
}

// Records the page into a new display list, learning on the way whether anything on it has colour
// (MuPDF's test device: exact; images and shadings judged by their colour space); the list stays null
// when it cannot be recorded. With `pageGroup` false the page's transparency group is left out.
void RecordInto(fz_context* ctx, fz_page* page, bool pageGroup, RecordedPage& recorded, fz_cookie* cookie)
{
    fz_display_list* list = nullptr;
    fz_device* listDevice = nullptr;
    fz_device* testDevice = nullptr;
    int colour = 2;
    const bool whole = TryMupdf(ctx,
                                [&](fz_context* inner)
                                {
                                    reinterpret_cast<pdf_page*>(page)->transparency = pageGroup ? 1 : 0;
                                    list = fz_new_display_list(inner, fz_bound_page(inner, page));
                                    listDevice = fz_new_list_device(inner, list);
                                    testDevice = fz_new_test_device(inner, &colour, 0.0f, 0, listDevice);
                                    fz_run_page(inner, page, testDevice, fz_identity, cookie);
                                    fz_close_device(inner, testDevice);
                                    fz_close_device(inner, listDevice);
                                    if (cookie->abort)
                                        fz_throw(inner, FZ_ERROR_GENERIC, "page took too long to draw");
                                });
    fz_drop_device(ctx, testDevice);
    fz_drop_device(ctx, listDevice);
    if (!whole)
    {
        fz_drop_display_list(ctx, list);
        list = nullptr;
    }
    recorded.list = list;
    recorded.mayHaveColour = colour != 0; // 1: images or shadings in a colour space, maybe grey
}

// Records the page (see RecordInto); no list when it cannot be recorded, else the caller drops it.
// A page with a transparency group is first recorded without it: on the white page, content that is
// composited plainly looks the same either way, and the group would cost a second page-sized picture
// in the group's colours (RGB, for most) plus converting and blending it. Only when the content blends
// is the page recorded again, with its group.
RecordedPage RecordPage(fz_context* ctx, pdf_document* doc, int index, const PageImageOptions& options,
                        fz_cookie* cookie)
{
    RecordedPage recorded;
    fz_page* page = nullptr;
    bool pageGroup = false;
    const bool loaded =
        TryMupdf(ctx,
                 [&](fz_context* inner)
                 {
                     // MuPDF would draw a missing page as a blank Letter page; such a page is skipped
                     // instead.
                     if (!pdf_is_dict(inner, pdf_lookup_page_obj(inner, doc, index)))
                         fz_throw(inner, FZ_ERROR_GENERIC, "page object is missing");
                     page = fz_load_page(inner, &doc->super, index);
                     pageGroup = reinterpret_cast<pdf_page*>(page)->transparency != 0;
                     const fz_rect bounds = fz_bound_page(inner, page);
                     recorded.scale = FitScale(bounds, options);
                     if (recorded.scale <= 0)
                         fz_throw(inner, FZ_ERROR_GENERIC, "page has no area");
                     recorded.box =
                         fz_round_rect(fz_transform_rect(bounds, fz_scale(recorded.scale, recorded.scale)));
                     if (recorded.box.x1 <= recorded.box.x0 || recorded.box.y1 <= recorded.box.y0)
                         fz_throw(inner, FZ_ERROR_GENERIC, "page is smaller than a pixel");
                 });
    if (!loaded)
    {
        fz_drop_page(ctx, page);
        return recorded;
    }
    RecordInto(ctx, page, false, recorded, cookie);
    if (pageGroup && recorded.list != nullptr && ListBlends(ctx, recorded.list))
    {
        fz_drop_display_list(ctx, recorded.list);
        recorded.list = nullptr;
        RecordInto(ctx, page, true, recorded, cookie);
    }
    fz_drop_page(ctx, page);
    return recorded;
}

// Draws the recorded page into the raster, whose rows MuPDF draws into as they are (no copy); false
// when it cannot be drawn.
bool DrawRecordedPage(fz_context* ctx, const RecordedPage& recorded, PageRaster& raster, fz_cookie* cookie)
{
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    const bool drawn =
        TryMupdf(ctx,
                 [&](fz_context* inner)
                 {
                     fz_colorspace* space =
                         raster.channels == 1 ? fz_device_gray(inner) : fz_device_rgb(inner);
                     pixmap = fz_new_pixmap_with_data(inner, space, raster.width, raster.height, nullptr, 0,
                                                      static_cast<int>(raster.RowBytes()), raster.Pixels(0));
                     pixmap->x = recorded.box.x0;
                     pixmap->y = recorded.box.y0;
                     device = fz_new_draw_device(inner, fz_identity, pixmap);
                     fz_run_display_list(inner, recorded.list, device,
                                         fz_scale(recorded.scale, recorded.scale), fz_infinite_rect, cookie);
                     fz_close_device(inner, device);
                     if (cookie->abort)
                         fz_throw(inner, FZ_ERROR_GENERIC, "page took too long to draw");
                 });
    fz_drop_device(ctx, device);
    fz_drop_pixmap(ctx, pixmap);
    return drawn;
}

// The page as a raster at the resolution it was drawn at (points are 1/72 inch), or nullopt when it
// could not be drawn. A page without colour is drawn with one channel; a page that may have colour is
// drawn in RGB and still kept grey when every pixel came out grey.
std::optional<PageRaster> DrawPage(fz_context* ctx, pdf_document* doc, int index,
                                   const PageImageOptions& options, fz_cookie* cookie)
{
    const RecordedPage recorded = RecordPage(ctx, doc, index, options, cookie);
    if (recorded.list == nullptr)
        return std::nullopt;
    if (!(ListTiles(ctx, recorded.list) <= options.maxTiles))
    {
        fz_warn(ctx, "page repeats its patterns too often to be drawn in time");
        fz_drop_display_list(ctx, recorded.list);
        return std::nullopt;
    }
    std::optional<PageRaster> raster;
    try
    {
        raster = WhitePageRaster(recorded.box.x1 - recorded.box.x0, recorded.box.y1 - recorded.box.y0,
                                 recorded.mayHaveColour ? 3 : 1, recorded.scale * 72.0);
    }
    catch (const std::bad_alloc&)
    {
    }
    if (raster && !DrawRecordedPage(ctx, recorded, *raster, cookie))
        raster.reset();
    fz_drop_display_list(ctx, recorded.list);
    if (raster)
        MakeGreyWhenAllGrey(*raster);
    return raster;
}

// A page whose PNG is on its way: compressed and written on a thread of its own.
struct PageOnItsWay
{
    std::future<bool> written;
    std::filesystem::path path;
    bool damaged = false;
    std::uint32_t object = 0; // the page object's number
};

// At most this many pages' PNGs are compressed at once while MuPDF draws the next page (on two cores
// drawing takes about half the time compressing does); a page over kLargePageBytes waits for the
// others, so that no more than two large pages are held at a time.
constexpr std::size_t kPagesOnTheirWay = 2;
constexpr std::size_t kLargePageBytes = 16u << 20;

// Draws every page into folder and returns how many PNGs were written. `faulted` turns true when MuPDF
// reports a fault; it is taken back before each page, so it tells of that page's drawing. Pages' PNGs are
// compressed and written on other threads while MuPDF draws the next page (MuPDF itself stays on this
// thread); pages are finished, and reported, in page order.
int WritePageImages(fz_context* ctx, pdf_document* doc, int pageCount, const std::filesystem::path& folder,
                    const PageImageOptions& options, bool& faulted)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + options.documentTimeLimit;
    int written = 0;
    int finished = 0;
    const auto finishPage =
        [&](bool pageWritten, const std::filesystem::path& png, bool damaged, std::uint32_t object)
    {
        std::error_code ignored;
        if (pageWritten)
        {
            ++written;
            if (object != 0 && options.origin)
                options.origin(written, object);
        }
        else
            std::filesystem::remove(png, ignored); // a PNG cut short by a failed write
        // Counted among the pages written, as the rebuild made of them holds them.
        if (pageWritten && damaged && options.damaged)
            options.damaged(written);
        ++finished;
        if (options.progress)
            options.progress(finished, pageCount);
    };
    std::deque<PageOnItsWay> onTheirWay; // the pages after the `finished` first, in order
    const auto finishFirst = [&]
    {
        PageOnItsWay& first = onTheirWay.front();
        finishPage(first.written.get(), first.path, first.damaged, first.object);
        onTheirWay.pop_front();
    };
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
        const std::filesystem::path path = folder / PageImageName(index + 1, pageCount);
        // A blank picture shows nothing to be taken for the page's content, and the inspector already
        // counts it as not clean.
        const bool damaged = faulted && raster && !IsWhite(*raster);
        const std::size_t mayWait = !raster || raster->Size() > kLargePageBytes ? 0 : kPagesOnTheirWay - 1;
        while (onTheirWay.size() > mayWait)
            finishFirst();
        if (!raster)
        {
            finishPage(false, path, false, 0);
            continue;
        }
        const std::uint32_t object = PageObjectNumber(ctx, doc, index);
        auto page = std::make_shared<const PageRaster>(std::move(*raster));
        try
        {
            onTheirWay.push_back(
                {std::async(std::launch::async, [page, path] { return WritePagePng(*page, path); }), path,
                 damaged, object});
        }
        catch (const std::system_error&) // no thread to be had: write it here, after the pages before it
        {
            while (!onTheirWay.empty())
                finishFirst();
            finishPage(WritePagePng(*page, path), path, damaged, object);
        }
    }
    while (!onTheirWay.empty())
        finishFirst();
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

    pdf_document* doc = OpenPdfDocument(ctx, paths.input);
    if (doc == nullptr)
        return {false, "cannot open the document: " + mupdf.LastMessage()};
    const int pageCount = MendPageTree(ctx, doc, options.maxPages);
    if (pageCount <= 0)
    {
        pdf_drop_document(ctx, doc);
        return {false, "the document has no pages"};
    }

    StagedFile staged(paths.output, Durability::LostOnCrash, StagedFile::Kind::Folder);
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
