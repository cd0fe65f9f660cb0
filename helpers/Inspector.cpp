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

int CountPages(fz_context* ctx, pdf_document* doc)
{
    int pages = 0;
    fz_var(pages);
    fz_try(ctx)
    {
        pages = pdf_count_pages(ctx, doc);
    }
    fz_catch(ctx)
    {
        pages = 0;
    }
    return std::max(pages, 0);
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

struct PageResult
{
    bool loaded = false;
    bool hasContents = false;
    bool ranToEnd = false; // no exception, no error caught on the way, not abandoned
    bool drawsSomething = false;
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
                 PageResult* result)
{
    pdf_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_device* device = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(page);
    fz_var(list);
    fz_var(device);
    fz_var(text);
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
        result->ranToEnd = false;
    }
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

private:
    void Take(std::string_view text) noexcept
    {
        try
        {
            constexpr std::string_view kRepeated = "... repeated ";
            if (text.starts_with(kRepeated))
            {
                int times = 0;
                const char* start = text.data() + kRepeated.size();
                std::from_chars(start, text.data() + text.size(), times);
                m_log.count += std::clamp(times - 1, 0, 1 << 20);
                return;
            }
            m_log.Add((m_page > 0 ? "mupdf: page " + std::to_string(m_page) + ": " : std::string("mupdf: ")) +
                      std::string(text));
        }
        catch (...)
        {
            ++m_log.count; // out of memory while keeping the text: still a warning
        }
    }

    MupdfContext& m_mupdf;
    WarningLog& m_log;
    int m_page = 0;
};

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
        const int warningsBefore = log.count;
        fz_cookie cookie{};
        PageResult page;
        {
            const CookieTimer timer(cookie.abort, std::min(limits.pageTimeLimit, left));
            ExaminePage(ctx, doc, index, &cookie, limits.maxTextChars - tally.textChars, &page);
        }
        fz_flush_warnings(ctx); // a repeat of this page's last warning belongs to this page
        ++tally.examined;
        if (page.loaded && page.hasContents && page.ranToEnd && page.drawsSomething &&
            log.count == warningsBefore)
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
        const int claimed = CountPages(ctx, doc);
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
