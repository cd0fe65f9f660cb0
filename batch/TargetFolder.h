#pragma once
#include <filesystem>

// Checks a target folder the user has just chosen (the GUI calls it after its folder dialog). A
// folder on a read-only file system or on an optical disc (iso9660, udf) cannot take the repaired
// files; the caller then shows TranslateText(kUnsuitableTargetText) and asks again. A folder whose
// file system cannot be examined is accepted: the engine then reports per file what went wrong.

inline constexpr const wchar_t* kUnsuitableTargetText =
    L"Please provide appropriate path for saving repaired file(s)";

bool IsSuitableTargetFolder(const std::filesystem::path& folder);

// The decision alone, on what statfs reported.
bool IsSuitableFileSystem(unsigned long fileSystemType, bool readOnly);
