#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

// Abandons the drawing of one page when it runs past its time: MuPDF's interpreter polls the abort
// flag of the page's cookie (pass `cookie.abort`), which this timer raises from its own thread. The
// cookie must outlive the timer.
class CookieTimer
{
public:
    CookieTimer(int& abortFlag, std::chrono::milliseconds limit);
    CookieTimer(const CookieTimer&) = delete;
    CookieTimer& operator=(const CookieTimer&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last: stopped and joined before the members it uses go
};
