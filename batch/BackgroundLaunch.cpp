/*
 * Runs one helper program on a thread started in the constructor and passes its standard output to
 * the caller through Wait. Run's line callback only queues lines under m_mutex and signals
 * m_changed. Wait empties that queue on the caller's thread until m_done is set. A stop from the
 * caller is forwarded into m_stop, which the launcher watches, and the destructor requests the
 * same stop before joining.
 */
#include "BackgroundLaunch.h"

namespace fs = std::filesystem;

CBackgroundLaunch::CBackgroundLaunch(IProcessLauncher& launcher, fs::path program,
                                     ProgramArguments arguments, std::chrono::milliseconds timeLimit)
    : m_thread([this, &launcher, program = std::move(program), arguments = std::move(arguments), timeLimit]
               { Run(launcher, program, arguments, timeLimit); })
{
}

CBackgroundLaunch::~CBackgroundLaunch()
{
    m_stop.request_stop();
    m_thread.join();
}

void CBackgroundLaunch::Run(IProcessLauncher& launcher, const fs::path& program,
                            const ProgramArguments& arguments, std::chrono::milliseconds timeLimit)
{
    m_output.onOutputLine = [this](const std::string& line)
    {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    };
    // If RunAndWait throws, the outcome stays FailedToStart and m_done is still set, so Wait
    // cannot hang.
    LaunchOutcome outcome = LaunchOutcome::FailedToStart;
    try
    {
        outcome = launcher.RunAndWait(program, arguments, timeLimit, m_stop.get_token(), &m_output);
    }
    catch (...)
    {
        // Only allocation can fail here; the helper counts as not started and the row goes on.
    }
    const std::lock_guard lock(m_mutex);
    m_outcome = outcome;
    m_done = true;
    m_changed.notify_all();
}

LaunchOutcome CBackgroundLaunch::Wait(std::stop_token stop, const std::function<void(const std::string&)>& onLine,
                                      std::vector<std::string>& errorTail)
{
    const std::stop_callback forward(stop, [this] { m_stop.request_stop(); });
    constexpr auto kLineInterval = std::chrono::milliseconds(20);
    for (;;)
    {
        std::vector<std::string> lines;
        bool done = false;
        {
            std::unique_lock lock(m_mutex);
            // The timeout wakes the loop at least every 20 ms without a signal, and the predicate
            // covers missed or spurious wakeups.
            m_changed.wait_for(lock, kLineInterval, [this] { return m_done || !m_lines.empty(); });
            lines.swap(m_lines);
            done = m_done;
        }
        for (const std::string& line : lines)
            onLine(line);
        if (done)
            break;
    }
    errorTail = m_output.errorTail; // written by the launcher before m_done was set under the lock
    return m_outcome;
}
