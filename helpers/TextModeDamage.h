#pragma once
#include <filesystem>
#include <string_view>

// A PDF sent through a text-mode transfer (FTP in ASCII mode, some mail gateways) has every LF turned
// into CR LF, inside binary streams too, which breaks every compressed stream. The conversion is
// reversed exactly by turning each CR LF back into LF, because an original CR LF became CR CR LF.

// True when the bytes look converted: many CR LF pairs and not one LF on its own, which binary stream
// data of any size would hold.
bool LooksTextModeConverted(std::string_view bytes);

// Writes `bytes` with every CR LF turned into LF. False when the file cannot be written.
bool WriteWithLineFeedsRestored(std::string_view bytes, const std::filesystem::path& path);
