// Runs the repair engine alone on one file: sorvane-engine-run [--stop-after MS] SOURCE TARGET.
// Prints the status texts and percentages to standard error; exits 0 on success, 1 with the engine's
// message otherwise, 2 on a file error or bad arguments. With --stop-after, a stop is asked for MS
// milliseconds after the start and the time the engine took to answer it is printed.
#include "PdfRebuilder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stop_token>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class CStderrStatus : public IStatusCell
{
public:
    void SetTextColour(CRgb) override {}
    void SetText(const std::wstring& text) override { std::cerr << Narrow(text) << '\n'; }
};

class CStderrProgress : public IProgressCell
{
public:
    void SetValue(int value) override { std::cerr << value << "%\r"; }
};
} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    long stopAfterMs = -1;
    if (argc == 5 && std::string(argv[1]) == "--stop-after")
    {
        stopAfterMs = std::strtol(argv[2], nullptr, 10);
        first = 3;
    }
    if (argc - first != 2 || (first == 3 && stopAfterMs < 0))
    {
        std::cerr << "usage: sorvane-engine-run [--stop-after MS] SOURCE TARGET\n";
        return 2;
    }
    CStderrStatus status;
    CStderrProgress progress;
    std::wstring message;
    std::stop_source stop;
    Clock::time_point asked{};
    // Asks for the stop on a thread of its own, as the window's Stop button or a signal would.
    std::jthread stopper;
    if (stopAfterMs >= 0)
        stopper = std::jthread(
            [&stop, &asked, stopAfterMs](std::stop_token ended)
            {
                const auto due = Clock::now() + std::chrono::milliseconds(stopAfterMs);
                while (!ended.stop_requested() && Clock::now() < due)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (ended.stop_requested())
                    return;
                asked = Clock::now();
                stop.request_stop();
            });
    int exitCode = 1;
    try
    {
        CPdfRebuilder rebuilder;
        rebuilder.m_stop = stop.get_token();
        if (rebuilder.RepairFile(argv[first], argv[first + 1], &status, &progress, message))
            exitCode = 0;
    }
    catch (const CFileError& error)
    {
        std::cerr << "file error: " << error.what() << '\n';
        exitCode = 2;
    }
    const Clock::time_point returned = Clock::now();
    if (stopper.joinable())
    {
        stopper.request_stop();
        stopper.join();
        if (stop.stop_requested())
            std::fprintf(stdout, "stop answered in %.3f ms\n",
                         std::chrono::duration<double, std::milli>(returned - asked).count());
        else
            std::fprintf(stdout, "finished before the stop was asked for\n");
    }
    if (exitCode == 1)
        std::cerr << Narrow(message) << '\n';
    return exitCode;
}
