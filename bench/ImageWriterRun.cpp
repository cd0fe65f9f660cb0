// Runs the image PDF writer alone: sorvane-image-write [--threads N] [--stop-after MS] OUTPUT IMAGE...
// Prints the wall time and the bytes written; exits 0 when the PDF was written, 1 when not, 2 on bad
// arguments. With the page images of one sorvane-page-images run it times the writer's share of the
// helper phase. With --stop-after, another thread requests the stop MS milliseconds after the start, and
// the time from that request until the writer returned is printed as well, with the longest gap
// between two progress calls.
#include "ImagePdfWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    int first = 1;
    unsigned threads = 0;
    std::optional<int> stopAfterMs;
    while (argc - first >= 2 && std::strncmp(argv[first], "--", 2) == 0)
    {
        if (std::strcmp(argv[first], "--threads") == 0)
            threads = static_cast<unsigned>(std::atoi(argv[first + 1]));
        else if (std::strcmp(argv[first], "--stop-after") == 0)
            stopAfterMs = std::atoi(argv[first + 1]);
        else
            break;
        first += 2;
    }
    if (argc - first < 1 || std::strncmp(argv[first], "--", 2) == 0)
    {
        std::fprintf(stderr, "usage: sorvane-image-write [--threads N] [--stop-after MS] OUTPUT IMAGE...\n");
        return 2;
    }
    CImagePdfWriter writer;
    writer.m_encoderThreads = threads;
    for (int i = first + 1; i < argc; ++i)
        writer.m_imageFiles.emplace_back(argv[i]);

    std::stop_source stop;
    writer.m_stop = stop.get_token();
    Clock::time_point lastProgress = Clock::now();
    Clock::duration longestGap{};
    writer.m_progress = [&](int, int)
    {
        const Clock::time_point now = Clock::now();
        longestGap = std::max(longestGap, now - lastProgress);
        lastProgress = now;
    };
    Clock::time_point stopRequested{};
    std::jthread stopper;
    if (stopAfterMs)
        stopper = std::jthread(
            [&stop, &stopRequested, delay = std::chrono::milliseconds(*stopAfterMs)](std::stop_token cancel)
            {
                const Clock::time_point at = Clock::now() + delay;
                while (Clock::now() < at && !cancel.stop_requested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (cancel.stop_requested())
                    return;
                stopRequested = Clock::now();
                stop.request_stop();
            });

    const Clock::time_point start = Clock::now();
    const int result = writer.WriteImagePdf(argv[first]);
    const Clock::time_point end = Clock::now();
    if (stopper.joinable())
    {
        stopper.request_stop();
        stopper.join();
    }
    const std::chrono::duration<double> seconds = end - start;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(argv[first], error);
    std::printf("%.3f s, %llu bytes, %zu images", seconds.count(),
                error ? 0ULL : static_cast<unsigned long long>(bytes), writer.m_imageFiles.size());
    if (stopRequested != Clock::time_point{})
        std::printf(", stop answered in %.1f ms",
                    std::chrono::duration<double, std::milli>(end - stopRequested).count());
    std::printf(", longest gap between progress calls %.1f ms\n",
                std::chrono::duration<double, std::milli>(longestGap).count());
    return result == 1 ? 0 : 1;
}
