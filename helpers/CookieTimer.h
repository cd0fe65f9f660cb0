#pragma once
#include <chrono>

#include "Deadline.h"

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
    Deadline m_deadline;
};
