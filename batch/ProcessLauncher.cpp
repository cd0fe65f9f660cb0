#include "ProcessLauncher.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdint>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The helper and whatever it started share one process group of their own, so ending the helper
// leaves no orphan running behind it.
void EndProcessGroup(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
    process.waitForFinished(-1);
}

// Splits what a stream delivered into lines, keeping an unfinished line for the next call.
class CLineSplitter
{
public:
    template <typename Sink> void Feed(const QByteArray& bytes, Sink&& sink)
    {
        for (const char c : bytes)
        {
            if (c == '\n')
            {
                if (!m_overflow)
                    sink(m_line);
                m_line.clear();
                m_overflow = false;
            }
            else if (m_line.size() < kMaxOutputLine)
                m_line += c;
            else
                m_overflow = true;
        }
    }
    template <typename Sink> void Finish(Sink&& sink)
    {
        if (!m_line.empty() && !m_overflow)
            sink(m_line);
        m_line.clear();
    }

private:
    std::string m_line;
    bool m_overflow = false;
};

class COutputReader
{
public:
    explicit COutputReader(ProcessOutput* output) : m_output(output) {}

    void Read(QProcess& process, bool finished)
    {
        if (m_output == nullptr)
            return;
        const auto toCaller = [this](const std::string& line)
        {
            if (m_output->onOutputLine)
                m_output->onOutputLine(line);
        };
        const auto toTail = [this](const std::string& line)
        {
            std::vector<std::string>& tail = m_output->errorTail;
            tail.push_back(line.substr(0, 500));
            if (tail.size() > kErrorTailLines)
                tail.erase(tail.begin());
        };
        m_out.Feed(process.readAllStandardOutput(), toCaller);
        m_err.Feed(process.readAllStandardError(), toTail);
        if (finished)
        {
            m_out.Finish(toCaller);
            m_err.Finish(toTail);
        }
    }

private:
    ProcessOutput* m_output;
    CLineSplitter m_out;
    CLineSplitter m_err;
};

// The size of the largest regular file among the arguments (links followed), 0 when none names one.
std::uint64_t LargestInput(const ProgramArguments& arguments)
{
    std::uint64_t largest = 0;
    for (const std::filesystem::path& argument : arguments)
    {
        struct stat info
        {
        };
        if (::stat(argument.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            largest = std::max(largest, static_cast<std::uint64_t>(info.st_size));
    }
    return largest;
}

} // namespace

std::uint64_t AddressSpaceForInput(std::uint64_t configured, std::uint64_t inputBytes,
                                   std::uint64_t machineMemory)
{
    constexpr std::uint64_t kDefault = kDefaultAddressSpaceLimitMiB << 20;
    if (configured != kDefault)
        return configured;
    const std::uint64_t wanted =
        inputBytes > (UINT64_MAX - kDefault) / 2 ? UINT64_MAX : kDefault + 2 * inputBytes;
    const std::uint64_t ceiling = machineMemory == 0 ? kDefault : machineMemory;
    return std::max(kDefault, std::min(wanted, ceiling));
}

std::uint64_t MachineMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

LaunchOutcome CQtProcessLauncher::RunAndWait(const std::filesystem::path& program,
                                             const ProgramArguments& arguments,
                                             std::chrono::milliseconds timeLimit, std::stop_token stop,
                                             ProcessOutput* output)
{
    if (stop.stop_requested())
        return LaunchOutcome::Stopped;
    if (output != nullptr)
        output->errorTail.clear();

    // Helpers are handed workspace files under generated names, so every argument is plain text.
    QStringList argumentList;
    for (const std::filesystem::path& argument : arguments)
        argumentList << QString::fromStdString(argument.native());

    QProcess process;
    process.setProgram(QString::fromStdString(program.native()));
    process.setArguments(argumentList);
    process.setStandardInputFile(QProcess::nullDevice());
    if (output == nullptr)
    {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    // A helper must not outlive us: when this process ends, even by SIGKILL, the kernel ends the
    // helper. The signal follows the thread that started it, which is the one that waits here.
    const pid_t parent = ::getpid();
    const std::uint64_t limit =
        AddressSpaceForInput(m_addressSpaceLimit, LargestInput(arguments), MachineMemoryBytes());
    const rlim_t addressSpace = limit > 0 ? static_cast<rlim_t>(limit) : RLIM_INFINITY;
    process.setChildProcessModifier(
        [parent, addressSpace]
        {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) // the parent ended before the signal was armed
                ::_exit(127);
            // Lowered only: a limit the user set for the whole session stays when it is tighter.
            rlimit limit{};
            if (::getrlimit(RLIMIT_AS, &limit) == 0 && addressSpace < limit.rlim_cur)
            {
                limit.rlim_cur = addressSpace;
                ::setrlimit(RLIMIT_AS, &limit);
            }
        });
    process.start();
    if (!process.waitForStarted(-1))
        return LaunchOutcome::FailedToStart;

    COutputReader reader(output);
    QElapsedTimer elapsed;
    elapsed.start();
    // Short waits: a stop ends the program well within 100 ms.
    constexpr int kStopCheckIntervalMs = 25;
    while (!process.waitForFinished(kStopCheckIntervalMs) && process.state() != QProcess::NotRunning)
    {
        reader.Read(process, false);
        if (stop.stop_requested())
        {
            EndProcessGroup(process);
            return LaunchOutcome::Stopped;
        }
        if (elapsed.hasExpired(timeLimit.count()))
        {
            EndProcessGroup(process);
            return LaunchOutcome::TimedOut;
        }
    }
    reader.Read(process, true);
    if (process.exitStatus() == QProcess::CrashExit)
        return LaunchOutcome::Crashed;
    return process.exitCode() == 0 ? LaunchOutcome::Finished : LaunchOutcome::FailedStatus;
}
