/*
 * Gathers evidence about a possibly damaged PDF without changing it, reading either a byte span or
 * a file by position. FindMarkers first scans the bytes in overlapping 1 MiB windows for object
 * headers, xref, trailer, startxref, %%EOF and long runs of zero bytes. Run then parses each
 * object's text, and that of Flate object streams, into an arena keyed by object number, and
 * judges the cross-reference tables and trailers, the page tree, every page and the file's ending.
 * The order is fixed: the judges read m_objects and m_referenced after ReadObjects fills them, and
 * JudgeEnding may undo the expectedBytes that ReadCrossReferenceTables set. Any std::logic_error
 * thrown while scanning turns the whole result into a default SourceEvidence.
 */
#include "SourceEvidence.h"

#include "PdfBytes.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include <zlib.h>

namespace
{

// ---- Reading -------------------------------------------------------------------------------------

// The bytes, from memory or from a file read by position (never mapped: a file cut while it is read
// must not end the program).
class CByteSource
{
public:
    // The span constructor leaves m_fd at -1, which is what makes Read copy from memory instead of
    // calling pread.
    explicit CByteSource(std::span<const unsigned char> bytes) : m_bytes(bytes), m_length(bytes.size()) {}
    // The descriptor is borrowed, not owned (GatherSourceEvidence closes it after the scan). The
    // length is fixed here from fstat, so a file that shrinks later only makes Read return fewer
    // bytes.
    explicit CByteSource(int fd, std::uint64_t length) : m_fd(fd), m_length(length) {}

    std::uint64_t Length() const { return m_length; }

