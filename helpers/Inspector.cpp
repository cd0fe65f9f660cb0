#include "Inspector.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <pthread.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "CookieTimer.h"
#include "FlateImageDecoding.h"
#include "MupdfPageTree.h"
#include "RawPdfText.h"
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
    std::string shown = DisplayUtf8(text);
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

bool PageIsInTree(fz_context* ctx, pdf_document* doc, int index)
{
    bool found = false;
    return TryMupdf(ctx,
                    [&](fz_context* inner) { found = pdf_lookup_page_obj(inner, doc, index) != nullptr; }) &&
           found;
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

// Whether a warning says that a stream's data stopped before its end: what follows is lost. A wrong
// /Length is not such a fault; readers find the data's end all the same.
bool IsDecodeFault(std::string_view text)
{
    constexpr std::string_view kDecodeFaults[] = {
        "zlib error",
        "ignoring zlib error",
        "premature end of data",
        "read error; treating as end of file",
    };
    return std::any_of(std::begin(kDecodeFaults), std::end(kDecodeFaults),
                       [text](std::string_view prefix) { return text.starts_with(prefix); });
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
    int MutedDecodeFaults() const { return m_mutedDecodeFaults; }
    int GaveUp() const { return m_gaveUp; } // times the interpreter left the rest of a page undrawn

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
            m_mutedDecodeFaults += IsDecodeFault(text) ? 1 : 0;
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
            m_gaveUp += text.starts_with("too many syntax errors") ? 1 : 0;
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
    int m_mutedDecodeFaults = 0;
    int m_gaveUp = 0;
};

bool IsWhite(int c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0 || c == EOF;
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

// What a page's content asks for, read the way readers read it, before MuPDF draws the page.
//
// Names are looked up as readers look them up: in the resources of the form (or appearance stream)
// at hand, then in those of whatever drew it, up to the page's own or inherited ones. MuPDF looks
// only in the innermost dictionary, so for the time the page is examined each name found further out
// is also put into that dictionary (ResourcePatches takes it out again). Forms that say nothing of
// their resources already draw with those of their caller.
struct ContentFacts
{
    int drawingOps = 0;      // operators that put marks on the page: painted paths, shown text, images
    int textWithFont = 0;    // text-showing operators with a font that some resource dictionary names
    int textWithoutFont = 0; // ...with no font chosen, or one no dictionary names: readers draw nothing
    bool fontsFound = true;  // every Tf names a font that is found
    bool textHasFont = true; // no text is shown before a font is chosen
    // Names whose resource the file lost: an entry that names an object the file lacks, or any name of
    // a page whose resource dictionary (or the category's) is such an entry.
    int missingResources = 0;
    // Text-showing operators whose font the file lost, or that a repair drew with a stand-in font, or
    // a subset font (its own codes) whose embedded program is lost: what they show is not the text.
    int textWithLostFont = 0;
    bool contentDecodeFault = false; // a content stream (the page's or a form's) stopped before its end
    bool stopped = false;            // the page's time ran out during the walk
};

// Dictionary entries added for one page, removed when it is done (the same objects serve other pages).
class ResourcePatches
{
public:
    explicit ResourcePatches(fz_context* ctx) : m_ctx(ctx) {}
    ~ResourcePatches()
    {
        for (auto entry = m_added.rbegin(); entry != m_added.rend(); ++entry)
        {
            fz_try(m_ctx)
            {
                pdf_dict_del(m_ctx, entry->first, entry->second);
            }
            fz_catch(m_ctx) {}
            pdf_drop_obj(m_ctx, entry->first);
            pdf_drop_obj(m_ctx, entry->second);
        }
    }
    ResourcePatches(const ResourcePatches&) = delete;
    ResourcePatches& operator=(const ResourcePatches&) = delete;

    // Puts `value` under `key` in `dict`, and drops both; may throw (MuPDF).
    void PutOwned(pdf_obj* dict, pdf_obj* key, pdf_obj* value)
    {
        fz_try(m_ctx)
        {
            m_added.reserve(m_added.size() + 1); // before MuPDF changes anything, so that no entry is lost
            pdf_dict_put(m_ctx, dict, key, value);
            m_added.emplace_back(pdf_keep_obj(m_ctx, dict), pdf_keep_obj(m_ctx, key));
        }
        fz_always(m_ctx)
        {
            pdf_drop_obj(m_ctx, key);
            pdf_drop_obj(m_ctx, value);
        }
        fz_catch(m_ctx)
        {
            fz_rethrow(m_ctx);
        }
    }

private:
    fz_context* m_ctx;
    std::vector<std::pair<pdf_obj*, pdf_obj*>> m_added;
};

// One dictionary of the chain readers look names up in; `owner` is the form or appearance stream it
// belongs to, which gets one when a name must be put into it and it has none.
struct ResourceLevel
{
    pdf_obj* resources = nullptr;
    pdf_obj* owner = nullptr;
};

struct FontState
{
    bool chosen = false;
    bool found = false;
    bool lost = false; // the font was there once: lost with the file's damage, or stood in for
};

// Whether an entry names an object the file does not hold (MuPDF reads such an object as null).
bool IsDangling(fz_context* ctx, pdf_obj* value)
{
    return value != nullptr && pdf_is_indirect(ctx, value) && pdf_is_null(ctx, value);
}

// Whether a font's characters drawn by a reader would not be its text: a stand-in a repair put in
// place of a lost font, or a subset (or composite) font whose embedded program is lost, so that its
// own character codes are drawn with a substitute.
bool IsGarbledFont(fz_context* ctx, pdf_obj* font)
{
    if (pdf_dict_gets(ctx, font, kStandInFontKey) != nullptr)
        return true;
    pdf_obj* described = font;
    const bool composite = pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0));
    if (composite)
        described = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    const char* base = pdf_to_name(ctx, pdf_dict_get(ctx, described, PDF_NAME(BaseFont)));
    const bool subset = std::strlen(base) > 7 && base[6] == '+' &&
                        std::all_of(base, base + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!subset && !composite)
        return false;
    pdf_obj* descriptor = pdf_dict_get(ctx, described, PDF_NAME(FontDescriptor));
    if (IsDangling(ctx, descriptor))
        return true;
    for (pdf_obj* key : {PDF_NAME(FontFile), PDF_NAME(FontFile2), PDF_NAME(FontFile3)})
        if (IsDangling(ctx, pdf_dict_get(ctx, descriptor, key)))
            return true;
    return false;
}

