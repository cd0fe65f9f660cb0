#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Starts one external program and waits for it, without a shell and without a window. The wait stays
// responsive: pumpAndCheckStop is called at least every 100 ms, and when it returns true the program
// is ended at once. A program still running at timeLimit is ended too. Tests substitute fakes or
// run small scripts through CQtProcessLauncher. Nothing here throws except on allocation failure.

enum class LaunchOutcome
{
    Finished,      // ended by itself with exit status 0
    FailedStatus,  // ended by itself with a non-zero status
    Crashed,       // ended by a signal
    FailedToStart, // missing, not executable, or refused by the system
    TimedOut,      // ended by us at the time limit
    Stopped,       // ended by us because the user stopped the run (or never started after a stop)
};

class IProcessLauncher
{
public:
    virtual ~IProcessLauncher() = default;
    virtual LaunchOutcome RunAndWait(const std::filesystem::path& program,
                                     const std::vector<std::wstring>& arguments,
                                     std::chrono::milliseconds timeLimit,
                                     const std::function<bool()>& pumpAndCheckStop) = 0;
};

// Over QProcess. Needs a QCoreApplication in the process.
class CQtProcessLauncher : public IProcessLauncher
{
public:
    LaunchOutcome RunAndWait(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                             std::chrono::milliseconds timeLimit,
                             const std::function<bool()>& pumpAndCheckStop) override;
};
