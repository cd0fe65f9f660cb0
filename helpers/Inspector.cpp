#include "Inspector.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <pthread.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "CookieTimer.h"
#include "FlateImageDecoding.h"
#include "MupdfPageTree.h"
#include "QpdfPageReader.h"
#include "WidePath.h"

namespace
{

constexpr std::size_t kMessageBytes = 160;

// Where the bytes come from: a named file (read in place, never loaded whole) or a buffer.
struct PdfSource
{
    const std::filesystem::path* path = nullptr;
    std::span<const unsigned char> bytes;
};

// The first bytes of `text` that are whole UTF-8 characters, with control characters turned into
// spaces and bytes that are not UTF-8 shown as "\\xff", so that the JSON line stays valid whatever a
// file says.
std::string ShortUtf8(std::string_view text, std::size_t limit = kMessageBytes)
{
    std::string shown = DisplayUtf8(WideFromPath(std::filesystem::path(std::string(text))));
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; },
        ' ');
    if (shown.size() <= limit)
        return shown;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80)
        --end; // not inside a character
    return shown.substr(0, end) + "...";
}

// Every warning counts; the first few distinct ones are kept as texts.
struct WarningLog
{
    int count = 0;
    int spoiling = 0;     // those that tell of lost content (see KindOfWarning)
    int streamFaults = 0; // streams that could not be decoded to their end
    std::vector<std::string> kept;

    void Add(std::string_view text)
    {
        ++count;
        if (kept.size() >= kMaxMessages)
            return;
        std::string shortened = ShortUtf8(text);
        if (std::find(kept.begin(), kept.end(), shortened) == kept.end())
            kept.push_back(std::move(shortened));
    }
    void AddNote(std::string_view text) // not a warning; takes the last place when all are taken
    {
        if (kept.size() >= kMaxMessages)
            kept.pop_back();
        kept.push_back(ShortUtf8(text));
    }
};

// Opens the source with libqpdf and walks its page tree; the page count, or nothing when it gave up.
// With `log` its warnings are counted; without, it stays silent.
std::optional<int> ReadWithQpdf(const PdfSource& source, bool recovery, WarningLog* log)
{
    const QpdfReading reading =
        source.path != nullptr
            ? ReadPagesWithQpdf(source.path->c_str(), nullptr, 0, recovery)
            : ReadPagesWithQpdf(nullptr, source.bytes.data(), source.bytes.size(), recovery);
    if (log != nullptr)
        for (const std::string& message : reading.messages)
            log->Add(message);
    return reading.pages;
}

