#pragma once
#include <cstddef>
#include <map>
#include <string_view>

// Small readings of raw PDF text, for the salvage passes that look at a file no reader could index.
// They accept any bytes, never throw and never read past the text they are given.

bool IsPdfWhite(char c);
bool IsPdfDigit(char c);

// The integer after `key` in a dictionary's text; -1 when absent, negative, or a reference (an
// object the damaged file may not hold any more).
long long IntegerAfter(std::string_view dictionary, std::string_view key);

// Where each object number is last defined ("N G obj" with N at a line's start or after white space),
// by the position of its "N": in a file with updates, the last definition is the newest.
std::map<long long, std::size_t> DirectObjects(std::string_view file);

// The number of the object whose "N G obj" is the last one before `position`, at most `reach` bytes
// back; -1 when there is none or an "endobj" comes between.
long long EnclosingObject(std::string_view file, std::size_t position, std::size_t reach);

// The key a repair puts into a font dictionary it made to stand in for a font the file lost. Readers
// ignore it; the inspector knows from it that what the font draws is not the page's own text.
inline constexpr const char* kStandInFontKey = "SorvaneStandIn";