    // Fewer bytes only at the end of the file, or on a read error.
    std::size_t Read(std::uint64_t position, char* into, std::size_t count) const
    {
        // A position at or past the length reads nothing, and the count is clamped to what
        // remains. For example, length 100, position 90 and count 20 read 10 bytes.
        if (position >= m_length)
            return 0;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_length - position));
        if (m_fd < 0)
        {
            std::memcpy(into, m_bytes.data() + position, count);
            return count;
        }
        std::size_t done = 0;
        while (done < count)
        {
            // pread may return less than asked, so the loop continues from where it stopped. A
            // return of 0 (the file is now shorter than recorded) or -1 ends the loop, and the
            // caller gets the bytes read so far.
            const ssize_t got = ::pread(m_fd, into + done, count - done, static_cast<off_t>(position + done));
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    // The string is sized for the full count and then trimmed to what Read delivered, so near the
    // file's end the caller sees a shorter string rather than trailing zero bytes.
    std::string ReadText(std::uint64_t position, std::size_t count) const
    {
        std::string text(count, '\0');
        text.resize(Read(position, text.data(), count));
        return text;
    }

private:
    std::span<const unsigned char> m_bytes;
    int m_fd = -1;
    std::uint64_t m_length = 0;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsDelimiterOrSpace(char c)
{
    // The cast keeps bytes above 0x7F from turning into negative values before the classifier sees
    // them.
    return IsPdfSpaceOrDelimiter(static_cast<unsigned char>(c));
}

// ---- Values --------------------------------------------------------------------------------------

// One PDF value as read from an object's text; names and strings point into that text.
struct Value
{
    // Keyword catches every token the reader does not otherwise recognise, including an empty one
    // when a lone delimiter such as ')' or ']' sits where a value should start.
    enum class Kind : std::uint8_t
    {
        Null,
        Number,
        Name,
        String,
        Ref,
        Array,
        Dict,
        Keyword,
    };
    Kind kind = Kind::Null;
    double number = 0;
    std::string_view text; // a name without its slash, or a keyword
    std::uint32_t ref = 0;
    // For a Dict, keys and items run in parallel; for an Array, only items is used.
    std::vector<std::string_view> keys; // a dictionary's keys, each beside items[i]
    std::vector<Value> items;

    bool IsName(std::string_view name) const { return kind == Kind::Name && text == name; }
    // The pointer returned points into items, so it is only valid while this Value lives;
    // JudgePages relies on this when it copies the Parent number before resetting its holder.
    const Value* Get(std::string_view key) const
    {
        if (kind != Kind::Dict)
            return nullptr;
        for (std::size_t i = keys.size(); i-- > 0;) // the last of repeated keys, as readers take it
            if (keys[i] == key)
                return &items[i];
        return nullptr;
    }
};

// Reads values from text; depth and the number of values are bounded so that a hostile object costs
// little. What it cannot read becomes a keyword or null, never an error.
class CValueReader
{
public:
    // The reader keeps only a view, so the text must outlive every Value it returns, since names
    // and keywords point into it.
    explicit CValueReader(std::string_view text) : m_text(text) {}

    // Callers use this as the byte offset just past the last value read, for example to find
    // "stream" after an object's dictionary.
    std::size_t Position() const { return std::min(m_at, m_text.size()); }

    Value Read(int depth = 0)
    {
        Value value;
        SkipSpace();
        // m_values counts every value over the reader's whole life, not per call. Once it passes
        // kMaxValues, each Read returns Null without moving, and the callers' loops stop on that
        // Null.
        if (m_at >= m_text.size() || ++m_values > kMaxValues)
            return value;
        const char c = m_text[m_at];
        if (c == '/')
        {
            // A name runs from after the slash to the next delimiter or space, so "/Type/Page"
            // reads as Type and leaves the reader at the second slash.
            const std::size_t start = ++m_at;
            while (m_at < m_text.size() && !IsDelimiterOrSpace(m_text[m_at]))
                ++m_at;
            value.kind = Value::Kind::Name;
            value.text = m_text.substr(start, m_at - start);
        }
        else if (c == '<' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '<')
        {
            m_at += 2;
            value.kind = Value::Kind::Dict;
            while (true)
            {
                SkipSpace();
                // At the depth limit the dictionary is returned with what it has so far, and the
                // rest of its text is left unread.
                if (m_at >= m_text.size() || depth >= kMaxDepth)
                    break;
                if (m_text.compare(m_at, 2, ">>") == 0)
                {
                    m_at += 2;
                    break;
                }
                // Keys are read as full values, so a stray number or string in key position is
                // consumed and skipped by the continue below.
                Value key = Read(depth + 1);
                if (key.kind != Value::Kind::Name)
                {
                    if (key.kind == Value::Kind::Null && m_at >= m_text.size())
                        break;
                    // An empty keyword means Read stopped on a delimiter it cannot start a value
                    // with. Stepping over that byte is what lets the loop move on instead of
                    // reading the same byte again.
                    if (key.kind == Value::Kind::Keyword && key.text.empty())
                        ++m_at; // a stray byte: step over it
                    continue;
                }
                value.keys.push_back(key.text);
                // The value after a key is read even when it is the closing ">>", which then reads
                // as an empty keyword. For example, "<</A>>" stores key A with that keyword as its
                // item.
                value.items.push_back(Read(depth + 1));
            }
        }
        else if (c == '[')
        {
            ++m_at;
            value.kind = Value::Kind::Array;
            while (true)
            {
                SkipSpace();
                if (m_at >= m_text.size() || depth >= kMaxDepth)
                    break;
                if (m_text[m_at] == ']')
                {
                    ++m_at;
                    break;
                }
                const std::size_t before = m_at;
                value.items.push_back(Read(depth + 1));
                // When Read consumed nothing (a stray delimiter), one byte is skipped so the array
                // loop always advances.
                if (m_at == before)
                    ++m_at;
            }
        }
        else if (c == '(')
            ReadLiteralString(value);
        else if (c == '<')
        {
            // A hex string is skipped up to its closing '>' and its bytes are not kept. An
            // unclosed one swallows the rest of the text.
            const std::size_t end = m_text.find('>', m_at);
            m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            value.kind = Value::Kind::String;
        }
        else if (IsDigit(c) || c == '-' || c == '+' || c == '.')
        {
            // A number is a sign, dot or digit followed by digits and dots only, so "-.5" and "12"
            // are both one token. Its value comes from ReadDecimal on that token.
            const std::size_t start = m_at++;
            while (m_at < m_text.size() && (IsDigit(m_text[m_at]) || m_text[m_at] == '.'))
                ++m_at;
            value.kind = Value::Kind::Number;
            value.number = static_cast<double>(ReadDecimal(m_text.substr(start, m_at - start)));
            // A number followed by "G R" is a reference.
            if (IsDigit(c) && depth < kMaxDepth)
            {
                const std::size_t save = m_at;
                SkipSpace();
                const std::size_t generation = m_at;
                while (m_at < m_text.size() && IsDigit(m_text[m_at]))
                    ++m_at;
                if (m_at > generation && m_at - generation <= 5)
                {
                    SkipSpace();
                    if (m_at < m_text.size() && m_text[m_at] == 'R' &&
                        (m_at + 1 >= m_text.size() || IsDelimiterOrSpace(m_text[m_at + 1])) &&
                        IsObjectNumber(static_cast<std::int64_t>(value.number)))
                    {
                        ++m_at;
                        value.kind = Value::Kind::Ref;
                        value.ref = static_cast<std::uint32_t>(value.number);
                        return value;
                    }
                }
                // When no reference follows, the lookahead is undone, so "[3 4]" reads as two
                // numbers and "12 0 obj" leaves the reader just after 12.
                m_at = save;
            }
        }
        else
        {
            // Anything else up to the next delimiter, such as true, stream, endobj or an xref
            // entry's n or f, becomes a keyword; only "null" becomes Null.
            const std::size_t start = m_at;
            while (m_at < m_text.size() && !IsDelimiterOrSpace(m_text[m_at]))
                ++m_at;
            value.kind = Value::Kind::Keyword;
            value.text = m_text.substr(start, m_at - start);
            if (value.text == "null")
                value.kind = Value::Kind::Null;
        }
        return value;
    }

    // A % starts a comment that runs to the end of the line, so comments are skipped like
    // whitespace between values.
    void SkipSpace()
    {
        while (m_at < m_text.size())
        {
            const char c = m_text[m_at];
            if (IsPdfSpace(c))
                ++m_at;
            else if (c == '%')
                while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '\r')
                    ++m_at;
            else
                break;
        }
    }

private:
    static constexpr int kMaxDepth = 32;
    static constexpr std::size_t kMaxValues = 200000;

    // The reader starts on '(', so nesting becomes 1 at once, and the string ends at the ')' that
    // brings it back to 0. A backslash skips the next byte, so "\)" does not close the string. An
    // unbalanced string runs to the end of the text, and its contents are not kept.
    void ReadLiteralString(Value& value)
    {
        int nesting = 0;
        for (; m_at < m_text.size(); ++m_at)
        {
            const char c = m_text[m_at];
            if (c == '\\' && m_at + 1 < m_text.size())
                ++m_at;
            else if (c == '(')
                ++nesting;
            else if (c == ')' && --nesting == 0)
            {
                ++m_at;
                break;
            }
        }
        value.kind = Value::Kind::String;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_values = 0;
};

// Marks every object number named by a reference anywhere in the value. Numbers outside the vector
// are ignored. This feeds the orphan count in Run.
void CollectRefs(const Value& value, std::vector<bool>& referenced, int depth = 0)
{
    if (value.kind == Value::Kind::Ref)
    {
        if (value.ref < referenced.size())
            referenced[value.ref] = true;
        return;
    }
    if (depth > 40)
        return;
    for (const Value& item : value.items)
        CollectRefs(item, referenced, depth + 1);
}

// ---- The scan ------------------------------------------------------------------------------------

struct Header
{
    std::uint64_t start = 0;    // the object number's first byte
    std::uint64_t afterObj = 0; // the byte after "obj"
    std::uint32_t number = 0;
};

// All positions are absolute in the file. Each vector is filled in ascending order because windows
// advance and each match is taken only in its window's fresh part, and the binary searches in
// ReadObject and HeaderStartingAt depend on that order.
struct Markers
{
    std::vector<Header> headers;
    std::vector<std::uint64_t> xref; // "xref" at the start of a line
    std::vector<std::uint64_t> trailer;
    std::optional<std::uint64_t> lastStartXref;
    std::optional<std::uint64_t> lastEof;
    std::optional<std::uint64_t> header; // "%PDF-"
    // Runs of zero bytes at least kZeroRun long: a block overwritten with zeros, unless it lies in the
    // data of a stream that may hold such runs (pixels, say).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> zeroRuns; // start, length
};

// Runs shorter than this are ignored; a zero run of 511 bytes never reaches zeroRuns.
constexpr std::uint64_t kZeroRun = 512;
// Caps how many zero runs are stored; further runs are dropped, not merged.
constexpr std::size_t kMaxZeroRuns = 10000;

// "N G obj" ending at `obj` (the position of "obj") in `window`, which starts at `base`.
std::optional<Header> HeaderBefore(std::string_view window, std::size_t obj, std::uint64_t base)
{
    // "obj" must follow whitespace and be followed by a delimiter, whitespace or the end of the
    // window, so "endobj" (a 'd' before it) and "objects" are both rejected.
    if (obj == 0 || !IsPdfSpace(window[obj - 1]))
        return std::nullopt;
    if (obj + 3 < window.size() && !IsDelimiterOrSpace(window[obj + 3]))
        return std::nullopt;
    // The reader walks backwards through up to 8 spaces, up to 6 generation digits, one required
    // space, up to 8 more spaces and up to 8 object-number digits. Tracing "12 0 obj" at byte 0 of
    // the file: obj is at 5, the generation "0" is at 3, the number is "12" at 0, and the result
    // is start 0 and afterObj 8.
    std::size_t at = obj;
    while (at > 0 && IsPdfSpace(window[at - 1]) && obj - at < 8)
        --at;
    const std::size_t generationEnd = at;
    while (at > 0 && IsDigit(window[at - 1]) && generationEnd - at < 6)
        --at;
    if (at == generationEnd || at == 0 || !IsPdfSpace(window[at - 1]))
        return std::nullopt;
    const std::size_t numberEnd = at - 1;
    at = numberEnd;
    while (at > 0 && IsPdfSpace(window[at - 1]) && numberEnd - at < 8)
        --at;
    const std::size_t digitsEnd = at;
    while (at > 0 && IsDigit(window[at - 1]) && digitsEnd - at < 8)
        --at;
    if (at == digitsEnd)
        return std::nullopt;
    // The number starts the file or follows a space or delimiter (a missing header line leaves the
    // first object at byte 0).
    if (at > 0 && !IsDelimiterOrSpace(window[at - 1]))
        return std::nullopt;
    if (at == 0 && base != 0)
        return std::nullopt; // the window's start cut the number: the previous window saw it
    const std::int64_t number = ReadDecimal(window.substr(at, digitsEnd - at));
    // Object 0 is never a real header, so "0 0 obj" is rejected, as is any number IsObjectNumber
    // refuses.
    if (!IsObjectNumber(number) || number == 0)
        return std::nullopt;
    return Header{base + at, base + obj + 3, static_cast<std::uint32_t>(number)};
}

// A line start also counts after a space or tab, so an indented "xref" is still a table keyword.
// At byte 0 it counts only for the first window.
bool AtLineStart(std::string_view window, std::size_t at, std::uint64_t base)
{
    return (at == 0 && base == 0) || (at > 0 && (window[at - 1] == '\n' || window[at - 1] == '\r' ||
                                                 window[at - 1] == ' ' || window[at - 1] == '\t'));
}

Markers FindMarkers(const CByteSource& source, std::stop_token stop)
{
    // Consecutive windows overlap. Each read takes 32 bytes before the window and 16 after it, but
    // only matches that start inside [fresh, fresh + kWindow) are kept, so each keyword is counted
    // once. For example, the second window has start 1048576, base 1048544 and fresh 32.
    constexpr std::size_t kWindow = 1 << 20;
    constexpr std::size_t kBack = 32;  // bytes before a window's start, to read "N G" before "obj"
    constexpr std::size_t kAhead = 16; // bytes after its end, to see what follows a keyword
    Markers markers;
    std::optional<std::uint64_t> zeroRunStart; // a run of zeros that may go on in the next window
    std::string buffer(kBack + kWindow + kAhead, '\0');
    // The header is looked for only in the first 1024 bytes; its offset is the number of bytes of
    // junk before it, which ReadCrossReferenceTables uses to shift table offsets.
    const std::string head = source.ReadText(0, 1024);
    if (const std::size_t at = head.find("%PDF-"); at != std::string::npos)
        markers.header = at;
    for (std::uint64_t start = 0; start < source.Length(); start += kWindow)
    {
        // A stop request ends the scan with the markers found so far; the later passes then work
        // on that partial list.
        if (stop.stop_requested())
            break;
        const std::uint64_t base = start > kBack ? start - kBack : 0;
        const std::size_t fresh = static_cast<std::size_t>(start - base); // examined from here
        const std::size_t got = source.Read(base, buffer.data(), fresh + kWindow + kAhead);
        const std::string_view window(buffer.data(), got);
        const std::size_t examineEnd = std::min(got, fresh + kWindow);
        // Runs of zeros; one that reaches the window's end may go on in the next.
        const auto closeRun = [&](std::uint64_t runEnd)
        {
            // A run is recorded only when it is long enough and the cap is not reached, but it is
            // reset either way, so a run never carries past a non-zero byte.
            if (zeroRunStart && runEnd - *zeroRunStart >= kZeroRun && markers.zeroRuns.size() < kMaxZeroRuns)
                markers.zeroRuns.emplace_back(*zeroRunStart, runEnd - *zeroRunStart);
            zeroRunStart.reset();
        };
        for (std::size_t at = fresh; at < examineEnd;)
        {
            // memchr jumps to the next zero byte. Any bytes skipped before it close a run left
            // open from the previous window, and then the run is extended through every following
            // zero.
            const void* zero = std::memchr(window.data() + at, 0, examineEnd - at);
            const std::size_t first =
                zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - window.data()) : examineEnd;
            if (first != at)
                closeRun(base + at);
            if (zero == nullptr)
                break;
            if (!zeroRunStart)
                zeroRunStart = base + first;
            std::size_t end = first;
            while (end < examineEnd && window[end] == '\0')
                ++end;
            // A run that reaches examineEnd stays open for the next window. For example, 300 zeros
            // ending one window and 300 starting the next are recorded as a single run of 600.
            if (end < examineEnd)
                closeRun(base + end);
            at = end;
        }
        // In the last window, a run still open ends at the file's length.
        if (start + kWindow >= source.Length())
            closeRun(source.Length());
        const auto each = [&](std::string_view word, auto&& take)
        {
            // Matches at or past examineEnd are left for the next window's fresh region. The
            // kAhead bytes let a match near the end still see the bytes that follow it.
            for (std::size_t at = window.find(word, fresh); at != std::string_view::npos && at < examineEnd;
                 at = window.find(word, at + 1))
                take(at);
        };
        each("obj",
             [&](std::size_t at)
             {
                 if (auto header = HeaderBefore(window, at, base))
                     markers.headers.push_back(*header);
             });
        each("xref",
             [&](std::size_t at)
             {
                 // "xref" at a line start followed by whitespace is a table. Otherwise, when it
                 // ends the word "startxref" (whose x follows a t, so it never counts as a line
                 // start), the startxref position is recorded, and the last one in the file wins
                 // because positions ascend.
                 if (AtLineStart(window, at, base) && at + 4 < window.size() && IsPdfSpace(window[at + 4]))
                     markers.xref.push_back(base + at);
                 else if (at >= 5 && window.compare(at - 5, 9, "startxref") == 0)
                     markers.lastStartXref = base + at - 5;
             });
        // trailer and %%EOF are taken wherever they appear, with no check of the line start or of
        // what follows.
        each("trailer", [&](std::size_t at) { markers.trailer.push_back(base + at); });
        each("%%EOF", [&](std::size_t at) { markers.lastEof = base + at; });
    }
    // Lists bounded by the file's size; keep the trailers few (only the last ones matter).
    if (markers.trailer.size() > 64)
        markers.trailer.erase(markers.trailer.begin(), markers.trailer.end() - 64);
    return markers;
}

// One object definition: where its text is kept, and what the scan learnt of it.
struct Definition
{
    std::uint64_t position = 0;  // its header's (for a compressed object: its object stream's)
    std::uint32_t textStart = 0; // into the arena
    std::uint32_t textLength = 0;
    bool stream = false;
    bool whole = true;        // ends with endobj (a stream: with endstream)
    bool contentLike = false; // a stream whose dictionary says no more than its length and filter
    std::uint64_t streamBytes = 0;
};

// Runs one scan over a borrowed source. Run moves the evidence out, so each instance serves a
// single Run.
class CEvidenceScan
{
public:
    CEvidenceScan(const CByteSource& source, std::stop_token stop) : m_source(source), m_stop(stop) {}