// Plain C inside the try blocks below: MuPDF unwinds with longjmp, which must not cross C++
// destructors.
pdf_document* OpenWithMupdf(fz_context* ctx, const PdfSource& source)
{
    const char* path = source.path != nullptr ? source.path->c_str() : nullptr;
    pdf_document* doc = nullptr;
    fz_stream* stream = nullptr;
    fz_var(doc);
    fz_var(stream);
    fz_try(ctx)
    {
        stream = path != nullptr ? fz_open_file(ctx, path)
                                 : fz_open_memory(ctx, source.bytes.data(), source.bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
        // A file with only an owner password opens with the empty one, as any viewer does.
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, ""))
            fz_throw(ctx, FZ_ERROR_GENERIC, "document needs a password");
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

bool PageIsInTree(fz_context* ctx, pdf_document* doc, int index)
{
    bool found = false;
    fz_var(found);
    fz_try(ctx)
    {
        found = pdf_lookup_page_obj(ctx, doc, index) != nullptr;
    }
    fz_catch(ctx)
    {
        found = false;
    }
    return found;
}

// The tree's /Count is only a claim (a hostile file may claim two billion pages over one). When its
// last claimed page cannot be found, the count is the number of pages before the first one missing,
// found by halving, on the understanding that a tree with holes in the middle is rare.
int PagesInTree(fz_context* ctx, pdf_document* doc, int claimed)
{
    if (claimed == 0 || PageIsInTree(ctx, doc, claimed - 1))
        return claimed;
    int reached = 0;       // pages [0, reached) are known to be there
    int missing = claimed; // page `missing - 1` is known not to be there
    while (missing - reached > 1)
    {
        const int middle = reached + (missing - reached) / 2;
        if (PageIsInTree(ctx, doc, middle - 1))
            reached = middle;
        else
            missing = middle;
    }
    return reached;
}

// What one page draws, told apart by kind.
struct PageMarks
{
    int text = 0;
    int images = 0;
    int other = 0; // vector paths and shadings
};

struct MarkCounter
{
    fz_device super;
    PageMarks* marks;
};

PageMarks& Marks(fz_device* device)
{
    return *reinterpret_cast<MarkCounter*>(device)->marks;
}

fz_device* NewMarkCounter(fz_context* ctx, PageMarks* marks)
{
    auto* counter = fz_new_derived_device(ctx, MarkCounter);
    counter->marks = marks;
    counter->super.fill_path = [](fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*,
                                  const float*, float, fz_color_params) { ++Marks(dev).other; };
    counter->super.stroke_path = [](fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*,
                                    fz_matrix, fz_colorspace*, const float*, float, fz_color_params)
    { ++Marks(dev).other; };
    counter->super.fill_shade = [](fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params)
    { ++Marks(dev).other; };
    counter->super.fill_text = [](fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace*,
                                  const float*, float, fz_color_params) { ++Marks(dev).text; };
    counter->super.stroke_text = [](fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*,
                                    fz_matrix, fz_colorspace*, const float*, float, fz_color_params)
    { ++Marks(dev).text; };
    counter->super.clip_text = [](fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect)
    { ++Marks(dev).text; };
    counter->super.clip_stroke_text = [](fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*,
                                         fz_matrix, fz_rect) { ++Marks(dev).text; };
    counter->super.ignore_text = [](fz_context*, fz_device* dev, const fz_text*, fz_matrix)
    { ++Marks(dev).text; };
    counter->super.fill_image = [](fz_context*, fz_device* dev, fz_image*, fz_matrix, float, fz_color_params)
    { ++Marks(dev).images; };
    counter->super.fill_image_mask = [](fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*,
                                        const float*, float, fz_color_params) { ++Marks(dev).images; };
    counter->super.clip_image_mask = [](fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect)
    { ++Marks(dev).images; };
    return &counter->super;
}

bool IsCountedCharacter(int c)
{
    if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == 0xFFFD || c == 0xFEFF)
        return false;
    return c != 0x1680 && !(c >= 0x2000 && c <= 0x200B) && c != 0x2028 && c != 0x2029 && c != 0x202F &&
           c != 0x205F && c != 0x3000;
}

std::uint64_t CountCharacters(const fz_stext_page* text, std::uint64_t room)
{
    std::uint64_t count = 0;
    for (const fz_stext_block* block = text->first_block; block != nullptr && count < room;
         block = block->next)
    {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next)
            for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next)
                count += IsCountedCharacter(ch->c) ? 1 : 0;
    }
    return std::min(count, room);
}

// How a MuPDF warning bears on the page at hand.
enum class WarningKind
{
    // Says nothing about what the page draws or what its text extracts as: a broken or missing font
    // program (MuPDF draws the same characters with a substitute font, and the characters come from
    // the encoding, not the font program), faults of the page tree or of link targets (this page was
    // found and loaded all the same).
    Harmless,
    // A stream could not be decoded to its end. It matters when the stream is one whose content the
    // page draws (its content streams, images and forms), not when it is a font program's.
    StreamFault,
    // Anything else: the page lost something.
    Spoils,
};