class ContentWalk
{
public:
    // `warnings` must be muted while the walk reads the streams (MuPDF reports the faults again when
    // it draws them).
    ContentWalk(fz_context* ctx, const int& abortFlag, ResourcePatches& patches,
                const MupdfWarnings& warnings)
        : m_ctx(ctx), m_abort(abortFlag), m_patches(patches), m_warnings(warnings)
    {
    }

    // The page's content streams, then the appearances of the annotations a viewer shows. Counts the
    // page's widgets into `widgets`.
    void WalkPage(pdf_page* page, int& widgets)
    {
        // Out of the try block: MuPDF's errors unwind with longjmp, past C++ destructors.
        std::vector<ResourceLevel> chain(1);
        std::vector<ResourceLevel> appearanceChain(2);
        fz_try(m_ctx)
        {
            chain.front() = {pdf_page_resources(m_ctx, page), nullptr};
            // Lost with the file's damage: the page's resources, or the node it would inherit them from.
            m_resourcesLost =
                IsDangling(m_ctx, pdf_dict_get_inheritable(m_ctx, page->obj, PDF_NAME(Resources))) ||
                (chain.front().resources == nullptr && IsDangling(m_ctx, pdf_dict_get(m_ctx, page->obj, PDF_NAME(Parent))));
            pdf_obj* contents = pdf_dict_get(m_ctx, page->obj, PDF_NAME(Contents));
            const int faultsBefore = m_warnings.MutedDecodeFaults();
            Walk(contents, chain, FontState{}, 0, true);
            if (m_warnings.MutedDecodeFaults() != faultsBefore)
                m_facts.contentDecodeFault = m_facts.contentDecodeFault || SomeStreamStopsEarly(contents);

            pdf_obj* annotations = pdf_dict_get(m_ctx, page->obj, PDF_NAME(Annots));
            const int count = std::min(pdf_array_len(m_ctx, annotations), kMaxAnnotations);
            for (int i = 0; i < count && !m_facts.stopped; ++i)
            {
                pdf_obj* annotation = pdf_array_get(m_ctx, annotations, i);
                widgets +=
                    pdf_name_eq(m_ctx, pdf_dict_get(m_ctx, annotation, PDF_NAME(Subtype)), PDF_NAME(Widget));
                constexpr int kHidden = 2;
                constexpr int kNoView = 32;
                if ((pdf_dict_get_int(m_ctx, annotation, PDF_NAME(F)) & (kHidden | kNoView)) != 0)
                    continue;
                pdf_obj* appearance = pdf_dict_getp(m_ctx, annotation, "AP/N");
                if (!pdf_is_stream(m_ctx, appearance))
                    appearance =
                        pdf_dict_get(m_ctx, appearance, pdf_dict_get(m_ctx, annotation, PDF_NAME(AS)));
                if (!pdf_is_stream(m_ctx, appearance))
                    continue;
                // Readers fall back on the page's resources for an appearance's names.
                appearanceChain.resize(2);
                appearanceChain[0] = {pdf_xobject_resources(m_ctx, appearance), appearance};
                appearanceChain[1] = chain.front();
                Walk(appearance, appearanceChain, FontState{}, 1, false);
            }
        }
        fz_catch(m_ctx)
        {
            // What could not be read shows when MuPDF draws the page.
        }
    }

