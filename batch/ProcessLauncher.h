#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

// Starts one external program and waits for it, without a shell and without a window. The wait stays
// responsive: the stop token is looked at every few tens of milliseconds, and once a stop is requested
// the program is ended at once. A program still running at timeLimit is ended too, and so is one whose parent
// (this process) ends first. Tests substitute fakes or run small scripts through CQtProcessLauncher.
// Nothing here throws except on allocation failure and what onOutputLine throws.

enum class LaunchOutcome
{
    Finished,      // ended by itself with exit status 0
    FailedStatus,  // ended by itself with a non-zero status
    Crashed,       // ended by a signal
    FailedToStart, // missing, not executable, or refused by the system
    TimedOut,      // ended by us at the time limit
    Stopped,       // ended by us because the user stopped the run (or never started after a stop)
};

// What the program writes, for callers that want it; without one both streams are discarded.
struct ProcessOutput
{
    // Each line of standard output as it arrives, without its line end, from within the wait. A line
    // longer than kMaxOutputLine is dropped whole, so a runaway program cannot fill the memory.
    std::function<void(const std::string& line)> onOutputLine;
    // Filled by the launcher: the last kErrorTailLines lines of standard error, oldest first.
    std::vector<std::string> errorTail;
};

inline constexpr std::size_t kMaxOutputLine = 64 * 1024;
// What each program started may map at most, unless set otherwise: a file that makes a helper inflate
// gigabytes fails in that helper instead of taking the machine's memory. A helper maps its input and
// builds its output beside it, so under the default the limit grows by twice the size of the largest
// regular file among the program's arguments, up to the machine's memory (AddressSpaceForInput).
inline constexpr std::uint64_t kDefaultAddressSpaceLimitMiB = 2048;

// The limit for a program whose largest input file has inputBytes: `configured` when it is not the
// default (or is 0, no limit), else the default plus twice the input, at most machineMemory, never
// below the default.
std::uint64_t AddressSpaceForInput(std::uint64_t configured, std::uint64_t inputBytes,
                                   std::uint64_t machineMemory);
// The machine's physical memory in bytes, 0 when unknown.
std::uint64_t MachineMemoryBytes();
inline constexpr std::size_t kErrorTailLines = 5;

// A program's arguments in the system's own form: paths pass as they are, words as paths of one part.
using ProgramArguments = std::vector<std::filesystem::path>;

// Launchers may be called from several threads at once, each call waiting on its own thread.
class IProcessLauncher
{
public:
    virtual ~IProcessLauncher() = default;
    virtual LaunchOutcome RunAndWait(const std::filesystem::path& program, const ProgramArguments& arguments,
                                     std::chrono::milliseconds timeLimit, std::stop_token stop,
                                     ProcessOutput* output = nullptr) = 0;
    // The address-space limit of the programs started from now on, in bytes; 0 for none. The default
    // (kDefaultAddressSpaceLimitMiB) follows each program's input (AddressSpaceForInput). Launchers
    // that start no real process ignore it.
    virtual void SetAddressSpaceLimit(std::uint64_t bytes) { (void)bytes; }
};

// Over QProcess. Needs a QCoreApplication in the process.
class CQtProcessLauncher : public IProcessLauncher
{
public:
    LaunchOutcome RunAndWait(const std::filesystem::path& program, const ProgramArguments& arguments,
                             std::chrono::milliseconds timeLimit, std::stop_token stop,
                             ProcessOutput* output = nullptr) override;
    void SetAddressSpaceLimit(std::uint64_t bytes) override { m_addressSpaceLimit = bytes; }

private:
    std::uint64_t m_addressSpaceLimit = kDefaultAddressSpaceLimitMiB << 20;
};
