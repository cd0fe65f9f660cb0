#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The tool's texts for people: a text table key in the current language as UTF-8, its %1, %2 ... and
// plural choices filled from values (UTF-8, already printable). Nothing here throws except on
// allocation failure.
std::string CliText(const wchar_t* key, const std::vector<std::string>& values = {});

// A path as the terminal shows it: control characters and bytes that are not UTF-8 escaped.
std::string DisplayPath(const std::filesystem::path& path);