    const ContentFacts& Facts() const { return m_facts; }

private:
    static constexpr int kMaxDepth = 12;
    static constexpr int kMaxAnnotations = 10000;
    static constexpr int kMaxForms = 5000;

    // Looks `name` up in `category` along the chain; when found further out than the innermost
    // dictionary, puts it there too so that MuPDF finds it. A name whose entry the file lost counts as
    // a missing resource (`lost`, when asked) and is not found.
    pdf_obj* Find(std::vector<ResourceLevel>& chain, pdf_obj* category, const char* name, bool* lost = nullptr)
    {
        bool categoryLost = false;
        for (std::size_t i = 0; i < chain.size(); ++i)
        {
            pdf_obj* names = pdf_dict_get(m_ctx, chain[i].resources, category);
            categoryLost = categoryLost || IsDangling(m_ctx, names);
            pdf_obj* value = pdf_dict_gets(m_ctx, names, name);
            if (value == nullptr)
                continue;
            if (IsDangling(m_ctx, value))
            {
                categoryLost = true;
                break;
            }
            if (i > 0 && chain.front().owner != nullptr)
                PutInnermost(chain.front(), category, name, value);
            return value;
        }
        const bool missing = (categoryLost || m_resourcesLost) && name[0] != '\0' && !IsDeviceName(name);
        m_facts.missingResources += missing ? 1 : 0;
        if (lost != nullptr)
            *lost = missing;
        return nullptr;
    }

    static bool IsDeviceName(std::string_view name)
    {
        return name == "DeviceRGB" || name == "DeviceGray" || name == "DeviceCMYK" || name == "Pattern";
    }

    bool Garbled(pdf_obj* font)
    {
        const int number = pdf_to_num(m_ctx, font);
        for (const auto& [seen, garbled] : m_fontsJudged)
            if (seen == number && number != 0)
                return garbled;
        const bool garbled = IsGarbledFont(m_ctx, font);
        if (m_fontsJudged.size() < 256)
            m_fontsJudged.emplace_back(number, garbled);
        return garbled;
    }

    void PutInnermost(ResourceLevel& level, pdf_obj* category, const char* name, pdf_obj* value)
    {
        pdf_document* doc = pdf_get_bound_document(m_ctx, level.owner);
        if (!pdf_is_dict(m_ctx, level.resources))
        {
            m_patches.PutOwned(level.owner, PDF_NAME(Resources), pdf_new_dict(m_ctx, doc, 4));
            level.resources = pdf_dict_get(m_ctx, level.owner, PDF_NAME(Resources));
        }
        if (!pdf_is_dict(m_ctx, pdf_dict_get(m_ctx, level.resources, category)))
            m_patches.PutOwned(level.resources, category, pdf_new_dict(m_ctx, doc, 4));
        m_patches.PutOwned(pdf_dict_get(m_ctx, level.resources, category), pdf_new_name(m_ctx, name),
                           pdf_keep_obj(m_ctx, value));
    }

