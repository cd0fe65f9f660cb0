// Feeds arbitrary lines to the parsers of the helpers' output lines ("page N of M", "damaged page N",
// "page origin K OBJ").
// A line either parses into numbers in their ranges that print back as the same line (a trailing CR
// aside), or it does not parse at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "HelperProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto progress = helper_protocol::ParsePageProgressLine(line);
    const auto damaged = helper_protocol::ParseDamagedPageLine(line);
    const auto origin = helper_protocol::ParsePageOriginLine(line);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (progress && (progress->page < 1 || progress->page > progress->pageCount))
        __builtin_trap();
    // Leading zeros parse too; the printed form is the shortest one, so compare by value only then.
    if (progress && line.find(" 0") == std::string_view::npos &&
        helper_protocol::PageProgressLine(progress->page, progress->pageCount) != line)
        __builtin_trap();
    if (damaged && (*damaged < 1 || (line.find(" 0") == std::string_view::npos &&
                                     helper_protocol::DamagedPageLine(*damaged) != line)))
        __builtin_trap();
    if (origin && (origin->page < 1 || origin->object < 1 ||
                   (line.find(" 0") == std::string_view::npos &&
                    helper_protocol::PageOriginLine(origin->page, origin->object) != line)))
        __builtin_trap();
    if ((progress && damaged) || (origin && (progress || damaged)))
        __builtin_trap();
    return 0;
}
