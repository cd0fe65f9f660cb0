#include "ProcessLauncher.h"
#include "BatchFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// Gone, or a zombie that nobody has reaped yet: either way it runs no more.
bool ProcessEnded(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Requests the stop once `when` says true, looking every few milliseconds.
class CStopWhen
{
public:
    explicit CStopWhen(std::function<bool()> when)
        : m_watcher(
              [this, when = std::move(when)](std::stop_token end)
              {
                  while (!end.stop_requested() && !when())
                      std::this_thread::sleep_for(5ms);
                  m_stop.request_stop();
              })
    {
    }
    std::stop_token Token() const { return m_stop.get_token(); }

private:
    std::stop_source m_stop;
    std::jthread m_watcher; // last: it uses m_stop
};

struct LaunchCase
{
    const char* name;
    const char* script; // nullptr: no program at all
    std::chrono::milliseconds limit;
    int stopAfterMs; // -1: never
    LaunchOutcome expected;
};

const LaunchCase kLaunchCases[] = {
    {"ends well", "exit 0\n", 60s, -1, LaunchOutcome::Finished},
    {"ends with a failure status", "exit 3\n", 60s, -1, LaunchOutcome::FailedStatus},
    {"crashes", "kill -SEGV $$\n", 60s, -1, LaunchOutcome::Crashed},
    {"missing", nullptr, 60s, -1, LaunchOutcome::FailedToStart},
    {"hangs past the limit", "sleep 30\n", 100ms, -1, LaunchOutcome::TimedOut},
    {"stopped by the user while running", "sleep 30\n", 60s, 200, LaunchOutcome::Stopped},
    {"stop already asked: never started", "touch \"$0.ran\"\n", 60s, 0, LaunchOutcome::Stopped},
};

TEST(QtProcessLauncher, ReportsHowTheProgramEnded)
{
    for (const LaunchCase& c : kLaunchCases)
    {
        SCOPED_TRACE(c.name);
        CTestFolder folder;
        const fs::path program = folder.Root() / "helper";
        if (c.script != nullptr)
            WriteScript(program, c.script);
        const auto start = std::chrono::steady_clock::now();
        std::stop_source stop;
        if (c.stopAfterMs == 0)
            stop.request_stop();
        const CStopWhen stopLater(
            [&] { return c.stopAfterMs > 0 && std::chrono::steady_clock::now() - start >= c.stopAfterMs * 1ms; });
        CQtProcessLauncher launcher;
        const LaunchOutcome outcome =
            launcher.RunAndWait(program, {}, c.limit, c.stopAfterMs == 0 ? stop.get_token() : stopLater.Token());
        EXPECT_EQ(outcome, c.expected);
        EXPECT_FALSE(fs::exists(folder.Root() / "helper.ran"));
    }
}

TEST(QtProcessLauncher, PassesLongAndNonLatinArgumentsWhole)
{
    CTestFolder folder;
    const fs::path program = folder.Root() / "helper";
    const fs::path log = folder.Root() / "arguments";
    WriteScript(program, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + "'; done\n");
    const fs::path longPath =
        "/tmp/" + std::string(600, 'x') + "/\xe8\xab\x8b\xe6\xb1\x82 \"quoted\" \xe2\x82\xac.pdf";

    CQtProcessLauncher launcher;
    EXPECT_EQ(launcher.RunAndWait(program, {"quorinposter", longPath, "out put"}, 60s, {}),
              LaunchOutcome::Finished);
    EXPECT_EQ(ReadFile(log), "quorinposter\n" + longPath.string() + "\nout put\n");
}

TEST(QtProcessLauncher, AnswersAStopWhileWaitingAndEndsWhatTheHelperStarted)
{
    CTestFolder folder;
    const fs::path program = folder.Root() / "helper";
    const fs::path pidFile = folder.Root() / "child.pid";
    // The helper leaves a child of its own behind; ending the helper must end the child too.
    WriteScript(program, "sleep 30 &\necho $! > '" + pidFile.string() + "'\nwait\n");

    const CStopWhen stop([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; });
    CQtProcessLauncher launcher;
    const LaunchOutcome outcome = launcher.RunAndWait(program, {}, 60s, stop.Token());
    EXPECT_EQ(outcome, LaunchOutcome::Stopped);
    const pid_t child = std::stoi(ReadFile(pidFile));
    bool childGone = false;
    for (int i = 0; i < 200 && !childGone; ++i)
    {
        childGone = ProcessEnded(child);
        if (!childGone)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(childGone);
}

TEST(QtProcessLauncher, HandsOverOutputLinesAndTheLastErrorLines)
{
    CTestFolder folder;
    const fs::path program = folder.Root() / "helper";
    // Lines as they come (the last one without its line end), one far too long line that is dropped,
    // and more error lines than are kept.
    WriteScript(program, "echo 'page 1 of 2'\n"
                         "head -c 70000 /dev/zero | tr '\\0' x; echo\n"
                         "for n in 1 2 3 4 5 6 7; do echo \"error $n\" >&2; done\n"
                         "printf 'page 2 of 2'\n"
                         "exit 1\n");
    ProcessOutput output;
    std::vector<std::string> lines;
    output.onOutputLine = [&](const std::string& line) { lines.push_back(line); };
    output.errorTail = {"left from before"};

    CQtProcessLauncher launcher;
    EXPECT_EQ(launcher.RunAndWait(
                  program, {}, 60s, {}, &output),
              LaunchOutcome::FailedStatus);
    EXPECT_EQ(lines, (std::vector<std::string>{"page 1 of 2", "page 2 of 2"}));
    EXPECT_EQ(output.errorTail,
              (std::vector<std::string>{"error 3", "error 4", "error 5", "error 6", "error 7"}));
}

// A helper that asks for a 256 MiB buffer: refused under a lowered limit, so it fails by itself with
// its own message instead of growing; given under the default limit and without one.
TEST(QtProcessLauncher, KeepsEachHelperWithinItsAddressSpaceLimit)
{
    CTestFolder folder;
    const fs::path program = folder.Root() / "helper";
    WriteScript(program, "exec dd if=/dev/zero of=/dev/null bs=256M count=1\n");
    struct LimitCase
    {
        const char* name;
        std::optional<std::uint64_t> bytes; // nothing: the launcher's default
        LaunchOutcome expected;
    };
    const LimitCase cases[] = {
        {"lowered to 64 MiB", std::uint64_t{64} << 20, LaunchOutcome::FailedStatus},
        {"the default", std::nullopt, LaunchOutcome::Finished},
        {"none", std::uint64_t{0}, LaunchOutcome::Finished},
    };
    for (const LimitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CQtProcessLauncher launcher;
        if (c.bytes)
            launcher.SetAddressSpaceLimit(*c.bytes);
        ProcessOutput output;
        EXPECT_EQ(launcher.RunAndWait(
                      program, {}, 60s, {}, &output),
                  c.expected);
        if (c.expected == LaunchOutcome::FailedStatus)
        {
            ASSERT_FALSE(output.errorTail.empty());
            EXPECT_NE(output.errorTail.back().find("memory exhausted"), std::string::npos)
                << output.errorTail.back();
        }
    }
}

// The default limit grows with the helper's input, so a large source is not refused for its size, but
// never beyond the machine's memory; a limit that was set stays as set.
TEST(QtProcessLauncher, DefaultAddressSpaceFollowsTheInputUpToTheMachinesMemory)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    constexpr std::uint64_t kDefault = kDefaultAddressSpaceLimitMiB * kMiB;
    struct Case
    {
        const char* name;
        std::uint64_t configured, input, memory, expected;
    };
    const Case cases[] = {
        {"small input", kDefault, 10 * kMiB, 16384 * kMiB, kDefault + 20 * kMiB},
        {"1.5 GiB input", kDefault, 1536 * kMiB, 16384 * kMiB, kDefault + 3072 * kMiB},
        {"capped by memory", kDefault, 10240 * kMiB, 8192 * kMiB, 8192 * kMiB},
        {"never below the default", kDefault, 0, 1024 * kMiB, kDefault},
        {"memory unknown", kDefault, 1536 * kMiB, 0, kDefault},
        {"set by the user", 512 * kMiB, 1536 * kMiB, 16384 * kMiB, 512 * kMiB},
        {"no limit", 0, 1536 * kMiB, 16384 * kMiB, 0},
        {"huge input", kDefault, UINT64_MAX - 1, 16384 * kMiB, 16384 * kMiB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressSpaceForInput(c.configured, c.input, c.memory), c.expected) << c.name;

    // A real helper given a 3 GiB input (sparse: no disk used) gets the room for it.
    if (MachineMemoryBytes() < kDefault + 6144 * kMiB)
        GTEST_SKIP() << "too little memory here to tell the grown limit from the ceiling";
    CTestFolder folder;
    const fs::path input = folder.Root() / "large.pdf";
    {
        std::ofstream(input, std::ios::binary);
    }
    fs::resize_file(input, 3072 * kMiB);
    const fs::path program = folder.Root() / "helper";
    WriteScript(program, "ulimit -v\n");
    std::vector<std::string> lines;
    ProcessOutput output;
    output.onOutputLine = [&](const std::string& line) { lines.push_back(line); };
    CQtProcessLauncher launcher;
    launcher.SetAddressSpaceLimit(kDefault); // what the pipeline sets when nothing is configured
    EXPECT_EQ(
        launcher.RunAndWait(
            program, {"quorinposter", input, "out"}, 60s, {}, &output),
        LaunchOutcome::Finished);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(std::stoull(lines[0]), (kDefault + 6144 * kMiB) / 1024); // ulimit -v counts KiB
}

// That a helper ends with the process that started it is tested on the real tool (cli_tests).

} // namespace