    // Walks one content stream (or the streams of a /Contents array). Errors end the walk of this
    // stream only: what the page lost shows when MuPDF draws it.
    void Walk(pdf_obj* contents, std::vector<ResourceLevel>& chain, FontState font, int depth,
              bool pageContent)
    {
        fz_stream* stream = nullptr;
        pdf_lexbuf buffer;
        pdf_lexbuf_init(m_ctx, &buffer, PDF_LEXBUF_SMALL);
        // Names longer than readers accept (127 bytes) cannot be a resource's, and then are not found.
        char lastName[128] = "";
        int tokens = 0;
        fz_var(stream);
        fz_var(font);
        fz_var(tokens);
        fz_try(m_ctx)
        {
            fz_flush_warnings(m_ctx); // so that a fault like the last one is reported, not repeated
            stream = pageContent
                         ? pdf_open_contents_stream(m_ctx, pdf_get_bound_document(m_ctx, contents), contents)
                         : pdf_open_stream(m_ctx, contents);
            // A stray byte gives an error token and the reading goes on, as MuPDF's interpreter does.
            for (pdf_token token = pdf_lex(m_ctx, stream, &buffer); token != PDF_TOK_EOF;
                 token = pdf_lex(m_ctx, stream, &buffer))
            {
                if (++tokens % 4096 == 0 && m_abort != 0)
                {
                    m_facts.stopped = true;
                    break;
                }
                if (token == PDF_TOK_NAME)
                    fz_strlcpy(lastName, buffer.scratch, sizeof lastName);
                if (token != PDF_TOK_KEYWORD)
                    continue;
                Operator(std::string_view(buffer.scratch, buffer.len), lastName, chain, font, depth, stream);
                lastName[0] = '\0';
            }
        }
        fz_always(m_ctx)
        {
            fz_drop_stream(m_ctx, stream);
            pdf_lexbuf_fin(m_ctx, &buffer);
        }
        fz_catch(m_ctx)
        {
            // A stream that cannot be read to its end shows as a decoding fault, or when drawn.
        }
    }

    void Operator(std::string_view op, const char* name, std::vector<ResourceLevel>& chain, FontState& font,
                  int depth, fz_stream* stream)
    {
        if (op == "Tf")
        {
            font.chosen = true;
            bool lost = false;
            pdf_obj* chosen = Find(chain, PDF_NAME(Font), name, &lost);
            font.found = pdf_is_dict(m_ctx, chosen);
            font.lost = lost || (font.found && Garbled(chosen));
            m_facts.fontsFound = m_facts.fontsFound && font.found;
        }
        else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"")
        {
            ++m_facts.drawingOps;
            m_facts.textHasFont = m_facts.textHasFont && font.chosen;
            ++(font.chosen && font.found ? m_facts.textWithFont : m_facts.textWithoutFont);
            m_facts.textWithLostFont += font.chosen && font.lost ? 1 : 0;
        }
        else if (op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*" ||
                 op == "S" || op == "s")
            ++m_facts.drawingOps;
        else if (op == "sh")
        {
            ++m_facts.drawingOps;
            Find(chain, PDF_NAME(Shading), name);
        }
        else if (op == "BI")
            ++m_facts.drawingOps;
        else if (op == "ID")
            SkipInlineImage(m_ctx, stream);
        else if (op == "gs")
            Find(chain, PDF_NAME(ExtGState), name);
        else if (op == "cs" || op == "CS")
            Find(chain, PDF_NAME(ColorSpace), name);
        else if (op == "scn" || op == "SCN")
            Find(chain, PDF_NAME(Pattern), name);
        else if (op == "Do")
            Draw(Find(chain, PDF_NAME(XObject), name), chain, font, depth);
    }

    void Draw(pdf_obj* object, std::vector<ResourceLevel>& chain, FontState font, int depth)
    {
        const bool isForm =
            pdf_name_eq(m_ctx, pdf_dict_get(m_ctx, object, PDF_NAME(Subtype)), PDF_NAME(Form));
        if (!isForm || !pdf_is_stream(m_ctx, object))
        {
            ++m_facts.drawingOps; // an image, or a name nothing answers to: that draws nothing
            return;
        }
        const int number = pdf_to_num(m_ctx, object);
        const auto seen = std::find_if(m_forms.begin(), m_forms.end(),
                                       [number](const FormSeen& form) { return form.number == number; });
        if (seen != m_forms.end())
        {
            // Walked before on this page (or being walked: a form that draws itself).
            m_facts.drawingOps += seen->drawingOps > 0 ? 1 : 0;
            return;
        }
        if (depth >= kMaxDepth || m_forms.size() >= kMaxForms)
            return;
        m_forms.push_back({number, 0});
        const std::size_t index = m_forms.size() - 1;
        const int opsBefore = m_facts.drawingOps;
        pdf_obj* own = pdf_xobject_resources(m_ctx, object);
        const bool ownLevel = pdf_is_dict(m_ctx, own);
        if (ownLevel)
            chain.insert(chain.begin(), ResourceLevel{own, object});
        const int faultsBefore = m_warnings.MutedDecodeFaults();
        Walk(object, chain, font, depth + 1, false);
        if (ownLevel)
            chain.erase(chain.begin());
        m_forms[index].drawingOps = m_facts.drawingOps - opsBefore;
        if (m_warnings.MutedDecodeFaults() != faultsBefore)
            m_facts.contentDecodeFault = m_facts.contentDecodeFault || SomeStreamStopsEarly(object);
    }

    // Whether one of the streams (a stream, or an array of them) that holds data stops before its end.
    // A stream stored empty holds nothing to lose, even when its filter finds no end in it.
    bool SomeStreamStopsEarly(pdf_obj* streams)
    {
        const int count = pdf_is_array(m_ctx, streams) ? pdf_array_len(m_ctx, streams) : 1;
        bool early = false;
        for (int i = 0; i < count && !early; ++i)
            early =
                StreamStopsEarly(pdf_is_array(m_ctx, streams) ? pdf_array_get(m_ctx, streams, i) : streams);
        return early;
    }

    bool StreamStopsEarly(pdf_obj* stream)
    {
        const int before = m_warnings.MutedDecodeFaults();
        bool early = false;
        fz_buffer* data = nullptr;
        fz_var(early);
        fz_var(data);
        fz_try(m_ctx)
        {
            fz_flush_warnings(m_ctx); // else the same fault as before is only counted as a repeat
            data = pdf_load_raw_stream(m_ctx, stream);
            const bool stored = fz_buffer_storage(m_ctx, data, nullptr) > 0;
            fz_drop_buffer(m_ctx, data);
            data = nullptr;
            if (stored)
            {
                data = pdf_load_stream(m_ctx, stream);
                fz_flush_warnings(m_ctx);
                early = m_warnings.MutedDecodeFaults() != before;
            }
        }
        fz_always(m_ctx)
        {
            fz_drop_buffer(m_ctx, data);
        }
        fz_catch(m_ctx)
        {
            early = true;
        }
        return early;
    }

    struct FormSeen
    {
        int number;
        int drawingOps;
    };

    fz_context* m_ctx;
    const int& m_abort;
    ResourcePatches& m_patches;
    const MupdfWarnings& m_warnings;
    ContentFacts m_facts;
    std::vector<FormSeen> m_forms;
    bool m_resourcesLost = false; // the page's resource dictionary is an object the file lacks
    std::vector<std::pair<int, bool>> m_fontsJudged; // font object number -> garbled
};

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