    SourceEvidence Run();

private:
    void ReadObjects();
    void ReadObject(std::size_t index);
    void OpenObjectStream(const Definition& definition, const Value& dict,
                          std::uint64_t dataStart, std::uint64_t dataLength);
    void Define(std::uint32_t number, Definition definition);
    void Classify(std::uint32_t number, const Value& value);
    void ReadCrossReferenceTables();
    void JudgeEnding();
    void JudgePages();
    void JudgePageTree();

    // Parse re-reads the kept text of the newest definition. An unknown number gives nullopt, and
    // a definition whose text did not fit in the arena parses as Null.
    std::optional<Value> Parse(std::uint32_t number) const;
    std::string_view Text(const Definition& definition) const
    {
        return std::string_view(m_arena).substr(definition.textStart, definition.textLength);
    }
    const Definition* Find(std::uint32_t number) const
    {
        const auto found = m_objects.find(number);
        return found != m_objects.end() ? &found->second : nullptr;
    }
    // A value, with a reference followed once; null when it names an object the file lacks.
    std::optional<Value> Resolve(const Value* value);
    // The binary search requires the headers to be sorted by start, which FindMarkers guarantees.
    const Header* HeaderStartingAt(std::uint64_t position) const;
    void Missing(std::uint32_t number) { m_missing.insert(number); }
    void JudgeResources(const Value& resources, PageEvidence& page);
    void JudgeAnnotations(const Value& page, PageEvidence& evidence);
    int FontProgramsMissing(const Value& font, int depth);

