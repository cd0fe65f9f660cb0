#include "EncryptionTrace.h"

#include <cctype>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr std::string_view kKey = "/Encrypt";

// "/Encrypt" at `at` followed by white space and a digit: the start of "N G R".
bool NamesAnObject(std::string_view text, std::size_t at)
{
    std::size_t cursor = at + kKey.size();
    const std::size_t before = cursor;
    while (cursor < text.size() && (text[cursor] == ' ' || text[cursor] == '\n' || text[cursor] == '\r' ||
                                    text[cursor] == '\t' || text[cursor] == '\f' || text[cursor] == '\0'))
        ++cursor;
    return cursor > before && cursor < text.size() && std::isdigit(static_cast<unsigned char>(text[cursor]));
}

} // namespace

bool DeclaresEncryption(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Each block keeps the tail of the one before, so a key split between two reads is still seen.
    constexpr std::size_t kBlock = 1 << 20;
    constexpr std::size_t kOverlap = 32;
    std::string buffer;
    bool found = false;
    for (std::string block(kBlock, '\0'); !found;)
    {
        const ssize_t got = ::read(fd, block.data(), kBlock);
        if (got <= 0)
            break;
        buffer.append(block.data(), static_cast<std::size_t>(got));
        for (std::size_t at = buffer.find(kKey); !found && at != std::string::npos; at = buffer.find(kKey, at + 1))
            found = NamesAnObject(buffer, at);
        if (buffer.size() > kOverlap)
            buffer.erase(0, buffer.size() - kOverlap);
    }
    ::close(fd);
    return found;
}