// What a page's /Contents entry holds. Named content that is not there (an object the file lacks, an
// empty array) is content lost, never a blank page by design.
enum class ContentsKind
{
    None,    // no /Contents: nothing drawn by design
    Streams, // a stream, or an array of streams
    Missing, // named, but not (all) there
};

ContentsKind KindOfContents(fz_context* ctx, pdf_obj* page)
{
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    if (contents == nullptr)
        return ContentsKind::None;
    if (pdf_is_stream(ctx, contents))
        return ContentsKind::Streams;
    const int count = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 0;
    for (int i = 0; i < count; ++i)
        if (!pdf_is_stream(ctx, pdf_array_get(ctx, contents, i)))
            return ContentsKind::Missing;
    return count > 0 ? ContentsKind::Streams : ContentsKind::Missing;
}

struct PageResult
{
    bool loaded = false;
    bool abandoned = false; // its time ran out
    bool threw = false;     // drawing stopped on an error
    ContentsKind contents = ContentsKind::None;
    bool ranToEnd = false; // no exception, no error caught on the way, not abandoned
    bool gaveUp = false;   // MuPDF left the rest of the content undrawn after too many syntax errors
    bool drawsSomething = false;
    ContentFacts facts;
    bool streamFaults = false;      // a stream could not be decoded to its end while drawing
    bool drawnStreamsDecode = true; // ...but the page's own content, images and forms decode whole
    PageMarks marks;
    std::uint64_t textChars = 0;
    int widgets = 0;
};

