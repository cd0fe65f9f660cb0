#pragma once
#include <filesystem>
#include <string>

// Names and texts as a terminal, a log or a window may show them. A file name may hold any byte but
// '/' and NUL: printed as it is, a newline in it starts a line that looks like the program's own, and
// ESC, BEL or CR drive the terminal. So every control character is written as an escape, and so is
// every byte that is not UTF-8 (as DisplayText in WidePath.h does):
//   - C0 controls and DEL (U+0000..U+001F, U+007F): "\x1b"
//   - C1 controls, line and paragraph separators, direction overrides and isolates: "\u0085"
//   - bytes that are not UTF-8 (U+DC80..U+DCFF in a wide text): "\xff"
// Everything else is left as it is. The result names another file: it is for reading, never for
// opening. Nothing here throws except on allocation failure.
std::wstring PrintableText(const std::wstring& text);

// PrintableText as UTF-8 bytes: always valid UTF-8, without a control character.
std::string PrintableUtf8(const std::wstring& text);
std::string PrintableUtf8(const std::filesystem::path& path); // bytes as the system gives them
