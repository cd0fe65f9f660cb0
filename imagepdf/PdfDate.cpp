#include "PdfDate.h"

#include <cstdio>
#include <time.h>

std::string FormatPdfDate(const std::tm& localTime, long secondsWestOfUtc)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%d%02d%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                  localTime.tm_mday);
    const char* sign = secondsWestOfUtc < 0 ? "+" : secondsWestOfUtc > 0 ? "-" : "Z";
    return std::string(digits) + sign + "''";
}

std::string FormatPdfDate(std::chrono::system_clock::time_point moment)
{
    tzset();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&seconds, &local);
    // `timezone` is the standard-time offset, daylight saving left out, which is the one the date shows.
    return FormatPdfDate(local, timezone);
}
