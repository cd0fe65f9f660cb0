/*
 * Rejects target folders on read-only or optical file systems and accepts those whose file system
 * cannot be examined.
 */
#include "TargetFolder.h"

#include "FileSystemInfo.h"

bool IsSuitableFileSystem(unsigned long fileSystemType, bool readOnly)
{
    return !readOnly && !IsOpticalFileSystem(fileSystemType);
}

bool IsSuitableTargetFolder(const std::filesystem::path& folder)
{
    const FileSystemInfo info = ReadFileSystemInfo(folder);
    return !info.known || (!info.readOnly && !info.optical);
}
