#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

// The fuzz targets that work on files write each input as source.pdf into a private folder, under
// /dev/shm when it exists so that the run stays in memory. The folder is named after the target and
// the process, and goes when the process ends normally.
namespace fuzz_scratch
{

// Held by a pointer that is never freed, so that the exit handler can still read it.
inline const std::filesystem::path& Folder(const char* target)
{
    static const std::filesystem::path* folder = [target]
    {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        auto* path = new std::filesystem::path(
            base / ("sorvane-" + std::string(target) + "-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*path);
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(*folder, ignored);
            });
        return path;
    }();
    return *folder;
}

// Writes the input as source.pdf in the target's folder and returns its path.
inline std::filesystem::path WriteInput(const char* target, const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path source = Folder(target) / "source.pdf";
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return source;
}

} // namespace fuzz_scratch