    const CByteSource& m_source;
    std::stop_token m_stop;
    Markers m_markers;
    // Values from Parse point into this string, so it must not grow while they are in use. All
    // appends happen in ReadObject and OpenObjectStream, before any judge parses.
    std::string m_arena; // the kept text of every definition
    std::unordered_map<std::uint32_t, Definition> m_objects;
    // Indexed directly by object number, with one slot for every number up to kMaxObjectNumber.
    std::vector<bool> m_referenced = std::vector<bool>(static_cast<std::size_t>(kMaxObjectNumber) + 1);
    std::set<std::uint32_t> m_missing;
    std::vector<std::uint64_t> m_xrefStreams; // positions of cross-reference stream objects
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_rawStreamData; // data that may hold zero runs
    std::vector<std::uint32_t> m_pageNumbers; // numbers defined as a page somewhere
    std::vector<std::uint32_t> m_nodeNumbers; // ...as a page-tree node
    std::vector<std::uint32_t> m_catalogs;    // ...as a catalog, in file order
    std::optional<std::uint32_t> m_trailerRoot;
    std::optional<std::uint64_t> m_wholeTrailer; // the last trailer whose dictionary ends in the file
    std::map<std::uint32_t, std::pair<int, int>> m_resourceVerdicts; // resources object -> missing, fonts
    std::map<std::uint32_t, int> m_fontProgramLost;                  // font object -> 1 when lost
    // Counts inflated bytes across all object streams together. Once it reaches kInflateBudget,
    // later object streams are marked unread rather than inflated.
    std::uint64_t m_inflated = 0;
    SourceEvidence m_evidence;
    std::optional<std::uint64_t> m_linearizedLength;
    int m_linearizedPages = 0;
};

// Keeps arena offsets and lengths within the uint32 fields of Definition. Text beyond this budget
// is dropped, not truncated.
constexpr std::size_t kArenaBudget = 256u * 1024 * 1024;

// The definition at the greater file position wins; on equal positions, the later call replaces
// the earlier one. For example, object 5 at 100 and again at 9000 keeps the one at 9000. A
// compressed object takes its stream's position, so it competes with direct definitions by where
// that stream sits.
void CEvidenceScan::Define(std::uint32_t number, Definition definition)
{
    const auto [it, added] = m_objects.try_emplace(number, definition);
    if (!added && it->second.position <= definition.position)
        it->second = definition; // the newest definition wins, as in an incremental update
}

// Numbers are recorded for every definition, older ones included, so the lists may hold duplicates
// and stale entries. The judges sort them, remove duplicates and check the type again against the
// newest definition.
void CEvidenceScan::Classify(std::uint32_t number, const Value& value)
{
    const Value* type = value.Get("Type");
    if (type == nullptr || type->kind != Value::Kind::Name)
        return;
    if (type->text == "Page")
        m_pageNumbers.push_back(number);
    else if (type->text == "Pages")
        m_nodeNumbers.push_back(number);
    else if (type->text == "Catalog")
        m_catalogs.push_back(number);
}

std::optional<Value> CEvidenceScan::Parse(std::uint32_t number) const
{
    const Definition* definition = Find(number);
    if (definition == nullptr)
        return std::nullopt;
    CValueReader reader(Text(*definition));
    return reader.Read();
}

void CEvidenceScan::ReadObjects()
{
    for (std::size_t i = 0; i < m_markers.headers.size(); ++i)
    {
        // The stop request is polled once every 4096 headers to keep the check cheap.
        if (i % 4096 == 0 && m_stop.stop_requested())
            return;
        ReadObject(i);
    }
}

void CEvidenceScan::ReadObject(std::size_t index)
{
    const Header& header = m_markers.headers[index];
    // The object's text runs to the next header, or to the cross-reference section after it.
    std::uint64_t end =
        index + 1 < m_markers.headers.size() ? m_markers.headers[index + 1].start : m_source.Length();
    for (const std::vector<std::uint64_t>* keywords : {&m_markers.xref, &m_markers.trailer})
    {
        const auto next = std::upper_bound(keywords->begin(), keywords->end(), header.afterObj);
        if (next != keywords->end())
            end = std::min(end, *next);
    }
    if (m_markers.lastStartXref && *m_markers.lastStartXref > header.afterObj)
        end = std::min(end, *m_markers.lastStartXref);
    // Only up to kMaxObjectText bytes of the object are read; length is still the full span, and
    // the stream branch compares the two to tell when text was cut.
    const std::uint64_t length = end - header.afterObj;
    const std::string text = m_source.ReadText(
        header.afterObj, static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxObjectText)));

    CValueReader reader(text);
    const Value value = reader.Read();
    CollectRefs(value, m_referenced);
    Classify(header.number, value);
    reader.SkipSpace();
    // afterValue sits past the value and any whitespace or comments, which is where "stream" must
    // begin for the object to be a stream.
    const std::size_t afterValue = reader.Position();

    Definition definition;
    definition.position = header.start;
    const bool stream = text.compare(afterValue, 6, "stream") == 0;
    // Only the value's text is kept in the arena, never stream data, so the arena holds
    // dictionaries and direct values.
    std::string_view kept(text.data(), afterValue);
    if (stream)
    {
        definition.stream = true;
        // Data begins after "stream" plus an optional CR and then an optional LF. For example,
        // "stream\r\n" moves the start 8 bytes past the keyword's first byte.
        std::uint64_t dataStart = header.afterObj + afterValue + 6;
        if (afterValue + 6 < text.size() && text[afterValue + 6] == '\r')
            ++dataStart;
        if (dataStart - header.afterObj < text.size() && text[dataStart - header.afterObj] == '\n')
            ++dataStart;
        // The data ends at the last "endstream" of the object's text; the tail is read when the object
        // is longer than what was read of it.
        std::uint64_t tailStart = header.afterObj;
        std::string tail = text;
        // When the read was capped, the endstream search reads the last (up to) 4096 bytes before
        // end instead of the truncated text.
        if (length > text.size())
        {
            constexpr std::size_t kTail = 4096;
            tailStart = end - std::min<std::uint64_t>(kTail, length);
            tail = m_source.ReadText(tailStart, static_cast<std::size_t>(end - tailStart));
        }
        // The object is whole only when its last "endstream" lies at or after the data's start and
        // "endobj" follows it. Without endstream, the data is taken to run to the object's end.
        const std::size_t endStream = tail.rfind("endstream");
        definition.whole = endStream != std::string::npos && tailStart + endStream >= dataStart &&
                           tail.find("endobj", endStream) != std::string::npos;
        const std::uint64_t dataEnd = endStream != std::string::npos && tailStart + endStream >= dataStart
                                          ? tailStart + endStream
                                          : end;
        definition.streamBytes = dataEnd - dataStart;
        // General-purpose compression and text encodings never hold long runs of zeros; data stored as
        // it is (pixels, a font program) and image codecs (fax, JBIG2, JPEG) may.
        const Value* streamFilter = value.Get("Filter");
        // For a filter array, only the first filter decides whether the data can hold zero runs.
        if (streamFilter != nullptr && streamFilter->kind == Value::Kind::Array && !streamFilter->items.empty())
            streamFilter = &streamFilter->items[0];
        const bool zerolessFilter = streamFilter != nullptr &&
                                    (streamFilter->IsName("FlateDecode") || streamFilter->IsName("LZWDecode") ||
                                     streamFilter->IsName("ASCIIHexDecode") || streamFilter->IsName("ASCII85Decode"));
        // Data that may legitimately hold zeros is recorded, so Run can exclude zero runs lying
        // wholly inside it.
        if (!zerolessFilter)
            m_rawStreamData.emplace_back(dataStart, dataEnd);
        // all_of is true for an empty dictionary too, so a stream with no keys at all counts as
        // content-like.
        definition.contentLike = std::all_of(
            value.keys.begin(), value.keys.end(),
            [](std::string_view key) { return key == "Length" || key == "Filter" || key == "DecodeParms"; });
        const Value* type = value.Get("Type");
        if (type != nullptr && type->IsName("ObjStm"))
            OpenObjectStream(definition, value, dataStart, definition.streamBytes);
        else if (type != nullptr && type->IsName("XRef"))
            m_xrefStreams.push_back(header.start);
    }
    else
    {
        definition.whole = text.find("endobj") != std::string::npos; // an empty object is its endobj alone
        // A linearization dictionary counts only if its header starts in the first 2048 bytes. L
        // and N are clamped so that negative or absurd numbers cannot wrap when cast.
        if (const Value* linearized = value.Get("Linearized"); linearized != nullptr && header.start < 2048)
        {
            if (const Value* total = value.Get("L"); total != nullptr && total->kind == Value::Kind::Number)
                m_linearizedLength = static_cast<std::uint64_t>(std::max(0.0, total->number));
            if (const Value* pages = value.Get("N"); pages != nullptr && pages->kind == Value::Kind::Number)
                m_linearizedPages = static_cast<int>(std::clamp(pages->number, 0.0, 1e8));
        }
    }
    // When the arena would pass its budget, the definition is still recorded but keeps textLength
    // 0, so the object is known to exist while Parse reads it as Null.
    if (m_arena.size() + kept.size() <= kArenaBudget)
    {
        definition.textStart = static_cast<std::uint32_t>(m_arena.size());
        definition.textLength = static_cast<std::uint32_t>(kept.size());
        m_arena.append(kept);
    }
    Define(header.number, definition);
}