// A page readers draw to the end shows something unless everything it draws ends up as nothing: no
// mark inside the page, only pictures that show nothing, or only text whose font no resource
// dictionary names (readers draw and extract nothing for it; MuPDF would take a default font).
bool ReadersSeeMarks(const PageResult& page)
{
    const bool onlyTextWithoutFont = page.marks.images == 0 && page.marks.other == 0 &&
                                     page.facts.textWithFont == 0 && page.facts.textWithoutFont > 0;
    return page.drawsSomething && !onlyTextWithoutFont;
}

PageState JudgePage(const PageResult& page, bool spoilingWarning)
{
    if (!page.loaded || page.abandoned || page.facts.stopped)
        return PageState::Unreadable;
    if (page.threw || page.gaveUp || page.contents == ContentsKind::Missing || page.facts.contentDecodeFault)
        return PageState::Lost;
    if (!ReadersSeeMarks(page))
    {
        const bool somethingMeantToDraw =
            page.facts.drawingOps > 0 || page.marks.text > 0 || page.marks.images > 0 || page.marks.other > 0;
        return somethingMeantToDraw ? PageState::Lost : PageState::Blank;
    }
    // Text drawn in a font the file lost (or with a stand-in for it) is not the page's text.
    if (page.facts.textWithLostFont > 0)
        return PageState::Garbled;
    if (page.facts.missingResources > 0)
        return PageState::Damaged;
    const bool clean = page.ranToEnd && page.facts.fontsFound && page.facts.textHasFont &&
                       page.drawnStreamsDecode && !spoilingWarning;
    return clean ? PageState::Clean : PageState::Readable;
}

bool IsReadable(PageState state)
{
    return state == PageState::Clean || state == PageState::Readable || state == PageState::Blank ||
           state == PageState::Damaged;
}

// The drawn page made small, to fit a square of `pixels`, in RGB on white.
void DrawThumbnail(fz_context* ctx, fz_display_list* list, fz_rect bounds, int pixels, fz_cookie* cookie,
                   PageRaster* thumbnail)
{
    const float scale =
        static_cast<float>(pixels) / std::max({bounds.x1 - bounds.x0, bounds.y1 - bounds.y0, 1.0f});
    const fz_matrix transform = fz_scale(scale, scale);
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        fz_irect area = fz_round_rect(fz_transform_rect(bounds, transform));
        area.x1 = std::min(area.x1, area.x0 + pixels);
        area.y1 = std::min(area.y1, area.y0 + pixels);
        pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_run_display_list(ctx, list, device, transform, fz_infinite_rect, cookie);
        fz_close_device(ctx, device);
        if (cookie->abort == 0)
        {
            const int width = fz_pixmap_width(ctx, pixmap);
            const int height = fz_pixmap_height(ctx, pixmap);
            thumbnail->width = width;
            thumbnail->height = height;
            thumbnail->channels = 3;
            thumbnail->dotsPerInch = 0;
            thumbnail->rows.reset(new (std::nothrow) std::uint8_t[thumbnail->Size()]);
            if (thumbnail->rows == nullptr)
                thumbnail->width = thumbnail->height = 0;
            for (int y = 0; y < thumbnail->height; ++y)
            {
                thumbnail->rows[thumbnail->RowBytes() * y] = 0; // PNG filter "none"
                std::memcpy(thumbnail->Pixels(y),
                            fz_pixmap_samples(ctx, pixmap) + y * fz_pixmap_stride(ctx, pixmap),
                            static_cast<std::size_t>(width) * 3);
            }
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
    {
        thumbnail->width = thumbnail->height = 0;
        thumbnail->rows.reset();
    }
}

// Walks the page's content (ContentWalk), draws the page once into a display list (under the
// cookie's time limit), then replays the list into a bounding-box device, the mark counter and, while
// `textRoom` lasts, the text extractor; with `thumbnail`, also into a small picture when readable.
void ExaminePage(fz_context* ctx, pdf_document* doc, int index, fz_cookie* cookie, std::uint64_t textRoom,
                 MupdfWarnings* warnings, PageResult* result, int thumbnailPixels, PageRaster* thumbnail)
{
    pdf_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_device* device = nullptr;
    fz_stext_page* text = nullptr;
    ResourcePatches patches(ctx); // taken out once the page is done with, at the end of this function
    ContentWalk walk(ctx, cookie->abort, patches, *warnings);
    fz_var(page);
    fz_var(list);
    fz_var(device);
    fz_var(text);
    const int faultsBefore = warnings->StreamFaults();
    const int gaveUpBefore = warnings->GaveUp();
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, index);
        result->loaded = true;
        result->contents = KindOfContents(ctx, page->obj);
        warnings->Mute(true);
        walk.WalkPage(page, result->widgets);
        fz_flush_warnings(ctx); // the drawing below reports the same faults afresh
        warnings->Mute(false);
        result->facts = walk.Facts();
        if (result->facts.stopped)
            fz_throw(ctx, FZ_ERROR_ABORT, "page took too long to read");

        const fz_rect bounds = fz_bound_page(ctx, &page->super);
        list = fz_new_display_list(ctx, bounds);
        device = fz_new_list_device(ctx, list);
        fz_run_page(ctx, &page->super, device, fz_identity, cookie);
        fz_close_device(ctx, device);
        fz_drop_device(ctx, device);
        device = nullptr;
        fz_flush_warnings(ctx);
        result->gaveUp = warnings->GaveUp() != gaveUpBefore;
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
            fz_drop_device(ctx, device);
            device = nullptr;
            result->textChars = CountCharacters(text, textRoom);
        }

        if (thumbnail != nullptr && IsReadable(JudgePage(*result, false)))
            DrawThumbnail(ctx, list, bounds, thumbnailPixels, cookie, thumbnail);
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
        result->abandoned = cookie->abort != 0 || result->facts.stopped;
        result->threw = !result->abandoned;
    }
}

