#include "TextModeDamage.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// A handful of CR LF pairs is what a tiny hand-written file holds; a real conversion leaves far more.
constexpr std::size_t kMinPairs = 8;
} // namespace

bool LooksTextModeConverted(std::string_view bytes)
{
    if (bytes.empty())
        return false; // an empty view may have no address to search
    std::size_t pairs = 0;
    for (const char* at = bytes.data();
         (at = static_cast<const char*>(std::memchr(at, '\n', bytes.data() + bytes.size() - at))); ++at)
    {
        if (at == bytes.data() || at[-1] != '\r')
            return false;
        ++pairs;
    }
    return pairs >= kMinPairs;
}

bool WriteWithLineFeedsRestored(std::string_view bytes, const std::filesystem::path& path)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (file == nullptr)
        return false;
    std::size_t start = 0;
    while (start < bytes.size())
    {
        std::size_t pair = bytes.find("\r\n", start);
        const std::size_t end = pair == std::string_view::npos ? bytes.size() : pair;
        if (std::fwrite(bytes.data() + start, 1, end - start, file.get()) != end - start)
            return false;
        start = end;
        if (pair != std::string_view::npos)
            start = pair + 1; // the LF starts the next run
    }
    return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}
