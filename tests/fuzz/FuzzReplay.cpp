// Runs a fuzz target over saved inputs without libFuzzer, so that the normal build replays the seed
// corpus (and every crash kept as a fixture) as a test. Arguments: files, or folders of files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path))
            for (const auto& entry : std::filesystem::directory_iterator(path))
                inputs.push_back(entry.path());
        else
            inputs.push_back(path);
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty())
    {
        std::cerr << "no inputs to replay\n";
        return 1;
    }
    for (const auto& input : inputs)
    {
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::cout << input.filename().string() << ": " << bytes.size() << " bytes\n";
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::cout << inputs.size() << " inputs replayed\n";
    return 0;
}