void CEvidenceScan::OpenObjectStream(const Definition& definition, const Value& dict,
                                     std::uint64_t dataStart, std::uint64_t dataLength)
{
    // A one-element filter array is unwrapped. Longer chains, any DecodeParms, a non-Flate filter
    // or a missing N or First all leave the stream unread, and Run then drops every missing-object
    // verdict.
    const Value* filter = dict.Get("Filter");
    if (filter != nullptr && filter->kind == Value::Kind::Array && filter->items.size() == 1)
        filter = &filter->items[0];
    const Value* count = dict.Get("N");
    const Value* first = dict.Get("First");
    const bool flate = filter == nullptr || filter->IsName("FlateDecode");
    if (!flate || dict.Get("DecodeParms") != nullptr || count == nullptr || first == nullptr ||
        count->kind != Value::Kind::Number || first->kind != Value::Kind::Number ||
        m_inflated >= kInflateBudget)
    {
        m_evidence.objectStreamsUnread = true;
        return;
    }
    constexpr std::uint64_t kMaxStreamData = 64ull * 1024 * 1024;
    // At most 64 MiB of the stream's data is read, whatever its recorded length.
    const std::string data =
        m_source.ReadText(dataStart, static_cast<std::size_t>(std::min(dataLength, kMaxStreamData)));
    std::string inflated;
    if (filter == nullptr)
        inflated = data;
    else
    {
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        char out[64 * 1024];
        int status = Z_OK;
        // Inflation runs in 64 KiB chunks until the stream ends, zlib reports an error, a call
        // produces nothing or the shared budget is spent. Whatever was produced before that is
        // kept and used.
        while (status == Z_OK && m_inflated < kInflateBudget)
        {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            status = inflate(&z, Z_NO_FLUSH);
            const std::size_t produced = sizeof out - z.avail_out;
            inflated.append(out, produced);
            m_inflated += produced;
            if (produced == 0 && status == Z_OK)
                break;
        }
        inflateEnd(&z);
        // Data that inflates to nothing is treated as unreadable, which marks object streams
        // unread; empty data is not.
        if (inflated.empty() && !data.empty())
        {
            // Encrypted data, or not Flate at all: what the stream holds is not known.
            m_evidence.objectStreamsUnread = true;
            return;
        }
    }
    // N is clamped to at most a million pairs, and First is the offset where object texts begin in
    // the inflated data.
    const auto objects = static_cast<std::size_t>(std::clamp(count->number, 0.0, 1e6));
    const auto firstOffset = static_cast<std::size_t>(std::clamp(first->number, 0.0, 1e12));
    // A First past the inflated data defines no object; the stream is not marked unread in this
    // case.
    if (firstOffset > inflated.size())
        return;
    // The number and offset pairs are read only from the region before First, so a bad N cannot
    // make the reader walk into the object texts.
    CValueReader pairs(std::string_view(inflated).substr(0, firstOffset));
    std::vector<std::pair<std::uint32_t, std::size_t>> entries;
    for (std::size_t i = 0; i < objects; ++i)
    {
        const Value number = pairs.Read();
        const Value offset = pairs.Read();
        // Reading stops at the first pair that is not two numbers, has a number IsObjectNumber
        // refuses, is zero or negative, or has a negative offset. The pairs before it are kept.
        if (number.kind != Value::Kind::Number || offset.kind != Value::Kind::Number ||
            !IsObjectNumber(static_cast<std::int64_t>(number.number)) || number.number <= 0 ||
            offset.number < 0)
            break;
        entries.emplace_back(static_cast<std::uint32_t>(number.number),
                             static_cast<std::size_t>(offset.number));
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // Each object runs from its offset to the next entry's offset, both counted from First.
        // For example, First 20 with offsets 0 and 35 gives the first object bytes 20 to 55. An
        // out-of-order offset gives stop <= start and is skipped.
        const std::size_t start = firstOffset + entries[i].second;
        const std::size_t stop =
            i + 1 < entries.size() ? firstOffset + entries[i + 1].second : inflated.size();
        if (start >= inflated.size() || stop <= start)
            continue; // cut off with the stream's data: the object is not there
        std::string_view text =
            std::string_view(inflated).substr(start, std::min(stop - start, kMaxObjectText));
        CValueReader reader(text);
        const Value value = reader.Read();
        CollectRefs(value, m_referenced);
        Classify(entries[i].first, value);
        // A compressed definition keeps the defaults: not a stream, whole, not content-like, and
        // zero stream bytes.
        Definition compressed;
        compressed.position = definition.position;
        if (m_arena.size() + text.size() <= kArenaBudget)
        {
            compressed.textStart = static_cast<std::uint32_t>(m_arena.size());
            compressed.textLength = static_cast<std::uint32_t>(text.size());
            m_arena.append(text);
        }
        Define(entries[i].first, compressed);
    }
}

// Resolve copies a direct value or parses the referenced object; a reference to an unknown number
// is also recorded as missing. A parsed result points into the arena.
std::optional<Value> CEvidenceScan::Resolve(const Value* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->kind != Value::Kind::Ref)
        return *value;
    if (Find(value->ref) == nullptr)
    {
        Missing(value->ref);
        return std::nullopt;
    }
    return Parse(value->ref);
}

// The object header that starts exactly at `position`, if any.
const Header* CEvidenceScan::HeaderStartingAt(std::uint64_t position) const
{
    const auto header = std::lower_bound(m_markers.headers.begin(), m_markers.headers.end(), position,
                                         [](const Header& h, std::uint64_t p) { return h.start < p; });
    return header != m_markers.headers.end() && header->start == position ? &*header : nullptr;
}

