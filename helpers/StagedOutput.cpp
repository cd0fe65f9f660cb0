#include "StagedOutput.h"

#include "RandomName.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Every live staging entry of the process, so that a run past its time can clean up before it ends.
struct Registry
{
    std::mutex mutex;
    std::set<const std::filesystem::path*> staging;
    bool committed = false;
};

Registry& LiveEntries()
{
    static Registry registry;
    return registry;
}

std::string ErrnoText(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

} // namespace

StagedOutput::StagedOutput(fs::path final, Kind kind) : m_final(std::move(final)), m_kind(kind)
{
    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    const fs::path folder = m_final.parent_path().empty() ? fs::path(".") : m_final.parent_path();
    // A name starting with a dot and ending in .part: hidden in listings, plainly not a result.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // Appended piece by piece: GCC 12 reports a false -Wrestrict on `"." + std::string&&`.
        std::string name = ".";
        name += m_final.filename().string();
        name += '.';
        name += NewGuidText();
        name += ".part";
        fs::path candidate = folder / name;
        int result = -1;
        if (m_kind == Kind::File)
        {
            // 0666 under the user's umask: the final file gets the permissions of any new file.
            result = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (result >= 0)
                ::close(result);
        }
        else
        {
            result = ::mkdir(candidate.c_str(), 0777);
        }
        if (result >= 0)
        {
            m_staging = std::move(candidate);
            live.staging.insert(&m_staging);
            return;
        }
        if (errno != EEXIST)
        {
            m_reason = ErrnoText("cannot create " + candidate.string(), errno);
            return;
        }
    }
    m_reason = "cannot find a free temporary name beside " + m_final.string();
}

StagedOutput::~StagedOutput()
{
    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    live.staging.erase(&m_staging);
    if (m_committed || m_staging.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_staging, ignored);
}

void StagedOutput::BeginRun()
{
    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    live.committed = false;
}

void StagedOutput::AbandonAllAndExit(int status)
{
    Registry& live = LiveEntries();
    live.mutex.lock(); // held until the end: nothing is staged or committed any more
    if (live.committed)
    {
        live.mutex.unlock();
        return;
    }
    // The run's own thread may still be adding a file to a staged folder: try again if one appeared.
    std::error_code ignored;
    for (int attempt = 0; attempt < 3; ++attempt)
        for (const fs::path* staging : live.staging)
            fs::remove_all(*staging, ignored);
    std::_Exit(status);
}

bool StagedOutput::Commit()
{
    if (!IsReady() || m_committed)
        return m_committed;

    if (m_kind == Kind::File)
    {
        // Data on disk before the name: a crash then leaves the old output or the whole new one.
        const int fd = ::open(m_staging.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
        {
            m_reason = ErrnoText("cannot flush " + m_staging.string(), errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
    }

    Registry& live = LiveEntries();
    const std::lock_guard lock(live.mutex);
    if (::rename(m_staging.c_str(), m_final.c_str()) != 0)
    {
        m_reason = ErrnoText("cannot rename onto " + m_final.string(), errno);
        return false;
    }
    m_committed = true;
    live.committed = true;
    return true;
}