struct PageTally
{
    std::string states;
    std::vector<std::uint32_t> objects; // one per state
    std::uint64_t textChars = 0;
    bool anyImage = false;
    bool anyTextOrVector = false;
    int widgets = 0;
    int markedPages = 0; // pages that put any mark on the page, whatever their state
    InspectionLimit limit = InspectionLimit::None;
    PageRaster thumbnail;
};

PageTally ExaminePages(fz_context* ctx, pdf_document* doc, int pageCount, const InspectionLimits& limits,
                       WarningLog& log, MupdfWarnings& warnings)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limits.documentTimeLimit;
    PageTally tally;
    tally.states.reserve(static_cast<std::size_t>(std::clamp(pageCount, 0, limits.maxPages)));
    for (int index = 0; index < pageCount; ++index)
    {
        if (index >= limits.maxPages)
        {
            tally.limit = InspectionLimit::PageCap;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
        {
            tally.limit = InspectionLimit::TimeBudget;
            break;
        }
        warnings.SetPage(index + 1);
        const int spoilingBefore = log.spoiling;
        fz_cookie cookie{};
        PageResult page;
        const bool cutByDocumentTime = left < limits.pageTimeLimit;
        {
            const CookieTimer timer(cookie.abort, std::min(limits.pageTimeLimit, left));
            ExaminePage(ctx, doc, index, &cookie, limits.maxTextChars - tally.textChars, &warnings, &page,
                        limits.thumbnailPixels,
                        index == 0 && limits.thumbnailPixels > 0 ? &tally.thumbnail : nullptr);
        }
        fz_flush_warnings(ctx); // a repeat of this page's last warning belongs to this page
        if (page.abandoned && cutByDocumentTime)
        {
            tally.limit = InspectionLimit::TimeBudget; // the document's time, not the page, ran out
            break;
        }
        tally.states += static_cast<char>(JudgePage(page, log.spoiling != spoilingBefore));
        tally.objects.push_back(PageObjectNumber(ctx, doc, index));
        // Characters drawn with a lost or stand-in font are garbage, not text; text shown with no font
        // at all is drawn and extracted by no reader but MuPDF.
        const bool fontlessOnly = page.facts.textWithoutFont > 0 && page.facts.textWithFont == 0;
        tally.textChars += page.facts.textWithLostFont > 0 || fontlessOnly ? 0 : page.textChars;
        tally.markedPages += page.loaded && page.drawsSomething ? 1 : 0;
        tally.widgets += page.widgets;
        tally.anyImage = tally.anyImage || page.marks.images > 0;
        tally.anyTextOrVector = tally.anyTextOrVector || page.marks.text > 0 || page.marks.other > 0;
    }
    warnings.SetPage(0);
    return tally;
}