WarningKind KindOfWarning(std::string_view text)
{
    constexpr std::string_view kHarmless[] = {
        "FT_",                                      // FreeType could not read (part of) an embedded font
        "ignored error when loading embedded font", // ...so MuPDF took a substitute
        "non-page object in page tree",             // another entry of the tree, not this page
        "undefined link destination",
        "non-indirect internal node found in name tree",
    };
    constexpr std::string_view kStreamFaults[] = {
        "zlib error",
        "ignoring zlib error",
        "premature end of data",
        "read error; treating as end of file",
        "PDF stream Length incorrect",
    };
    const auto startsWithAny = [text](const auto& prefixes)
    {
        return std::any_of(std::begin(prefixes), std::end(prefixes),
                           [text](std::string_view prefix) { return text.starts_with(prefix); });
    };
    if (startsWithAny(kHarmless))
        return WarningKind::Harmless;
    return startsWithAny(kStreamFaults) ? WarningKind::StreamFault : WarningKind::Spoils;
}

// Reports warnings MuPDF gives while a page is at hand as that page's, and counts a repeated warning
// as often as it came.
class MupdfWarnings
{
public:
    MupdfWarnings(MupdfContext& mupdf, WarningLog& log) : m_mupdf(mupdf), m_log(log)
    {
        m_mupdf.SetMessageListener([this](std::string_view text) noexcept { Take(text); });
    }
    ~MupdfWarnings() { m_mupdf.SetMessageListener(nullptr); }
    MupdfWarnings(const MupdfWarnings&) = delete;
    MupdfWarnings& operator=(const MupdfWarnings&) = delete;

    void SetPage(int pageNumber) { m_page = pageNumber; }
    void Mute(bool muted) { m_muted = muted; }
    // Warnings given while muted: they are not counted, only noticed.
    int MutedCount() const { return m_mutedCount; }
    int StreamFaults() const { return m_log.streamFaults; }

private:
    void Tally(WarningKind kind, int times)
    {
        m_log.spoiling += kind == WarningKind::Spoils ? times : 0;
        m_log.streamFaults += kind == WarningKind::StreamFault ? times : 0;
    }

    void Take(std::string_view text) noexcept
    {
        if (m_muted)
        {
            ++m_mutedCount;
            return;
        }
        try
        {
            constexpr std::string_view kRepeated = "... repeated ";
            if (text.starts_with(kRepeated))
            {
                int times = 0;
                const char* start = text.data() + kRepeated.size();
                std::from_chars(start, text.data() + text.size(), times);
                m_log.count += std::clamp(times - 1, 0, 1 << 20);
                Tally(m_lastKind, std::clamp(times - 1, 0, 1 << 20));
                return;
            }
            m_lastKind = KindOfWarning(text);
            Tally(m_lastKind, 1);
            m_log.Add((m_page > 0 ? "mupdf: page " + std::to_string(m_page) + ": " : std::string("mupdf: ")) +
                      std::string(text));
        }
        catch (...)
        {
            ++m_log.count; // out of memory while keeping the text: still a warning
            ++m_log.spoiling;
        }
    }

    MupdfContext& m_mupdf;
    WarningLog& m_log;
    int m_page = 0;
    bool m_muted = false;
    WarningKind m_lastKind = WarningKind::Spoils;
    int m_mutedCount = 0;
};

// What the page's text operators need: every font a Tf names is in the page's font resources (its
// own or inherited), and no text is shown before a font is chosen. MuPDF quietly draws such text with
// a default font, but other readers draw nothing and extract nothing. Forms keep their own resources
// and are not looked into.
struct TextFontScan
{
    bool fontsFound = true;
    bool textHasFont = true;
};

bool IsWhite(int c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0 || c == EOF;
}

bool IsTextShowing(std::string_view keyword)
{
    return keyword == "Tj" || keyword == "TJ" || keyword == "'" || keyword == "\"";
}

// Skips an inline image's data: everything up to "EI" between white space.
void SkipInlineImage(fz_context* ctx, fz_stream* stream)
{
    int before = ' ';
    int c = fz_read_byte(ctx, stream);
    while (c != EOF)
    {
        const int next = fz_read_byte(ctx, stream);
        if (c == 'E' && next == 'I' && IsWhite(before) && IsWhite(fz_peek_byte(ctx, stream)))
            return;
        before = c;
        c = next;
    }
}

