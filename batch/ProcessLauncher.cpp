#include "ProcessLauncher.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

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

} // namespace

LaunchOutcome CQtProcessLauncher::RunAndWait(const std::filesystem::path& program,
                                             const std::vector<std::wstring>& arguments,
                                             std::chrono::milliseconds timeLimit,
                                             const std::function<bool()>& pumpAndCheckStop)
{
    if (pumpAndCheckStop())
        return LaunchOutcome::Stopped;

    QStringList argumentList;
    for (const std::wstring& argument : arguments)
        argumentList << QString::fromStdWString(argument);

    QProcess process;
    process.setProgram(QString::fromStdString(program.native()));
    process.setArguments(argumentList);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1))
        return LaunchOutcome::FailedToStart;

    QElapsedTimer elapsed;
    elapsed.start();
    constexpr int kPumpIntervalMs = 100;
    while (!process.waitForFinished(kPumpIntervalMs) && process.state() != QProcess::NotRunning)
    {
        if (pumpAndCheckStop())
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
    if (process.exitStatus() == QProcess::CrashExit)
        return LaunchOutcome::Crashed;
    return process.exitCode() == 0 ? LaunchOutcome::Finished : LaunchOutcome::FailedStatus;
}
