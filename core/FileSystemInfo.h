#pragma once
#include <filesystem>

// What kind of file system holds a path, as the system reports it (statfs). Used to refuse a
// read-only or optical target and to warn about sources on a network share. Nothing here throws.
struct FileSystemInfo
{
    bool known = false;    // false when the system could not tell (the path does not exist, ...)
    bool readOnly = false; // mounted read-only
    bool optical = false;  // ISO 9660 or UDF: a CD, a DVD or an image of one
    bool network = false;  // NFS, SMB/CIFS, AFS, Coda, NCP or 9P
};

FileSystemInfo ReadFileSystemInfo(const std::filesystem::path& path);

// The classification alone, from statfs's type number.
bool IsOpticalFileSystem(unsigned long type);
bool IsNetworkFileSystem(unsigned long type);
