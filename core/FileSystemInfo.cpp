/*
 * Classifies the file system that holds a path: ReadFileSystemInfo asks statfs for its type number
 * and statvfs for its mount flags, then hands the type number to the two classifiers.
 */
#include "FileSystemInfo.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

bool IsOpticalFileSystem(unsigned long type)
{
    return type == 0x9660UL || type == 0x15013346UL;
}

bool IsNetworkFileSystem(unsigned long type)
{
    switch (type)
    {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
    case 0x564CUL:     // NCP
    case 0x01021997UL: // 9P
        return true;
    default:
        return false;
    }
}

FileSystemInfo ReadFileSystemInfo(const std::filesystem::path& path)
{
    struct statfs fileSystem
    {
    };
    struct statvfs volume
    {
    };
    FileSystemInfo info;
    // Both calls must succeed; if either fails, the default record comes back with known false and
    // every flag false, so a path that cannot be examined never counts as read-only, optical or
    // networked.
    if (::statfs(path.c_str(), &fileSystem) != 0 || ::statvfs(path.c_str(), &volume) != 0)
        return info;
    const auto type = static_cast<unsigned long>(fileSystem.f_type);
    info.known = true;
    info.readOnly = (volume.f_flag & ST_RDONLY) != 0;
    info.optical = IsOpticalFileSystem(type);
    info.network = IsNetworkFileSystem(type);
    return info;
}
