#include "FolderTools.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

bool EntryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void AddOwnerRights(const fs::path& folder)
{
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
}

} // namespace

std::filesystem::path MakeOutputFolderPath(const std::filesystem::path& targetFolder,
                                           const std::wstring& sourcePath)
{
    const std::size_t slash = sourcePath.rfind(L'/');
    const std::wstring fileName = slash == std::wstring::npos ? sourcePath : sourcePath.substr(slash + 1);
    if (fileName.empty())
        return targetFolder;

    std::wstring candidate = fileName;
    for (unsigned long k = 1; EntryExists(targetFolder / PathFromWide(candidate)); ++k)
        candidate = L"(" + std::to_wstring(k) + L")" + fileName;
    return targetFolder / PathFromWide(candidate);
}

std::wstring NewScratchName()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdWString() + L".pdf";
}

bool DeleteFolderTree(const std::filesystem::path& folder)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (!fs::is_directory(status))
        return false; // a link is never followed, whatever it points at

    // A read-only folder keeps its entries; a leftover of an earlier run may be one.
    AddOwnerRights(folder);
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());

    for (const fs::path& entry : entries)
    {
        const fs::file_status entryStatus = fs::symlink_status(entry, ec);
        if (fs::is_directory(entryStatus))
        {
            DeleteFolderTree(entry);
            continue;
        }
        // Removing a file needs rights on its folder only; the file keeps its own rights, since it
        // may be a hard link to a file of the user's. A link goes, its target stays.
        fs::remove(entry, ec);
    }
    return fs::remove(folder, ec) && !ec;
}

std::vector<std::wstring> ListFolderFiles(const std::filesystem::path& folder)
{
    std::vector<std::wstring> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code statusError;
        if (!fs::is_regular_file(it->symlink_status(statusError)))
            continue;
        names.push_back(WideFromPath(it->path().filename()));
    }
    // The file system lists in no useful order; page images must come in page order.
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

bool NaturalLess(const std::wstring& a, const std::wstring& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        if (std::iswdigit(a[i]) && std::iswdigit(b[j]))
        {
            std::size_t ia = i;
            std::size_t jb = j;
            while (ia < a.size() && a[ia] == L'0')
                ++ia;
            while (jb < b.size() && b[jb] == L'0')
                ++jb;
            std::size_t ea = ia;
            std::size_t eb = jb;
            while (ea < a.size() && std::iswdigit(a[ea]))
                ++ea;
            while (eb < b.size() && std::iswdigit(b[eb]))
                ++eb;
            if (ea - ia != eb - jb)
                return ea - ia < eb - jb;
            const int order = a.compare(ia, ea - ia, b, jb, eb - jb);
            if (order != 0)
                return order < 0;
            i = ea;
            j = eb;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i >= a.size(); // a prefix comes first
    return a < b;             // equal by value ("01" and "1"): keep a strict order
}

std::filesystem::path MakePrivateScratchFolder(const std::wstring& prefix)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string pattern = (base / PathFromWide(prefix)).native() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) // mode 0700
        return {};
    return fs::path(pattern);
}

std::filesystem::path ProgramFolder()
{
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : executable.parent_path();
}
