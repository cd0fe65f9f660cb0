#pragma once
#include <filesystem>
#include <string>

// Wide texts and file-system paths, as UTF-8 on disk whatever the process locale is. The standard
// library's own conversion follows the locale and throws in the "C" locale on any non-ASCII name; Qt
// always takes UTF-8, so the writer and its codec agree on every name. Characters that UTF-8 cannot
// carry (lone surrogates, values above U+10FFFF) and bytes that are not UTF-8 become U+FFFD.
std::filesystem::path PathFromWide(const std::wstring& text);
std::wstring WideFromPath(const std::filesystem::path& path);
