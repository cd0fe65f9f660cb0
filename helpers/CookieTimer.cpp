/*
 * Arms a Deadline whose expiry atomically stores 1 into the given abort flag.
 */
#include "CookieTimer.h"

#include <atomic>

CookieTimer::CookieTimer(int& abortFlag, std::chrono::milliseconds limit)
    : m_deadline(limit, [&abortFlag] { std::atomic_ref<int>(abortFlag).store(1); })
{
}