void CEvidenceScan::ReadCrossReferenceTables()
{
    // The pass has three jobs: it checks the newest table's offsets against the headers, gathers
    // trailer facts, and sets expectedBytes to one past the greatest offset that points beyond the
    // file.
    const std::uint64_t length = m_source.Length();
    std::uint64_t expected = 0;
    const auto pastEnd = [&](std::uint64_t offset)
    {
        // For example, an offset of 5000 in a 4000-byte file raises expected to 5001.
        if (offset >= length)
            expected = std::max(expected, offset + 1);
    };
    for (std::size_t t = 0; t < m_markers.xref.size(); ++t)
    {
        if (m_stop.stop_requested())
            return;
        // A table is read from after "xref" up to the next trailer, capped at 64 MiB.
        const std::uint64_t start = m_markers.xref[t] + 4;
        const auto nextTrailer = std::upper_bound(m_markers.trailer.begin(), m_markers.trailer.end(), start);
        std::uint64_t end = nextTrailer != m_markers.trailer.end() ? *nextTrailer : length;
        constexpr std::uint64_t kMaxTable = 64ull * 1024 * 1024;
        end = std::min(end, start + kMaxTable);
        const std::string table = m_source.ReadText(start, static_cast<std::size_t>(end - start));
        // Only the last table in file order is checked against headers; older tables only feed the
        // past-the-end test.
        const bool newest = t + 1 == m_markers.xref.size();
        CValueReader reader(table);
        while (true)
        {
            // Each subsection starts with a first number and a count, then count entries of
            // offset, generation and n or f. The loop ends at the first pair that does not fit
            // this.
            const Value first = reader.Read();
            const Value count = reader.Read();
            // A count larger than the table's byte length cannot be real and ends the table.
            if (first.kind != Value::Kind::Number || count.kind != Value::Kind::Number || first.number < 0 ||
                count.number < 0 || count.number > static_cast<double>(table.size()))
                break;
            const auto entries = static_cast<std::uint64_t>(count.number);
            bool broken = false;
            for (std::uint64_t i = 0; i < entries && !broken; ++i)
            {
                const Value offset = reader.Read();
                const Value generation = reader.Read();
                const Value kind = reader.Read();
                if (offset.kind != Value::Kind::Number || generation.kind != Value::Kind::Number ||
                    kind.kind != Value::Kind::Keyword)
                {
                    broken = true;
                    break;
                }
                // Free entries carry no offset to check.
                if (kind.text != "n")
                    continue;
                const auto at = static_cast<std::uint64_t>(std::max(0.0, offset.number));
                pastEnd(at);
                if (!newest)
                    continue;
                const auto number = static_cast<std::uint64_t>(first.number) + i;
                // Readers take offsets from the header's start when junk precedes it.
                const std::uint64_t shift = m_markers.header.value_or(0);
                const auto pointsAtIt = [&](std::uint64_t position)
                {
                    const Header* header = HeaderStartingAt(position);
                    return header != nullptr && header->number == number;
                };
                // An entry within the file is wrong when no header of its number starts either at
                // its offset or at the offset shifted by the junk before %PDF-. For example, with
                // 10 bytes of junk, entry 5 for an object at byte 15 matches at 5 + 10.
                if (at < length && !pointsAtIt(at) && !pointsAtIt(at + shift))
                    m_evidence.xrefOffsetsWrong = true;
            }
            if (broken)
            {
                // A malformed entry in the newest table counts as wrong offsets, and its
                // subsections are abandoned.
                if (newest)
                    m_evidence.xrefOffsetsWrong = true;
                break;
            }
        }
    }
    for (const std::uint64_t trailer : m_markers.trailer)
    {
        // Only the last 64 trailers remain; the dictionary is read from 7 bytes past "trailer", up
        // to 4096 bytes.
        const std::string text = m_source.ReadText(trailer + 7, 4096);
        CValueReader reader(text);
        const Value dict = reader.Read();
        CollectRefs(dict, m_referenced);
        // A trailer is whole when its dictionary ends with ">>" within the bytes read, and the
        // greatest such position is kept.
        if (dict.kind == Value::Kind::Dict && reader.Position() >= 2 &&
            text.compare(reader.Position() - 2, 2, ">>") == 0)
            m_wholeTrailer = std::max(m_wholeTrailer.value_or(0), trailer);
        if (const Value* previous = dict.Get("Prev");
            previous != nullptr && previous->kind == Value::Kind::Number)
            pastEnd(static_cast<std::uint64_t>(std::max(0.0, previous->number)));
        // Trailers are visited in file order, so the last one naming a Root by reference sets
        // m_trailerRoot.
        if (const Value* root = dict.Get("Root"); root != nullptr && root->kind == Value::Kind::Ref)
            m_trailerRoot = root->ref;
    }
    if (m_markers.lastStartXref)
    {
        const std::string text = m_source.ReadText(*m_markers.lastStartXref + 9, 64);
        CValueReader reader(text);
        // The number after the last startxref points at the newest cross-reference section; it is
        // tested only for lying past the end.
        const Value at = reader.Read();
        if (at.kind == Value::Kind::Number && at.number > 0)
            pastEnd(static_cast<std::uint64_t>(at.number));
    }
    if (m_linearizedLength)
        pastEnd(*m_linearizedLength > 0 ? *m_linearizedLength - 1 : 0);
    if (expected > length)
        m_evidence.expectedBytes = expected;
}

// Returns 1 when the font's descriptor cannot be resolved, or when a FontFile, FontFile2 or
// FontFile3 reference names a missing object or one that is not whole; descendant fonts are
// checked up to depth 2. The result is always 0 or 1.
int CEvidenceScan::FontProgramsMissing(const Value& font, int depth)
{
    if (depth > 2)
        return 0;
    int missing = 0;
    if (const Value* descriptor = font.Get("FontDescriptor"))
    {
        const std::optional<Value> resolved = Resolve(descriptor);
        if (!resolved)
            return 1;
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
        {
            const Value* program = resolved->Get(key);
            if (program == nullptr || program->kind != Value::Kind::Ref)
                continue;
            const Definition* definition = Find(program->ref);
            if (definition == nullptr)
                Missing(program->ref);
            if (definition == nullptr || !definition->whole)
                return 1;
        }
    }
    if (const Value* descendants = font.Get("DescendantFonts"))
        if (const std::optional<Value> list = Resolve(descendants); list && list->kind == Value::Kind::Array)
            for (const Value& item : list->items)
            {
                const std::optional<Value> descendant = Resolve(&item);
                // An unresolvable descendant counts as a lost program just like a lost descriptor.
                missing += descendant ? FontProgramsMissing(*descendant, depth + 1) : 1;
            }
    return std::min(missing, 1);
}

void CEvidenceScan::JudgeResources(const Value& resources, PageEvidence& page)
{
    // Each category named in the resources is judged. A category that cannot be resolved counts as
    // one missing resource (and one missing font for Font), however many entries it held.
    for (const char* category : {"Font", "XObject", "ExtGState", "Shading", "Pattern", "ColorSpace"})
    {
        const bool fonts = std::strcmp(category, "Font") == 0;
        const Value* named = resources.Get(category);
        if (named == nullptr)
            continue;
        const std::optional<Value> entries = Resolve(named);
        if (!entries)
        {
            ++page.resourcesMissing;
            page.fontsMissing += fonts ? 1 : 0;
            continue;
        }
        for (const Value& entry : entries->items)
        {
            // An entry is a reference or an array of them. The entry counts once as missing if any
            // of its references names an unknown object, and each of those numbers goes into the
            // missing set.
            std::vector<const Value*> refs;
            if (entry.kind == Value::Kind::Ref)
                refs.push_back(&entry);
            else if (entry.kind == Value::Kind::Array)
                for (const Value& item : entry.items)
                    if (item.kind == Value::Kind::Ref)
                        refs.push_back(&item);
            bool entryMissing = false;
            for (const Value* ref : refs)
                if (Find(ref->ref) == nullptr)
                {
                    Missing(ref->ref);
                    entryMissing = true;
                }
            if (entryMissing)
            {
                ++page.resourcesMissing;
                page.fontsMissing += fonts ? 1 : 0;
            }
            else if (fonts && entry.kind == Value::Kind::Ref)
            {
                // A font referenced by several resource dictionaries is judged once;
                // m_fontProgramLost holds the 0 or 1 result by font number. Such a loss adds to
                // fontsMissing only, not to resourcesMissing.
                const auto known = m_fontProgramLost.find(entry.ref);
                int lostProgram = 0;
                if (known != m_fontProgramLost.end())
                    lostProgram = known->second;
                else if (const std::optional<Value> font = Parse(entry.ref))
                    lostProgram = m_fontProgramLost[entry.ref] = FontProgramsMissing(*font, 0);
                page.fontsMissing += lostProgram;
            }
        }
    }
}

// Annotations the page names, and the appearances they draw with: form fields and notes show there.
void CEvidenceScan::JudgeAnnotations(const Value& page, PageEvidence& evidence)
{
    const Value* named = page.Get("Annots");
    if (named == nullptr)
        return;
    // An Annots entry that cannot be resolved counts as one missing annotation, whatever it
    // listed.
    const std::optional<Value> annotations = Resolve(named);
    if (!annotations)
    {
        ++evidence.annotationsMissing;
        return;
    }
    constexpr std::size_t kMaxAnnotations = 10000;
    // At most 10000 annotations per page are judged.
    for (std::size_t i = 0; i < annotations->items.size() && i < kMaxAnnotations; ++i)
    {
        const Value& item = annotations->items[i];
        const std::optional<Value> annotation = Resolve(&item);
        if (!annotation)
        {
            ++evidence.annotationsMissing;
            continue;
        }
        // A missing AP key adds nothing; an AP that names a missing object adds one.
        const std::optional<Value> appearances = Resolve(annotation->Get("AP"));
        if (!appearances)
        {
            evidence.annotationsMissing += annotation->Get("AP") != nullptr ? 1 : 0;
            continue;
        }
        const Value* normal = appearances->Get("N");
        if (normal == nullptr)
            continue;
        // N is either a direct reference or a dictionary with one appearance per state. The
        // annotation is lost if any reference among them names an unknown object.
        bool appearanceLost = normal->kind == Value::Kind::Ref && Find(normal->ref) == nullptr;
        if (normal->kind == Value::Kind::Dict) // one appearance per state
            for (const Value& state : normal->items)
                appearanceLost = appearanceLost || (state.kind == Value::Kind::Ref && Find(state.ref) == nullptr);
        if (appearanceLost)
        {
            if (normal->kind == Value::Kind::Ref)
                Missing(normal->ref);
            ++evidence.annotationsMissing;
        }
    }
}

