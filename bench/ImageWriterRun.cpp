// Runs the image PDF writer alone: sorvane-image-write [--threads N] OUTPUT IMAGE...
// Prints the wall time and the bytes written; exits 0 when the PDF was written, 1 when not, 2 on bad
// arguments. With the page images of one sorvane-page-images run it times the writer's share of the helper phase.
#include "ImagePdfWriter.h"
#include "WidePath.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    int first = 1;
    unsigned threads = 0;
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0)
    {
        threads = static_cast<unsigned>(std::atoi(argv[2]));
        first = 3;
    }
    if (argc - first < 1)
    {
        std::fprintf(stderr, "usage: sorvane-image-write [--threads N] OUTPUT IMAGE...\n");
        return 2;
    }
    CImagePdfWriter writer;
    writer.m_encoderThreads = threads;
    for (int i = first + 1; i < argc; ++i)
        writer.m_imageFiles.push_back(WideFromPath(argv[i]));
    const auto start = std::chrono::steady_clock::now();
    const int result = writer.WriteImagePdf(WideFromPath(argv[first]), L"", L"");
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(argv[first], error);
    std::printf("%.3f s, %llu bytes, %zu images\n", seconds.count(),
                error ? 0ULL : static_cast<unsigned long long>(bytes), writer.m_imageFiles.size());
    return result == 1 ? 0 : 1;
}