void ScanTextFonts(fz_context* ctx, pdf_document* doc, pdf_page* page, TextFontScan* scan)
{
    fz_stream* stream = nullptr;
    pdf_lexbuf buffer;
    pdf_lexbuf_init(ctx, &buffer, PDF_LEXBUF_SMALL);
    // Names longer than readers accept (127 bytes) cannot be a font's, and then are not found.
    char lastName[128] = "";
    bool fontChosen = false;
    fz_var(stream);
    fz_var(fontChosen);
    fz_try(ctx)
    {
        pdf_obj* fonts = pdf_dict_get(ctx, pdf_page_resources(ctx, page), PDF_NAME(Font));
        stream = pdf_open_contents_stream(ctx, doc, pdf_dict_get(ctx, page->obj, PDF_NAME(Contents)));
        // A stray byte gives an error token and the reading goes on, as MuPDF's interpreter does.
        for (pdf_token token = pdf_lex(ctx, stream, &buffer); token != PDF_TOK_EOF;
             token = pdf_lex(ctx, stream, &buffer))
        {
            if (token == PDF_TOK_NAME)
                fz_strlcpy(lastName, buffer.scratch, sizeof lastName);
            if (token != PDF_TOK_KEYWORD)
                continue;
            const std::string_view keyword(buffer.scratch, buffer.len);
            if (keyword == "Tf")
            {
                fontChosen = true;
                if (!pdf_is_dict(ctx, pdf_dict_gets(ctx, fonts, lastName)))
                    scan->fontsFound = false;
            }
            else if (IsTextShowing(keyword) && !fontChosen)
                scan->textHasFont = false;
            else if (keyword == "ID")
                SkipInlineImage(ctx, stream);
            lastName[0] = '\0';
        }
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
        pdf_lexbuf_fin(ctx, &buffer);
    }
    fz_catch(ctx)
    {
        // A content stream that cannot be read to the end already spoiled the page while drawing.
    }
}

// Whether the streams whose content the page draws (its content streams, and the images and forms
// its resources name) decode to their end; `warnings` must be muted, and counts what they say.
bool DrawnStreamsDecode(fz_context* ctx, pdf_document* doc, pdf_page* page, const MupdfWarnings& warnings)
{
    const int before = warnings.MutedCount();
    fz_stream* stream = nullptr;
    fz_buffer* data = nullptr;
    bool whole = true;
    fz_var(stream);
    fz_var(data);
    fz_var(whole);
    fz_try(ctx)
    {
        stream = pdf_open_contents_stream(ctx, doc, pdf_dict_get(ctx, page->obj, PDF_NAME(Contents)));
        data = fz_read_all(ctx, stream, 0);
        fz_drop_buffer(ctx, data);
        data = nullptr;
        pdf_obj* objects = pdf_dict_get(ctx, pdf_page_resources(ctx, page), PDF_NAME(XObject));
        const int count = pdf_dict_len(ctx, objects);
        for (int i = 0; i < count && whole; ++i)
        {
            pdf_obj* object = pdf_dict_get_val(ctx, objects, i);
            if (!pdf_is_stream(ctx, object))
                continue;
            data = pdf_load_stream(ctx, object);
            fz_drop_buffer(ctx, data);
            data = nullptr;
            fz_flush_warnings(ctx);
            whole = warnings.MutedCount() == before;
        }
        fz_flush_warnings(ctx);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, data);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        whole = false;
    }
    return whole && warnings.MutedCount() == before;
}

