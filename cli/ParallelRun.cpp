#include "ParallelRun.h"

#include "FolderTools.h"
#include "WidePath.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

volatile std::sig_atomic_t g_stopStarting = 0;
volatile std::sig_atomic_t g_stopNow = 0;

struct RunningFile
{
    ParallelOutcome outcome;
    pid_t pid = -1;
    int output = -1; // read end of the child's standard output
    bool signalled = false;
};

// The child's standard output goes to a pipe, its standard error nowhere: with several files at once
// their progress lines would only interleave. It gets a process group of its own so that Ctrl+C at
// the terminal reaches this process alone, and it ends when this process ends.
pid_t StartFile(const ParallelSettings& settings, const fs::path& folder, const fs::path& source, int& output)
{
    std::vector<std::string> arguments = {settings.tool.string(), "--into", folder.string(), "--json"};
    arguments.insert(arguments.end(), settings.passOn.begin(), settings.passOn.end());
    arguments.push_back("--");
    arguments.push_back(source.string());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        if (nothing >= 0)
            ::dup2(nothing, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (pid < 0)
    {
        ::close(pipeEnds[0]);
        return -1;
    }
    output = pipeEnds[0];
    return pid;
}

void ReadAvailable(RunningFile& file)
{
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = ::read(file.output, buffer, sizeof buffer);
        if (count > 0)
        {
            // A result line is a few kilobytes; anything far beyond is not one.
            if (file.outcome.json.size() < (1u << 20))
                file.outcome.json.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || (count < 0 && errno != EAGAIN))
        {
            ::close(file.output);
            file.output = -1;
        }
        return;
    }
}

// The last complete line: the file's result.
std::string LastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    const std::size_t start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

void WaitForOutput(std::vector<std::unique_ptr<RunningFile>>& running)
{
    std::vector<pollfd> watched;
    for (const auto& file : running)
    {
        if (file->output >= 0)
            watched.push_back({file->output, POLLIN, 0});
    }
    // Short waits: stops are noticed within 100 ms. A file whose output has closed is ending: look for
    // its end again almost at once, so the next file starts without a pause.
    const bool ending = watched.size() < running.size();
    if (::poll(watched.data(), watched.size(), ending ? 2 : 100) <= 0)
        return;
    for (auto& file : running)
    {
        if (file->output < 0)
            continue;
        const auto found = std::find_if(watched.begin(), watched.end(),
                                        [&](const pollfd& entry) { return entry.fd == file->output; });
        if (found != watched.end() && found->revents != 0)
            ReadAvailable(*file);
    }
}

} // namespace

void ParallelStopStarting()
{
    g_stopStarting = 1;
}

void ParallelStopNow()
{
    g_stopStarting = 1;
    g_stopNow = 1;
}

void ParallelClearStop()
{
    g_stopStarting = 0;
    g_stopNow = 0;
}

fs::path OwnExecutable()
{
    std::error_code ec;
    fs::path own = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : own;
}

std::vector<ParallelOutcome> RunParallel(const ParallelSettings& settings,
                                         const std::vector<fs::path>& sources,
                                         const ParallelObserver& onFinished)
{
    std::vector<ParallelOutcome> outcomes;
    std::vector<std::unique_ptr<RunningFile>> running;
    const unsigned jobs = std::max(1u, settings.jobs);
    std::size_t next = 0;
    while (!running.empty() || (next < sources.size() && !g_stopStarting))
    {
        while (running.size() < jobs && next < sources.size() && !g_stopStarting)
        {
            auto file = std::make_unique<RunningFile>();
            file->outcome.index = next;
            file->outcome.source = sources[next];
            file->outcome.outputFolder =
                ClaimOutputFolder(settings.targetFolder, WideFromPath(sources[next]));
            ++next;
            if (!file->outcome.outputFolder.empty())
                file->pid =
                    StartFile(settings, file->outcome.outputFolder, file->outcome.source, file->output);
            if (file->pid < 0)
            {
                outcomes.push_back(file->outcome); // not repaired: no folder or no process
                if (onFinished)
                    onFinished(outcomes.back());
                continue;
            }
            ::fcntl(file->output, F_SETFL, O_NONBLOCK);
            running.push_back(std::move(file));
        }
        if (g_stopNow)
        {
            for (auto& file : running)
            {
                if (!file->signalled)
                    ::kill(file->pid, SIGTERM); // the file's run ends its helpers and stops
                file->signalled = true;
            }
        }
        WaitForOutput(running);
        for (auto it = running.begin(); it != running.end();)
        {
            RunningFile& file = **it;
            int status = 0;
            if (::waitpid(file.pid, &status, WNOHANG) != file.pid)
            {
                ++it;
                continue;
            }
            if (file.output >= 0)
                ReadAvailable(file); // what the file's run wrote before it ended is in the pipe
            if (file.output >= 0)
                ::close(file.output); // a process it left behind still holds the pipe: not ours to wait for
            file.outcome.json = LastLine(file.outcome.json);
            file.outcome.repaired = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (file.signalled)
            {
                file.outcome.stopped = true;
                file.outcome.repaired = false;
                file.outcome.json.clear();
                DeleteFolderTree(file.outcome.outputFolder);
            }
            outcomes.push_back(file.outcome);
            if (onFinished)
                onFinished(outcomes.back());
            it = running.erase(it);
        }
    }
    std::sort(outcomes.begin(), outcomes.end(),
              [](const ParallelOutcome& a, const ParallelOutcome& b) { return a.index < b.index; });
    return outcomes;
}
