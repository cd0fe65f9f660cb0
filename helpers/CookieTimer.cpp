#include "CookieTimer.h"

#include <atomic>

CookieTimer::CookieTimer(int& abortFlag, std::chrono::milliseconds limit)
    : m_thread(
          [this, &abortFlag, limit](std::stop_token stop)
          {
              std::unique_lock lock(m_mutex);
              m_wake.wait_for(lock, stop, limit, [] { return false; });
              if (!stop.stop_requested())
                  std::atomic_ref<int>(abortFlag).store(1);
          })
{
}