// Whether a page of images only shows anything: an image rebuild draws a page that came out blank as
// a white picture, which covers the page but shows nothing. Drawn small in grey on white paper, a
// page that shows something has a pixel darker than the paper (by more than a photograph's noise).
bool ImagesShowSomething(fz_context* ctx, fz_display_list* list, fz_rect bounds, fz_cookie* cookie)
{
    // About 200 pixels on the long side: a line of text still leaves grey pixels, and a photograph's
    // decoder may skip most of its detail.
    constexpr float kLongSide = 200.0f;
    constexpr unsigned char kPaperWhite = 250;
    const float scale =
        std::min(1.0f, kLongSide / std::max({bounds.x1 - bounds.x0, bounds.y1 - bounds.y0, 1.0f}));
    const fz_matrix transform = fz_scale(scale, scale);
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    bool shows = true; // when it cannot be drawn small, the page keeps what the bounding box said
    // A picture's data must be inflated to its end all the same; the shortcut does that several times
    // faster than MuPDF's filters and leaves any data that is not whole to them.
    const FlateImageDecoding quickImages(ctx, list);
    fz_var(pixmap);
    fz_var(device);
    fz_var(shows);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx),
                                         fz_round_rect(fz_transform_rect(bounds, transform)), nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_run_display_list(ctx, list, device, transform, fz_infinite_rect, cookie);
        fz_close_device(ctx, device);
        const unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
        const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pixmap);
        const int width = fz_pixmap_width(ctx, pixmap);
        const int height = fz_pixmap_height(ctx, pixmap);
        shows = false;
        for (int y = 0; y < height && !shows; ++y)
            for (int x = 0; x < width && !shows; ++x)
                shows = samples[y * stride + x] < kPaperWhite;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
    {
        shows = true;
    }
    return shows;
}

struct PageResult
{
    bool loaded = false;
    bool hasContents = false;
    bool ranToEnd = false; // no exception, no error caught on the way, not abandoned
    bool drawsSomething = false;
    TextFontScan fonts;
    bool streamFaults = false;      // a stream could not be decoded to its end while drawing
    bool drawnStreamsDecode = true; // ...but the page's own content, images and forms decode whole
    PageMarks marks;
    std::uint64_t textChars = 0;
};

bool ContentsAreStreams(fz_context* ctx, pdf_obj* page)
{
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    if (pdf_is_stream(ctx, contents))
        return true;
    const int count = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 0;
    for (int i = 0; i < count; ++i)
        if (!pdf_is_stream(ctx, pdf_array_get(ctx, contents, i)))
            return false;
    return count > 0;
}