// Whether the document's interactive form names any field.
bool HasFormFields(fz_context* ctx, pdf_document* doc)
{
    bool fields = false;
    return TryMupdf(ctx,
                    [&](fz_context* inner)
                    {
                        fields = pdf_array_len(inner, pdf_dict_getp(inner, pdf_trailer(inner, doc),
                                                                    "Root/AcroForm/Fields")) > 0;
                    }) &&
           fields;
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
        doc =
            source.path != nullptr ? OpenPdfDocument(ctx, *source.path) : OpenPdfDocument(ctx, source.bytes.data(), source.bytes.size());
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
        PageTally tally = ExaminePages(ctx, doc, inspection.pages, limits, log, warnings);
        inspection.hasFormFields = tally.widgets > 0 || HasFormFields(ctx, doc);
        // MuPDF repairs a file when it opens it, or later, at the first object it cannot find.
        inspection.readerRepaired = pdf_was_repaired(ctx, doc) != 0;
        pdf_drop_document(ctx, doc);
        fz_flush_warnings(ctx);
        inspection.pageStates = std::move(tally.states);
        inspection.markedPages = tally.markedPages;
        inspection.pageObjects = std::move(tally.objects);
        for (const char state : inspection.pageStates)
        {
            inspection.cleanPages += state == static_cast<char>(PageState::Clean);
            inspection.readablePages += IsReadable(static_cast<PageState>(state));
            inspection.lostPages += state == static_cast<char>(PageState::Lost);
            inspection.damagedPages += state == static_cast<char>(PageState::Damaged) ||
                                       state == static_cast<char>(PageState::Garbled);
        }
        inspection.examinedPages = static_cast<int>(inspection.pageStates.size());
        inspection.limit = tally.limit;
        inspection.textChars = tally.textChars;
        inspection.imageOnly = tally.anyImage && !tally.anyTextOrVector && tally.textChars == 0;
        if (tally.thumbnail.rows != nullptr)
            inspection.thumbnail = std::move(tally.thumbnail);
        if (inspection.examinedPages < inspection.pages)
            log.AddNote("examined the first " + std::to_string(inspection.examinedPages) + " of " +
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

std::string_view InspectionLimitName(InspectionLimit limit)
{
    switch (limit)
    {
    case InspectionLimit::PageCap:
        return "page-cap";
    case InspectionLimit::TimeBudget:
        return "time-budget";
    case InspectionLimit::None:
        break;
    }
    return "";
}

std::string InspectionJson(const Inspection& inspection, std::optional<bool> thumbnailWritten)
{
    std::string out = "{\"pages\":" + std::to_string(inspection.pages) +
                      ",\"clean_pages\":" + std::to_string(inspection.cleanPages) +
                      ",\"readable_pages\":" + std::to_string(inspection.readablePages) +
                      ",\"lost_pages\":" + std::to_string(inspection.lostPages) +
                      ",\"damaged_pages\":" + std::to_string(inspection.damagedPages) +
                      ",\"marked_pages\":" + std::to_string(inspection.markedPages) +
                      ",\"examined_pages\":" + std::to_string(inspection.examinedPages) + ",\"page_states\":";
    // Only the letters of PageState, so that the line stays valid whatever the value holds.
    std::string states = inspection.pageStates;
    std::replace_if(
        states.begin(), states.end(),
        [](char c) { return std::string_view("crbdglu").find(c) == std::string_view::npos; }, 'u');
    AppendJsonString(out, states);
    out += ",\"page_objects\":[";
    for (std::size_t i = 0; i < inspection.pageObjects.size() && i < inspection.pageStates.size(); ++i)
        out += (i > 0 ? "," : "") + std::to_string(inspection.pageObjects[i]);
    out += "],\"limit\":";
    AppendJsonString(out, InspectionLimitName(inspection.limit));
    out += std::string(",\"text_chars\":") + std::to_string(inspection.textChars) +
           ",\"image_only\":" + (inspection.imageOnly ? "true" : "false") +
           ",\"opens_without_recovery\":" + (inspection.opensWithoutRecovery ? "true" : "false") +
           ",\"reader_repaired\":" + (inspection.readerRepaired ? "true" : "false") +
           ",\"has_form_fields\":" + (inspection.hasFormFields ? "true" : "false") +
           ",\"warnings\":" + std::to_string(inspection.warnings) + ",\"messages\":[";
    for (std::size_t i = 0; i < inspection.messages.size() && i < kMaxMessages; ++i)
    {
        if (i > 0)
            out += ',';
        AppendJsonString(out, ShortUtf8(inspection.messages[i], 4 * kMessageBytes));
    }
    out += ']';
    if (thumbnailWritten)
        out += std::string(",\"thumbnail\":") + (*thumbnailWritten ? "true" : "false");
    out += '}';
    return out;
}
