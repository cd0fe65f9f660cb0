#pragma once
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The command line between the pipeline and its helper programs, defined once for both sides (in C++17
// as well: the fuzz build compiles the files that include libqpdf that way):
//   HELPER quorinposter INPUT OUTPUT
// Exit status 0: OUTPUT was written and is complete; 1: nothing was written (one line on standard
// error says why); 2: the command line was malformed. A helper ends its own work after
// kHelperOwnBudgetSeconds, keeping what it finished. A helper that reports progress prints lines
// "page N of M" (1 <= N <= M) on standard output. The page-image helper also prints "damaged page K"
// for each page it drew although MuPDF reported a fault while drawing it (K counts the pages written,
// as the rebuild made of them holds them): the picture looks whole, but the page it shows was cut or
// garbled.
//
// The repaired-copy helper and the page-image helper print "page origin K OBJ" for each page K of
// what they wrote (1-based, in output order) whose page object in their INPUT is object number OBJ,
// so that pages of candidates with different page counts can be matched. A page made up on the way
// (built from orphan content, or a copy of a page the tree named twice) has no such line.
//
// The repaired-copy helper also prints "warning: CODE" lines on standard error for what the report
// should tell: `pages-from-orphan-content` (pages were built from content streams no page named) and
// `encrypted-key-lost` (the file is encrypted and no key can be made; it then exits with status 3 and
// writes nothing). Its second mode, `sorvane-repaired-copy --assemble OUTPUT FILE PAGE [FILE PAGE]...`,
// writes one PDF of the given pages (1-based, in output order) of the given files; exit status as above.
//
// The inspector has a command line of its own: `sorvane-inspect FILE`, exit 0 with one JSON line on
// standard output (the measures), 2 for a malformed command line; anything else means unreadable.
//
// Lines are read strictly, the same way on both sides: exactly as the functions below write them,
// decimal numbers without sign, space or leading "+", within int. A line ended CR LF is accepted (the
// CR is dropped), since a helper's output may pass through something that adds it; "page 0 of M" and
// a page past M are refused, as no helper writes them and a bar must not go back or past its end.

namespace helper_protocol
{

inline constexpr std::string_view kKeyword = "quorinposter";
inline constexpr std::wstring_view kKeywordWide = L"quorinposter";

// The helpers' own limit on a run; the pipeline waits a little longer before it ends one.
inline constexpr int kHelperOwnBudgetSeconds = 30 * 60;

inline constexpr int kExitWritten = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitEncryptedKeyLost = 3;

inline constexpr std::string_view kAssembleOption = "--assemble";
inline constexpr std::string_view kWarningPagesFromOrphanContent = "pages-from-orphan-content";
inline constexpr std::string_view kWarningEncryptedKeyLost = "encrypted-key-lost";

inline std::string WarningLine(std::string_view code)
{
    return "warning: " + std::string(code);
}

namespace detail
{

inline void DropCarriageReturn(std::string_view& line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
}

// Takes `prefix` and the whole number after it (digits only, within int) off the front of line.
inline bool TakeNumber(std::string_view& line, std::string_view prefix, int& value)
{
    if (line.substr(0, prefix.size()) != prefix)
        return false;
    line.remove_prefix(prefix.size());
    if (line.empty() || line.front() < '0' || line.front() > '9')
        return false;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc())
        return false;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    return true;
}

} // namespace detail

// The code a "warning: CODE" line carries, or nothing for any other line (a trailing "\r" is allowed).
inline std::optional<std::string> ParseWarningLine(std::string_view line)
{
    constexpr std::string_view kPrefix = "warning: ";
    detail::DropCarriageReturn(line);
    if (line.substr(0, kPrefix.size()) != kPrefix || line.size() == kPrefix.size())
        return std::nullopt;
    return std::string(line.substr(kPrefix.size()));
}

inline constexpr std::string_view kInspectorProgram = "sorvane-inspect";

struct PageProgress
{
    int page = 0;
    int pageCount = 0;
};

inline std::string PageProgressLine(int page, int pageCount)
{
    return "page " + std::to_string(page) + " of " + std::to_string(pageCount);
}

// The progress a line reports, or nothing for any other line (a trailing "\r" is allowed).
inline std::optional<PageProgress> ParsePageProgressLine(std::string_view line)
{
    detail::DropCarriageReturn(line);
    PageProgress progress;
    if (!detail::TakeNumber(line, "page ", progress.page) || !detail::TakeNumber(line, " of ", progress.pageCount) ||
        !line.empty())
        return std::nullopt;
    if (progress.page < 1 || progress.page > progress.pageCount)
        return std::nullopt;
    return progress;
}

inline std::string DamagedPageLine(int page)
{
    return "damaged page " + std::to_string(page);
}

// The page number a "damaged page N" line names (N >= 1), or nothing for any other line (a trailing
// "\r" is allowed).
inline std::optional<int> ParseDamagedPageLine(std::string_view line)
{
    detail::DropCarriageReturn(line);
    int page = 0;
    if (!detail::TakeNumber(line, "damaged page ", page) || !line.empty() || page < 1)
        return std::nullopt;
    return page;
}

struct PageOrigin
{
    int page = 0;             // in the helper's output, from 1
    std::uint32_t object = 0; // the page object's number in the helper's input, from 1
};

inline std::string PageOriginLine(int page, std::uint32_t object)
{
    return "page origin " + std::to_string(page) + " " + std::to_string(object);
}

// The page and object a "page origin K OBJ" line names (both >= 1, within int), or nothing for any
// other line (a trailing "\r" is allowed).
inline std::optional<PageOrigin> ParsePageOriginLine(std::string_view line)
{
    detail::DropCarriageReturn(line);
    int page = 0;
    int object = 0;
    if (!detail::TakeNumber(line, "page origin ", page) || !detail::TakeNumber(line, " ", object) ||
        !line.empty() || page < 1 || object < 1)
        return std::nullopt;
    return PageOrigin{page, static_cast<std::uint32_t>(object)};
}

} // namespace helper_protocol
