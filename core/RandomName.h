#pragma once
#include <string>

// A new random GUID in its registry text form: braces, upper-case hex, "{8-4-4-4-12}", version 4.
// Scratch names and staged file names are made from it, so they never collide between runs or
// processes. Nothing here throws except on allocation failure.
std::string NewGuidText();