void CEvidenceScan::JudgePages()
{
    // Sorting and removing duplicates makes m_evidence.pages come out ordered by object number,
    // which SourceEvidence::Page relies on for its binary search.
    std::sort(m_pageNumbers.begin(), m_pageNumbers.end());
    m_pageNumbers.erase(std::unique(m_pageNumbers.begin(), m_pageNumbers.end()), m_pageNumbers.end());
    for (const std::uint32_t number : m_pageNumbers)
    {
        if (m_stop.stop_requested())
            return;
        // The newest definition is parsed, so a number once written as a page may now be something
        // else and is skipped.
        const std::optional<Value> page = Parse(number);
        if (!page)
            continue;
        const Value* type = page->Get("Type");
        if (type == nullptr || !type->IsName("Page"))
            continue; // a newer definition of the number is no page
        PageEvidence evidence;
        evidence.object = number;
        // Each referenced content object must exist and, if it is a stream, be whole. A compressed
        // or non-stream object adds 0 bytes.
        const auto takeStream = [&](const Value& item)
        {
            if (item.kind != Value::Kind::Ref)
                return;
            const Definition* content = Find(item.ref);
            if (content == nullptr)
                Missing(item.ref);
            if (content == nullptr || (content->stream && !content->whole))
                evidence.contentMissing = true;
            else
                evidence.contentBytes += content->streamBytes;
        };
        // An array, direct or referenced, is judged item by item, and an empty array means no
        // content is named. Otherwise the Contents value itself goes to takeStream, which judges
        // only a reference.
        if (const Value* contents = page->Get("Contents"))
        {
            const std::optional<Value> resolved = Resolve(contents);
            evidence.contentNamed = true;
            if (!resolved)
                evidence.contentMissing = true;
            else if (resolved->kind == Value::Kind::Array)
            {
                evidence.contentNamed = !resolved->items.empty();
                for (const Value& item : resolved->items)
                    takeStream(item);
            }
            else
                takeStream(*contents);
        }
        // Resources, the page's own or inherited from the nodes above it.
        std::optional<Value> holder = page;
        const Value* resources = nullptr;
        bool inheritedLost = false; // the node the page would inherit its resources from is gone
        // Parents are followed up to 32 levels until some level has its own Resources; a parent
        // that is gone ends the walk.
        for (int depth = 0; holder && depth < 32; ++depth)
        {
            resources = holder->Get("Resources");
            if (resources != nullptr)
                break;
            const Value* parent = holder->Get("Parent");
            const std::optional<std::uint32_t> parentNumber =
                parent != nullptr && parent->kind == Value::Kind::Ref ? std::optional(parent->ref) : std::nullopt;
            holder.reset(); // `parent` points into it: read before
            if (parentNumber)
            {
                inheritedLost = Find(*parentNumber) == nullptr;
                if (inheritedLost)
                    Missing(*parentNumber);
                else
                    holder = Parse(*parentNumber);
            }
        }
        // A page with content, no resources of its own, and a lost parent to inherit from counts
        // one missing resource and one missing font.
        if (resources == nullptr && inheritedLost && evidence.contentNamed)
        {
            ++evidence.resourcesMissing;
            ++evidence.fontsMissing;
        }
        if (resources != nullptr)
        {
            const std::optional<Value> dict = Resolve(resources);
            if (!dict)
            {
                ++evidence.resourcesMissing;
                ++evidence.fontsMissing;
            }
            else if (resources->kind == Value::Kind::Ref)
            {
                const auto known = m_resourceVerdicts.find(resources->ref);
                if (known == m_resourceVerdicts.end())
                {
                    PageEvidence shared;
                    JudgeResources(*dict, shared);
                    m_resourceVerdicts[resources->ref] = {shared.resourcesMissing, shared.fontsMissing};
                    evidence.resourcesMissing += shared.resourcesMissing;
                    evidence.fontsMissing += shared.fontsMissing;
                }
                else
                {
                    evidence.resourcesMissing += known->second.first;
                    evidence.fontsMissing += known->second.second;
                }
            }
            else
                JudgeResources(*dict, evidence);
        }
        JudgeAnnotations(*page, evidence);
        m_evidence.pages.push_back(evidence);
    }
    // Counts the page objects that passed the type check, not the pages the tree claims.
    m_evidence.pageObjects = static_cast<int>(m_evidence.pages.size());
}

void CEvidenceScan::JudgePageTree()
{
    // The root the newest trailer names, else the newest catalog found.
    std::optional<std::uint32_t> catalog = m_trailerRoot;
    // Without a trailer Root, the Root of the last cross-reference stream that names one is used.
    if (!catalog && !m_xrefStreams.empty())
        for (const std::uint64_t position : m_xrefStreams)
        {
            const Header* header = HeaderStartingAt(position);
            if (header == nullptr)
                continue;
            if (const std::optional<Value> dict = Parse(header->number))
                if (const Value* root = dict->Get("Root"); root != nullptr && root->kind == Value::Kind::Ref)
                    catalog = root->ref;
        }
    // A root naming no known object falls back to the last catalog in the order the scan found
    // them.
    if (!catalog || Find(*catalog) == nullptr)
        catalog = m_catalogs.empty() ? std::nullopt : std::optional<std::uint32_t>(m_catalogs.back());
    // The claim comes from the Count of the root node that the catalog's Pages references. Any
    // link that is missing or of the wrong kind leaves the claim at 0.
    int claimed = 0;
    if (catalog)
        if (const std::optional<Value> dict = Parse(*catalog))
            if (const Value* pages = dict->Get("Pages"); pages != nullptr && pages->kind == Value::Kind::Ref)
                if (const std::optional<Value> root = Parse(pages->ref))
                    if (const Value* count = root->Get("Count");
                        count != nullptr && count->kind == Value::Kind::Number)
                        claimed = static_cast<int>(std::clamp(count->number, 0.0, 1e8));
    std::sort(m_nodeNumbers.begin(), m_nodeNumbers.end());
    m_nodeNumbers.erase(std::unique(m_nodeNumbers.begin(), m_nodeNumbers.end()), m_nodeNumbers.end());
    int rootlessClaim = 0;
    for (const std::uint32_t number : m_nodeNumbers)
    {
        const std::optional<Value> node = Parse(number);
        if (!node)
            continue;
        const Value* type = node->Get("Type");
        if (type == nullptr || !type->IsName("Pages"))
            continue;
        const Value* count = node->Get("Count");
        // A node with no Parent is taken as a root, and the largest Count among such nodes backs
        // up the catalog's claim.
        if (node->Get("Parent") == nullptr && count != nullptr && count->kind == Value::Kind::Number)
            rootlessClaim = std::max(rootlessClaim, static_cast<int>(std::clamp(count->number, 0.0, 1e8)));
        if (const std::optional<Value> kids = Resolve(node->Get("Kids"));
            kids && kids->kind == Value::Kind::Array)
            for (const Value& kid : kids->items)
                if (kid.kind == Value::Kind::Ref && Find(kid.ref) == nullptr)
                {
                    Missing(kid.ref);
                    ++m_evidence.missingKids;
                    m_evidence.lostPageObjects.push_back(kid.ref);
                }
    }
    // A page takes some bytes: a count no file of this length could hold is no claim at all.
    const auto most = static_cast<int>(std::min<std::uint64_t>(
        std::max(m_source.Length(), m_evidence.expectedBytes) / 16, std::uint64_t{100000000}));
    // The catalog's claim comes first, then a root node's Count, then the N of the linearization
    // dictionary.
    const int claim = claimed > 0 ? claimed : rootlessClaim > 0 ? rootlessClaim : m_linearizedPages;
    m_evidence.claimedPages = std::min(claim, most);
}