// Draws the page once into a display list (under the cookie's time limit), then replays the list into
// a bounding-box device, the mark counter and, while `textRoom` lasts, the text extractor.
void ExaminePage(fz_context* ctx, pdf_document* doc, int index, fz_cookie* cookie, std::uint64_t textRoom,
                 MupdfWarnings* warnings, PageResult* result)
{
    pdf_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_device* device = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(page);
    fz_var(list);
    fz_var(device);
    fz_var(text);
    const int faultsBefore = warnings->StreamFaults();
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, index);
        result->loaded = true;
        result->hasContents = ContentsAreStreams(ctx, page->obj);
        const fz_rect bounds = fz_bound_page(ctx, &page->super);
        list = fz_new_display_list(ctx, bounds);
        device = fz_new_list_device(ctx, list);
        fz_run_page(ctx, &page->super, device, fz_identity, cookie);
        fz_close_device(ctx, device);
        fz_drop_device(ctx, device);
        device = nullptr;
        result->ranToEnd = cookie->abort == 0 && cookie->errors == 0 && cookie->incomplete == 0;
        if (cookie->abort != 0)
            fz_throw(ctx, FZ_ERROR_ABORT, "page took too long to draw");

        fz_rect drawn = fz_empty_rect;
        device = fz_new_bbox_device(ctx, &drawn);
        fz_run_display_list(ctx, list, device, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, device);
        fz_drop_device(ctx, device);
        device = nullptr;
        result->drawsSomething = !fz_is_empty_rect(fz_intersect_rect(drawn, bounds));

        device = NewMarkCounter(ctx, &result->marks);
        fz_run_display_list(ctx, list, device, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, device);
        fz_drop_device(ctx, device);
        device = nullptr;
        if (result->drawsSomething && result->marks.images > 0 && result->marks.text == 0 &&
            result->marks.other == 0)
            result->drawsSomething = ImagesShowSomething(ctx, list, bounds, cookie);

        if (result->ranToEnd)
        {
            // The streams were read once already: what goes wrong now was reported then.
            fz_flush_warnings(ctx);
            result->streamFaults = warnings->StreamFaults() != faultsBefore;
            warnings->Mute(true);
            if (result->marks.text > 0)
                ScanTextFonts(ctx, doc, page, &result->fonts);
            if (result->streamFaults)
                result->drawnStreamsDecode = DrawnStreamsDecode(ctx, doc, page, *warnings);
            fz_flush_warnings(ctx);
            warnings->Mute(false);
        }

        if (textRoom > 0)
        {
            fz_stext_options options{};
            options.flags = FZ_STEXT_MEDIABOX_CLIP | FZ_STEXT_INHIBIT_SPACES;
            text = fz_new_stext_page(ctx, bounds);
            device = fz_new_stext_device(ctx, text, &options);
            fz_run_display_list(ctx, list, device, fz_identity, fz_infinite_rect, nullptr);
            fz_close_device(ctx, device);
            result->textChars = CountCharacters(text, textRoom);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_stext_page(ctx, text);
        fz_drop_display_list(ctx, list);
        fz_drop_page(ctx, page != nullptr ? &page->super : nullptr);
    }
    fz_catch(ctx)
    {
        warnings->Mute(false);
        result->ranToEnd = false;
    }
}

struct PageTally
{
    int clean = 0;
    std::uint64_t textChars = 0;
    bool anyImage = false;
    bool anyTextOrVector = false;
    int examined = 0;
};

PageTally ExaminePages(fz_context* ctx, pdf_document* doc, int pageCount, const InspectionLimits& limits,
                       WarningLog& log, MupdfWarnings& warnings)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limits.documentTimeLimit;
    PageTally tally;
    for (int index = 0; index < pageCount && index < limits.maxPages; ++index)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        warnings.SetPage(index + 1);
        const int spoilingBefore = log.spoiling;
        fz_cookie cookie{};
        PageResult page;
        {
            const CookieTimer timer(cookie.abort, std::min(limits.pageTimeLimit, left));
            ExaminePage(ctx, doc, index, &cookie, limits.maxTextChars - tally.textChars, &warnings, &page);
        }
        fz_flush_warnings(ctx); // a repeat of this page's last warning belongs to this page
        ++tally.examined;
        if (page.loaded && page.hasContents && page.ranToEnd && page.drawsSomething &&
            page.fonts.fontsFound && page.fonts.textHasFont && page.drawnStreamsDecode &&
            log.spoiling == spoilingBefore)
            ++tally.clean;
        tally.textChars += page.textChars;
        tally.anyImage = tally.anyImage || page.marks.images > 0;
        tally.anyTextOrVector = tally.anyTextOrVector || page.marks.text > 0 || page.marks.other > 0;
    }
    warnings.SetPage(0);
    return tally;
}

