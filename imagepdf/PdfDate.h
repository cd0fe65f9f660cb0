#pragma once
#include <chrono>
#include <ctime>
#include <string>

// The date text of the image PDF's /CreationDate and /ModDate: the local calendar date as eight digits,
// then the sign of the zone's standard offset ("+" east of UTC, "-" west, "Z" on it) and two apostrophes,
// for example 20260305+''. The time of day and the size of the offset are not written.
std::string FormatPdfDate(const std::tm& localTime, long secondsWestOfUtc);

// The same for a moment, in the process's time zone (TZ), standard time only.
std::string FormatPdfDate(std::chrono::system_clock::time_point moment);