void CEvidenceScan::JudgeEnding()
{
    const std::uint64_t length = m_source.Length();
    SourceEvidence& e = m_evidence;
    // With no object headers at all, only the keywords found decide the ending, and the file is
    // cut only when offsets point past it.
    if (m_markers.headers.empty())
    {
        e.endMarker = m_markers.lastEof.has_value();
        e.crossReference = !m_markers.xref.empty() || m_markers.lastStartXref.has_value();
        e.cutShort = e.expectedBytes > length;
        return;
    }
    const Header& last = m_markers.headers.back();
    const Definition* definition = Find(last.number);
    // The last header is whole when its definition is whole, or when a definition elsewhere
    // replaced it, or when it has no definition.
    e.lastObjectWhole = definition == nullptr || definition->position != last.start || definition->whole;
    const auto after = [&](const std::vector<std::uint64_t>& positions)
    { return !positions.empty() && positions.back() > last.start; };
    e.endMarker = m_markers.lastEof && *m_markers.lastEof > last.start;
    const bool startXrefAfter = m_markers.lastStartXref && *m_markers.lastStartXref > last.start;
    const bool xrefStreamLast = !m_xrefStreams.empty() && m_xrefStreams.back() == last.start;
    e.crossReference = after(m_markers.xref) || after(m_markers.trailer) || startXrefAfter || xrefStreamLast;
    // The file ends where a writer ends it: an end marker, a startxref, a whole trailer or the
    // cross-reference stream after the last object. Anything less was cut (a table cut in the middle
    // included). An offset past the end of a file that ends so is a wrong offset, not a cut.
    const bool endsProperly = e.endMarker || startXrefAfter || xrefStreamLast ||
                              (m_wholeTrailer && *m_wholeTrailer > last.start);
    e.cutShort = !e.lastObjectWhole || !endsProperly;
    // A file that ends properly but has offsets past its end is taken to have wrong offsets, and
    // zeroing expectedBytes makes CutPercent report 0.
    if (!e.cutShort && e.expectedBytes > length)
    {
        e.xrefOffsetsWrong = true;
        e.expectedBytes = 0;
    }
}

// Run sets the read flag and the size first, so even a scan stopped early reports them.
SourceEvidence CEvidenceScan::Run()
{
    m_evidence.read = true;
    m_evidence.bytes = m_source.Length();
    m_markers = FindMarkers(m_source, m_stop);
    m_evidence.headerFound = m_markers.header.has_value();
    m_evidence.headerOffset = m_markers.header.value_or(0);
    ReadObjects();
    ReadCrossReferenceTables();
    JudgePageTree();
    JudgePages();
    JudgeEnding();
    // PageObjectLost binary-searches this list, so it must be sorted and free of duplicates.
    std::sort(m_evidence.lostPageObjects.begin(), m_evidence.lostPageObjects.end());
    m_evidence.lostPageObjects.erase(std::unique(m_evidence.lostPageObjects.begin(), m_evidence.lostPageObjects.end()),
                                     m_evidence.lostPageObjects.end());
    // Zeros in compressed data, in an object's text or between objects are a block overwritten with zeros.
    for (const auto& [start, length] : m_markers.zeroRuns)
    {
        // A zero run is excused only when it lies wholly inside one recorded data span of a stream
        // that may hold zeros; a run that starts inside such a span and ends past it counts in
        // full.
        const auto inRawData = std::any_of(m_rawStreamData.begin(), m_rawStreamData.end(), [&](const auto& span)
                                           { return start >= span.first && start + length <= span.second; });
        if (!inRawData)
            m_evidence.zeroedBytes += length;
    }
    m_evidence.objects = static_cast<int>(m_objects.size());
    m_evidence.missingObjects = static_cast<int>(m_missing.size());
    // An unopened object stream may hold any object that seems missing, so every missing verdict,
    // the lost kids and the per-page losses are cleared. Content bytes and claimed pages stay.
    if (m_evidence.objectStreamsUnread)
    {
        // Objects that may sit in a stream that could not be opened are not known to be missing.
        m_evidence.missingObjects = 0;
        m_evidence.missingKids = 0;
        m_evidence.lostPageObjects.clear();
        for (PageEvidence& page : m_evidence.pages)
            page.contentMissing = false, page.resourcesMissing = 0, page.fontsMissing = 0, page.annotationsMissing = 0;
    }
    // A content-like stream that no parsed value or trailer references is counted as an orphan;
    // compressed objects are never content-like.
    for (const auto& [number, definition] : m_objects)
        if (definition.contentLike && !m_referenced[number])
            ++m_evidence.orphanContentStreams;
    // Moving out empties m_evidence, so a second Run would start from empty evidence.
    return std::move(m_evidence);
}

} // namespace

const PageEvidence* SourceEvidence::Page(std::uint32_t object) const
{
    const auto found =
        std::lower_bound(pages.begin(), pages.end(), object,
                         [](const PageEvidence& page, std::uint32_t n) { return page.object < n; });
    // The search depends on pages being ordered by object number, which JudgePages produces.
    return found != pages.end() && found->object == object ? &*found : nullptr;
}

int SourceEvidence::KnownPages() const
{
    // A surviving root's claim is the document's own word; without one, every page found or named.
    return claimedPages > 0 ? claimedPages : pageObjects + missingKids;
}

int SourceEvidence::CutPercent() const
{
    // Returns the share of the expected bytes present, clamped to 1..99. For example, 3000 of 4000
    // gives 75, and 1 of 1000 gives 1 rather than 0.
    if (expectedBytes <= bytes || expectedBytes == 0)
        return 0;
    return static_cast<int>(std::clamp<std::uint64_t>(bytes * 100 / expectedBytes, 1, 99));
}

int SourceEvidence::PagesContentMissing() const
{
    return static_cast<int>(
        std::count_if(pages.begin(), pages.end(), [](const PageEvidence& p) { return p.contentMissing; }));
}

int SourceEvidence::PagesResourcesMissing() const
{
    // A page whose only loss is a font program raises fontsMissing alone and is not counted here.
    return static_cast<int>(std::count_if(pages.begin(), pages.end(), [](const PageEvidence& p)
                                          { return p.resourcesMissing > 0 || p.annotationsMissing > 0; }));
}

bool SourceEvidence::PageObjectLost(std::uint32_t object) const
{
    // Requires lostPageObjects sorted, as Run leaves it.
    return std::binary_search(lostPageObjects.begin(), lostPageObjects.end(), object);
}

namespace
{
// The evidence is advice: a slip in reading hostile bytes costs the evidence, never the file's repair.
SourceEvidence Scan(const CByteSource& source, std::stop_token stop)
{
    // Only std::logic_error, for example std::out_of_range from a string or view, is caught; it
    // yields a default SourceEvidence rather than the one Run fills. Other exceptions such as
    // std::bad_alloc propagate.
    try
    {
        return CEvidenceScan(source, stop).Run();
    }
    catch (const std::logic_error&)
    {
        return {};
    }
}
} // namespace

SourceEvidence GatherSourceEvidence(std::span<const unsigned char> bytes, std::stop_token stop)
{
    const CByteSource source(bytes);
    return Scan(source, stop);
}

SourceEvidence GatherSourceEvidence(const std::filesystem::path& file, std::stop_token stop)
{
    // The file is opened read-only and close-on-exec. A failed open returns a default
    // SourceEvidence.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    SourceEvidence evidence;
    struct stat info
    {
    };
    // Only regular files are scanned, since a pipe or device has no fixed size to read by
    // position; anything else returns the default evidence, and the descriptor is closed either
    // way.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    {
        const CByteSource source(fd, static_cast<std::uint64_t>(info.st_size));
        evidence = Scan(source, stop);
    }
    ::close(fd);
    return evidence;
}