Inspection Inspect(const PdfSource& source, const InspectionLimits& limits)
{
    Inspection inspection;
    WarningLog log;
    // libqpdf first and on its own, so that its memory is given back before MuPDF starts.
    inspection.opensWithoutRecovery = ReadWithQpdf(source, false, &log).has_value();

    MupdfContext mupdf(limits.memoryLimit);
    fz_context* ctx = mupdf.Get();
    pdf_document* doc = nullptr;
    if (ctx != nullptr)
    {
        const MupdfWarnings warnings(mupdf, log);
        doc = OpenWithMupdf(ctx, source);
        fz_flush_warnings(ctx);
    }
    if (doc == nullptr)
    {
        if (ctx == nullptr)
            log.Add("mupdf: cannot start");
        inspection.pages = ReadWithQpdf(source, true, nullptr).value_or(0);
    }
    else
    {
        const int claimed = PageCount(ctx, doc);
        inspection.pages = PagesInTree(ctx, doc, claimed); // its lookups' errors are not the pages'
        MupdfWarnings warnings(mupdf, log);
        if (inspection.pages != claimed)
            log.Add("mupdf: the page tree claims " + std::to_string(claimed) + " pages but holds " +
                    std::to_string(inspection.pages));
        const PageTally tally = ExaminePages(ctx, doc, inspection.pages, limits, log, warnings);
        pdf_drop_document(ctx, doc);
        fz_flush_warnings(ctx);
        inspection.cleanPages = tally.clean;
        inspection.textChars = tally.textChars;
        inspection.imageOnly = tally.anyImage && !tally.anyTextOrVector && tally.textChars == 0;
        if (tally.examined < inspection.pages)
            log.AddNote("examined the first " + std::to_string(tally.examined) + " of " +
                        std::to_string(inspection.pages) + " pages");
    }
    inspection.warnings = log.count;
    inspection.messages = std::move(log.kept);
    return inspection;
}

void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        }
        else
            out += c;
    }
    out += '"';
}

// libqpdf walks a page tree recursively, about 300 bytes of stack per level: the default 8 MiB end
// near 25,000 levels in a crash. The work runs on a thread whose stack takes trees far deeper than
// real ones (the memory is only reserved, and touched as the recursion reaches it).
constexpr std::size_t kWorkStackBytes = std::size_t{256} << 20;

Inspection InspectOnLargeStack(const PdfSource& source, const InspectionLimits& limits)
{
    struct Work
    {
        const PdfSource& source;
        const InspectionLimits& limits;
        Inspection result;
        std::exception_ptr error;
    } work{source, limits, {}, {}};
    const auto run = [](void* data) -> void*
    {
        auto* job = static_cast<Work*>(data);
        try
        {
            job->result = Inspect(job->source, job->limits);
        }
        catch (...)
        {
            job->error = std::current_exception();
        }
        return nullptr;
    };
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return Inspect(source, limits);
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, kWorkStackBytes) == 0 &&
                         pthread_create(&thread, &attributes, run, &work) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return Inspect(source, limits); // no room for the stack: the default one still serves most files
    pthread_join(thread, nullptr);
    if (work.error)
        std::rethrow_exception(work.error);
    return std::move(work.result);
}

} // namespace

bool IsHarmlessMupdfWarning(std::string_view text)
{
    return KindOfWarning(text) == WarningKind::Harmless;
}

Inspection InspectPdfFile(const std::filesystem::path& path, const InspectionLimits& limits)
{
    PdfSource source;
    source.path = &path;
    return InspectOnLargeStack(source, limits);
}

Inspection InspectPdfBytes(std::span<const unsigned char> bytes, const InspectionLimits& limits)
{
    PdfSource source;
    source.bytes = bytes;
    return InspectOnLargeStack(source, limits);
}

std::string InspectionJson(const Inspection& inspection)
{
    std::string out = "{\"pages\":" + std::to_string(inspection.pages) +
                      ",\"clean_pages\":" + std::to_string(inspection.cleanPages) +
                      ",\"text_chars\":" + std::to_string(inspection.textChars) +
                      ",\"image_only\":" + (inspection.imageOnly ? "true" : "false") +
                      ",\"opens_without_recovery\":" + (inspection.opensWithoutRecovery ? "true" : "false") +
                      ",\"warnings\":" + std::to_string(inspection.warnings) + ",\"messages\":[";
    for (std::size_t i = 0; i < inspection.messages.size() && i < kMaxMessages; ++i)
    {
        if (i > 0)
            out += ',';
        AppendJsonString(out, ShortUtf8(inspection.messages[i], 4 * kMessageBytes));
    }
    out += "]}";
    return out;
}
