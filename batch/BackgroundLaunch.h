#pragma once
#include "ProcessLauncher.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// One helper program run on a thread of its own, so that the caller can go on with other work (or
// another helper) while it runs. The thread only waits for the program; the lines it prints are kept
// until the caller takes them in Wait, on the caller's own thread, so no callback ever runs on the
// helper's thread. The launcher must allow calls from several threads at once (CQtProcessLauncher
// does: each call has its own QProcess).
//
// Destroying a launch that is still running ends its program as a stop does and waits for that.
class CBackgroundLaunch
{
public:
    CBackgroundLaunch(IProcessLauncher& launcher, std::filesystem::path program, ProgramArguments arguments,
                      std::chrono::milliseconds timeLimit);
    ~CBackgroundLaunch();
    CBackgroundLaunch(const CBackgroundLaunch&) = delete;
    CBackgroundLaunch& operator=(const CBackgroundLaunch&) = delete;

    // Waits for the program to end. Once stop is requested the program is ended (within the launcher's
    // stop interval) and the outcome is Stopped. onLine gets
    // each line of standard output, in order, the ones printed before this call included. errorTail
    // receives the last lines of standard error. Call it once.
    LaunchOutcome Wait(std::stop_token stop, const std::function<void(const std::string&)>& onLine,
                       std::vector<std::string>& errorTail);

private:
    void Run(IProcessLauncher& launcher, const std::filesystem::path& program,
             const ProgramArguments& arguments, std::chrono::milliseconds timeLimit);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines; // printed, not yet taken
    bool m_done = false;
    LaunchOutcome m_outcome = LaunchOutcome::Stopped;
    ProcessOutput m_output;
    std::stop_source m_stop; // the caller's stop, or the end of this launch
    std::thread m_thread; // last: it starts once everything above exists
};
