// Feeds arbitrary bytes to the repair engine as a source file. Files live in a private folder under
// /dev/shm when it exists, so the run stays in memory; the folder goes when the process ends normally.
#include "VostraPdfParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
void RemoveFolder();

// Held by a pointer that is never freed, so that the exit handler can still read it.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path* folder = []
    {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        auto* path = new std::filesystem::path(base / ("sorvane-engine-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*path);
        std::atexit(RemoveFolder);
        return path;
    }();
    return *folder;
}

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto source = Folder() / "source.pdf";
    const auto target = Folder() / "target.pdf";
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::wstring message;
    CVostraPdfParser parser;
    parser.RepairFile(source.wstring(), target.wstring(), nullptr, nullptr, message);
    return 0;
}
