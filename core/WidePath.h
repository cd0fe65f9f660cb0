#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Wide texts and file-system paths, as UTF-8 on disk whatever the process locale is. The standard
// library's own conversion follows the locale and throws in the "C" locale on any non-ASCII name.
//
// A name on disk is bytes, and need not be UTF-8. So that every name the system gives survives the
// way through the pipeline's wide texts, a byte 0xXY that is not part of valid UTF-8 becomes the
// code unit U+DCXY (a lone low surrogate, which no valid text contains) and turns back into the
// byte 0xXY: PathFromWide(WideFromPath(p)) == p for every path. The other way round holds for every
// text without such code units. Other characters that UTF-8 cannot carry (other lone surrogates,
// values above U+10FFFF) become U+FFFD. Show such a text through DisplayText, never as it is.
std::filesystem::path PathFromWide(const std::wstring& text);
std::wstring WideFromPath(const std::filesystem::path& path);

// For showing a path to a person: each byte that is not UTF-8 written as "\xff" (four characters,
// lower-case hex), everything else as it is. Not for opening files: the result names another file.
std::wstring DisplayText(const std::wstring& text);
std::wstring DisplayText(const std::filesystem::path& path);

// DisplayText as UTF-8 bytes for a terminal or a log: always valid UTF-8.
std::string DisplayUtf8(const std::wstring& text);
// Bytes as a name or a message gives them, shown the same way.
std::string DisplayUtf8(std::string_view bytes);
