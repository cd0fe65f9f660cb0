#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// Calls `expire` from a thread of its own once `limit` has passed, unless the object goes first: its
// destructor stops and joins that thread. A page's drawing time and a helper's whole run are both
// watched this way.
class Deadline
{
public:
    Deadline(std::chrono::milliseconds limit, std::function<void()> expire)
        : m_thread(
              [this, limit, expire = std::move(expire)](std::stop_token stop)
              {
                  std::unique_lock lock(m_mutex);
                  m_wake.wait_for(lock, stop, limit, [] { return false; });
                  if (!stop.stop_requested())
                      expire();
              })
    {
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last: stopped and joined before the members it uses go
};
