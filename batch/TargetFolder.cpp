#include "TargetFolder.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace
{
constexpr unsigned long kIso9660Magic = 0x9660;
constexpr unsigned long kUdfMagic = 0x15013346;
} // namespace

bool IsSuitableFileSystem(unsigned long fileSystemType, bool readOnly)
{
    return !readOnly && fileSystemType != kIso9660Magic && fileSystemType != kUdfMagic;
}

bool IsSuitableTargetFolder(const std::filesystem::path& folder)
{
    struct statfs fileSystem
    {
    };
    struct statvfs volume
    {
    };
    if (::statfs(folder.c_str(), &fileSystem) != 0 || ::statvfs(folder.c_str(), &volume) != 0)
        return true;
    return IsSuitableFileSystem(static_cast<unsigned long>(fileSystem.f_type),
                                (volume.f_flag & ST_RDONLY) != 0);
}
