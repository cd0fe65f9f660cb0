// Replays fuzz inputs through the fuzzer's entry point without libFuzzer: engine_fuzz_replay PATH...
// where each PATH is a file or a folder of files. Exits 0 when every input ran, 2 when a path cannot
// be read; a fault in the engine ends the program as it would end the fuzzer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace
{
bool Replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error))
        {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
                files.push_back(entry.path());
        }
        else
            files.emplace_back(argv[i]);
        if (error || files.empty())
        {
            std::cerr << "cannot read " << argv[i] << '\n';
            return 2;
        }
        for (const auto& file : files)
        {
            if (!Replay(file))
            {
                std::cerr << "cannot read " << file << '\n';
                return 2;
            }
            ++count;
        }
    }
    std::cout << count << " inputs replayed\n";
    return 0;
}
