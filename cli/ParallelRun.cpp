#include "ParallelRun.h"

#include "FolderTools.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// The two stops of a parallel run.
struct Stops
{
    std::stop_token starting;
    std::stop_token now;
    bool NoMoreFiles() const { return starting.stop_requested() || now.stop_requested(); }
};

// One run of the tool that repairs the files it is handed, one after another (see kWorkerOption).
struct Worker
{
    pid_t pid = -1;
    int input = -1;                      // write end of its standard input: the files it is handed
    int output = -1;                     // read end of its standard output: their result lines
    std::string unread;                  // output not yet a whole line
    std::optional<ParallelOutcome> file; // the file it repairs now
    bool signalled = false;              // asked to stop that file
};

// The worker's standard error goes nowhere: with several files at once their progress lines would only
// interleave. It gets a process group of its own so that Ctrl+C at the terminal reaches this process
// alone, and it ends when this process ends.
bool StartWorker(const ParallelSettings& settings, Worker& worker)
{
    std::vector<std::string> arguments = {settings.tool.string(), kWorkerOption, "--json"};
    arguments.insert(arguments.end(), settings.passOn.begin(), settings.passOn.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int toWorker[2];
    int fromWorker[2];
    if (::pipe2(toWorker, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(fromWorker, O_CLOEXEC) != 0)
    {
        ::close(toWorker[0]);
        ::close(toWorker[1]);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(toWorker[0], STDIN_FILENO);
        ::dup2(fromWorker[1], STDOUT_FILENO);
        if (nothing >= 0)
            ::dup2(nothing, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toWorker[0]);
    ::close(fromWorker[1]);
    if (pid < 0)
    {
        ::close(toWorker[1]);
        ::close(fromWorker[0]);
        return false;
    }
    worker.pid = pid;
    worker.input = toWorker[1];
    worker.output = fromWorker[0];
    ::fcntl(worker.output, F_SETFL, O_NONBLOCK);
    return true;
}

void CloseInput(Worker& worker)
{
    if (worker.input >= 0)
        ::close(worker.input);
    worker.input = -1;
}

// Hands the worker its next file; false when the worker can no longer take one.
bool HandOver(Worker& worker, const ParallelOutcome& file)
{
    std::string job = file.outputFolder.string();
    job.push_back('\0');
    job += file.source.string();
    job.push_back('\0');
    std::size_t written = 0;
    while (written < job.size())
    {
        const ssize_t count = ::write(worker.input, job.data() + written, job.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    worker.file = file;
    return true;
}

void Finish(ParallelOutcome outcome, std::vector<ParallelOutcome>& outcomes,
            const ParallelObserver& onFinished)
{
    outcomes.push_back(std::move(outcome));
    if (onFinished)
        onFinished(outcomes.back());
}

// The worker's file is over. One that a stop ended leaves no folder, so nothing half-made is left.
void EndFile(Worker& worker, bool repaired, std::vector<ParallelOutcome>& outcomes,
             const ParallelObserver& onFinished)
{
    ParallelOutcome& file = *worker.file;
    file.repaired = repaired && !worker.signalled;
    if (worker.signalled)
    {
        file.stopped = true;
        file.json.clear();
        file.text.clear();
        DeleteFolderTree(file.outputFolder);
    }
    Finish(std::move(file), outcomes, onFinished);
    worker.file.reset();
}

// A whole line of the worker's output: its file's result line, or the line that says the file is done
// and with which exit status.
void TakeLine(Worker& worker, const std::string& line, std::vector<ParallelOutcome>& outcomes,
              const ParallelObserver& onFinished)
{
    if (!worker.file)
        return;
    if (!line.empty() && line.front() == '{')
    {
        // A result line is a few kilobytes; anything far beyond is not one.
        if (line.size() < (1u << 20))
            worker.file->json = line;
        return;
    }
    const std::string_view text = kWorkerTextLine;
    if (line.compare(0, text.size(), text) == 0)
    {
        if (worker.file->text.size() < (1u << 20))
            worker.file->text += line.substr(text.size()) + "\n";
        return;
    }
    const std::string_view done = kWorkerDoneLine;
    if (line.compare(0, done.size(), done) != 0)
        return;
    int status = -1;
    std::from_chars(line.data() + done.size(), line.data() + line.size(), status);
    EndFile(worker, status == 0, outcomes, onFinished);
}

void ReadAvailable(Worker& worker, std::vector<ParallelOutcome>& outcomes, const ParallelObserver& onFinished)
{
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = ::read(worker.output, buffer, sizeof buffer);
        if (count > 0)
        {
            worker.unread.append(buffer, static_cast<std::size_t>(count));
            std::size_t end;
            while ((end = worker.unread.find('\n')) != std::string::npos)
            {
                const std::string line = worker.unread.substr(0, end);
                worker.unread.erase(0, end + 1);
                TakeLine(worker, line, outcomes, onFinished);
            }
            if (worker.unread.size() > (2u << 20))
                worker.unread.clear(); // no line of ours is that long
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || (count < 0 && errno != EAGAIN))
        {
            ::close(worker.output);
            worker.output = -1;
        }
        return;
    }
}

void WaitForOutput(std::vector<std::unique_ptr<Worker>>& workers, std::vector<ParallelOutcome>& outcomes,
                   const ParallelObserver& onFinished)
{
    std::vector<pollfd> watched;
    for (const auto& worker : workers)
    {
        if (worker->output >= 0)
            watched.push_back({worker->output, POLLIN, 0});
    }
    // Short waits: stops are noticed within 100 ms. A worker whose output has closed is ending: look
    // for its end again almost at once.
    const bool ending = watched.size() < workers.size();
    if (::poll(watched.data(), watched.size(), ending ? 2 : 100) <= 0)
        return;
    for (auto& worker : workers)
    {
        if (worker->output < 0)
            continue;
        const auto found = std::find_if(watched.begin(), watched.end(),
                                        [&](const pollfd& entry) { return entry.fd == worker->output; });
        if (found != watched.end() && found->revents != 0)
            ReadAvailable(*worker, outcomes, onFinished);
    }
}

// A worker that has ended: the file it still held was not finished.
bool Reap(Worker& worker, std::vector<ParallelOutcome>& outcomes, const ParallelObserver& onFinished)
{
    int status = 0;
    if (worker.output >= 0 || ::waitpid(worker.pid, &status, WNOHANG) != worker.pid)
        return false;
    CloseInput(worker);
    if (worker.file)
        EndFile(worker, false, outcomes, onFinished);
    return true;
}

// Gives each idle worker the next file, starting workers up to settings.jobs. A file's folder is decided
// just before it starts, in list order, so any number of jobs gives the folders of a serial run.
void HandOutFiles(const ParallelSettings& settings, const std::vector<fs::path>& sources, std::size_t& next,
                  std::vector<std::unique_ptr<Worker>>& workers, std::vector<ParallelOutcome>& outcomes,
                  const ParallelObserver& onFinished, const Stops& stops)
{
    const std::size_t jobs = std::max(1u, settings.jobs);
    while (next < sources.size() && !stops.NoMoreFiles())
    {
        const auto idle =
            std::find_if(workers.begin(), workers.end(),
                         [](const auto& worker) { return !worker->file && worker->input >= 0; });
        Worker* worker = idle != workers.end() ? idle->get() : nullptr;
        if (worker == nullptr && workers.size() < jobs)
        {
            auto started = std::make_unique<Worker>();
            if (StartWorker(settings, *started))
            {
                workers.push_back(std::move(started));
                worker = workers.back().get();
            }
        }
        if (worker == nullptr && !workers.empty())
            return; // the running workers take the next files as they become free
        ParallelOutcome file;
        file.index = next;
        file.source = sources[next];
        file.outputFolder = ClaimOutputFolder(settings.targetFolder, sources[next]);
        ++next;
        if (worker != nullptr && !file.outputFolder.empty())
        {
            if (HandOver(*worker, file))
            {
                if (settings.onStarted)
                    settings.onStarted(file.index);
                continue;
            }
            CloseInput(*worker); // it has ended: it takes nothing more
        }
        Finish(std::move(file), outcomes, onFinished); // not repaired: no folder or no process
    }
}

class CIgnoreBrokenPipes
{
public:
    CIgnoreBrokenPipes()
    {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &m_previous);
    }
    ~CIgnoreBrokenPipes() { ::sigaction(SIGPIPE, &m_previous, nullptr); }
    CIgnoreBrokenPipes(const CIgnoreBrokenPipes&) = delete;
    CIgnoreBrokenPipes& operator=(const CIgnoreBrokenPipes&) = delete;

private:
    struct sigaction m_previous
    {
    };
};

} // namespace

fs::path OwnExecutable()
{
    std::error_code ec;
    fs::path own = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : own;
}

std::vector<ParallelOutcome> RunParallel(const ParallelSettings& settings,
                                         const std::vector<fs::path>& sources,
                                         const ParallelObserver& onFinished, std::stop_token stopStarting,
                                         std::stop_token stopNow)
{
    const Stops stops{stopStarting, stopNow};
    // A worker that ended early must not end this process as its input is written.
    const CIgnoreBrokenPipes ignoreBrokenPipes;
    std::vector<ParallelOutcome> outcomes;
    std::vector<std::unique_ptr<Worker>> workers;
    std::size_t next = 0;
    const auto moreToStart = [&] { return next < sources.size() && !stops.NoMoreFiles(); };
    while (!workers.empty() || moreToStart())
    {
        HandOutFiles(settings, sources, next, workers, outcomes, onFinished, stops);
        if (!moreToStart())
        {
            for (auto& worker : workers)
            {
                CloseInput(*worker); // nothing more to do: each ends once its file is done
                if (stops.now.stop_requested() && worker->file && !worker->signalled)
                {
                    ::kill(worker->pid, SIGTERM); // the file's run ends its helpers and stops
                    worker->signalled = true;
                }
            }
        }
        WaitForOutput(workers, outcomes, onFinished);
        std::erase_if(workers, [&](const auto& worker) { return Reap(*worker, outcomes, onFinished); });
    }
    std::sort(outcomes.begin(), outcomes.end(),
              [](const ParallelOutcome& a, const ParallelOutcome& b) { return a.index < b.index; });
    return outcomes;
}
