/*
 * Builds the ordered list of source paths for one run, then narrows it to the files that can be
 * repaired. MakeInputList takes the arguments in order, walks each folder named with -r through
 * WalkFolder and reads a list file or standard input through ReadListFile, ReadList and
 * CListSplitter, then applies a shard. A FolderWalk holds references to the InputList's problems
 * and ownFolders, so the walk and the list reading write straight into the result. CheckSources
 * then works on that InputList, dropping entries from files and positions together so that the two
 * vectors stay parallel.
 */
#include "InputList.h"

#include "CliText.h"
#include "PrintedName.h"
#include "RepairResult.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

using FileId = std::pair<dev_t, ino_t>;

// The extension is lower-cased byte by byte, so "A.PDF" matches; a file named only ".pdf" has no
// extension under std::filesystem and is not taken.
bool HasPdfExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

// stat follows links, so a target folder named through a link still compares as the real folder;
// nullopt turns the target check off.
std::optional<FileId> IdOf(const fs::path& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// What a walk of the folders named with -r finds.
struct FolderWalk
{
    // Device and inode of the target folder; a folder with this identity is not entered.
    std::optional<FileId> target;
    std::set<FileId> visited; // a folder mounted twice is walked once
    std::vector<fs::path> files;
    std::vector<InputProblem>& problems;
    std::vector<fs::path>& ownFolders;
};

// Regular files only: a link inside the tree is neither followed nor taken, so a walk stays inside
// what the user named and cannot loop. A folder holding a repair report is one of our output folders
// (of this target or an earlier one): its files are our own results, not sources.
void WalkFolder(const fs::path& folder, bool named, FolderWalk& walk)
{
    // A named folder may be a link the user gave; folders met beneath are opened with O_NOFOLLOW,
    // so a link put in place after readdir fails instead of being followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (named ? 0 : O_NOFOLLOW));
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr)
    {
        if (fd >= 0)
            ::close(fd);
        walk.problems.push_back({InputProblemKind::UnreadableFolder, folder, 0, std::nullopt});
        return;
    }
    struct stat info
    {
    };
    // When fstat fails, `known` is false, so neither the target check nor the visited check
    // applies and the folder is walked.
    const bool known = ::fstat(fd, &info) == 0;
    const FileId id{info.st_dev, info.st_ino};
    if (known && walk.target && id == *walk.target)
    {
        ::closedir(dir);
        walk.ownFolders.push_back(folder);
        return;
    }
    if (known && !walk.visited.insert(id).second)
    {
        ::closedir(dir);
        return;
    }
    std::vector<fs::path> pdfs;
    std::vector<fs::path> subfolders;
    bool holdsReport = false;
    for (;;)
    {
        // Cleared so that a null from readdir can tell the end (errno still 0) from a read error.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
        {
            if (errno != 0)
                walk.problems.push_back({InputProblemKind::UnreadableFolder, folder, 0, std::nullopt});
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const fs::path path = folder / name;
        struct stat entryInfo
        {
        };
        // Examined relative to the opened folder without following links, so a link is seen as a
        // link and never taken.
        if (::fstatat(fd, entry->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (HasPdfExtension(path))
                walk.problems.push_back({InputProblemKind::Unreadable, path, 0, std::nullopt});
            continue;
        }
        // A report counts only as a regular file; a link, and any other entry not named *.pdf, is
        // passed over silently.
        if (S_ISDIR(entryInfo.st_mode))
            subfolders.push_back(path);
        else if (S_ISREG(entryInfo.st_mode) && name == kReportFileName)
            holdsReport = true;
        else if (S_ISREG(entryInfo.st_mode) && HasPdfExtension(path))
            pdfs.push_back(path);
        else if (!S_ISLNK(entryInfo.st_mode) && !S_ISREG(entryInfo.st_mode) && HasPdfExtension(path))
            walk.problems.push_back(
                {InputProblemKind::NotRegularFile, path, 0, std::nullopt}); // a FIFO, device, socket
    }
    ::closedir(dir);
    // One report anywhere in the folder drops all of its PDFs, but its subfolders are still
    // walked.
    if (holdsReport)
        walk.ownFolders.push_back(folder);
    else
    {
        for (fs::path& pdf : pdfs)
        {
            // With PATH_MAX at 4096, a path of 4095 bytes is kept and one of 4096 is too long,
            // since the limit counts the NUL.
            if (pdf.native().size() >= PathLimit())
                walk.problems.push_back({InputProblemKind::PathTooLong, std::move(pdf), 0, std::nullopt});
            else
                walk.files.push_back(std::move(pdf));
        }
    }
    // Sorted so that the walk order follows the names, not the order readdir gives.
    std::sort(subfolders.begin(), subfolders.end());
    for (const fs::path& subfolder : subfolders)
    {
        // Nothing beneath could be opened by its path: say so once, for the folder.
        if (subfolder.native().size() >= PathLimit())
            walk.problems.push_back({InputProblemKind::PathTooLong, subfolder, 0, std::nullopt});
        else
            WalkFolder(subfolder, false, walk);
    }
}

// Splits a stream of list bytes into entries. An entry longer than the path limit is not kept: it is
// counted, and the bytes up to its end are passed over.
class CListSplitter
{
public:
    CListSplitter(char separator, std::vector<fs::path>& files, std::vector<InputProblem>& problems)
        : m_separator(separator), m_files(files), m_problems(problems)
    {
    }

    // An entry may span calls: bytes after the last separator stay in m_entry. Feeding "a\nb" and
    // then "c\n" yields "a" and "bc".
    void Feed(const char* data, std::size_t size)
    {
        const char* end = data + size;
        while (data < end)
        {
            const char* found = static_cast<const char*>(std::memchr(data, m_separator, end - data));
            const char* stop = found != nullptr ? found : end;
            Append(data, static_cast<std::size_t>(stop - data));
            if (found == nullptr)
                return;
            EndEntry();
            data = found + 1;
        }
    }

    // A last entry without a final separator still counts; an overlong one is still reported.
    void Finish()
    {
        if (!m_entry.empty() || m_overlong)
            EndEntry();
    }

private:
    void Append(const char* data, std::size_t size)
    {
        // One byte over the limit is kept for a CR that may still be dropped.
        if (m_overlong || m_entry.size() + size > PathLimit())
        {
            m_overlong = true;
            m_entry.clear();
            return;
        }
        m_entry.append(data, size);
    }

    void EndEntry()
    {
        if (m_separator == '\n' && !m_entry.empty() && m_entry.back() == '\r')
            m_entry.pop_back();
        // With a limit of 4096, 4095 bytes plus a CR fit in Append, the CR is dropped here and the
        // 4095-byte entry is kept; 4096 bytes without a CR are rejected.
        if (m_overlong || m_entry.size() >= PathLimit())
            m_problems.push_back({InputProblemKind::EntryTooLong, {}, m_number, std::nullopt});
        else if (m_entry.find('\0') != std::string::npos)
            m_problems.push_back(
                {InputProblemKind::EntryWithNul, {}, m_number, std::nullopt}); // it would name another file
        else if (!m_entry.empty())
            m_files.emplace_back(m_entry);
        m_entry.clear();
        m_overlong = false;
        // Empty and rejected entries also advance the number, so `line` matches the entry's place
        // in the list.
        ++m_number;
    }

    char m_separator;
    std::vector<fs::path>& m_files;
    std::vector<InputProblem>& m_problems;
    std::string m_entry;
    bool m_overlong = false;
    std::size_t m_number = 1;
};

// Reads the list from fd to its end. Waits in short polls, so that a stop is answered while a pipe
// or a terminal has nothing to give. False with errno when reading failed.
bool ReadList(int fd, CListSplitter& splitter, std::stop_token stop, bool& stopped)
{
    char buffer[1 << 16];
    for (;;)
    {
        if (stop.stop_requested())
        {
            stopped = true;
            // Entries already split stay in the list; Finish is not called, so a partial last
            // entry is dropped.
            return true;
        }
        pollfd watched{fd, POLLIN, 0};
        // A 100 ms timeout bounds how long a stop waits to be seen.
        const int ready = ::poll(&watched, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // EAGAIN can come from a list file opened with O_NONBLOCK; poll runs again before the next
        // read.
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0)
            return false;
        // End of input: Finish hands over the last entry.
        if (count == 0)
        {
            splitter.Finish();
            return true;
        }
        splitter.Feed(buffer, static_cast<std::size_t>(count));
    }
}

void ReadListFile(const InputListOptions& options, int standardInput, std::vector<fs::path>& files,
                  InputList& list)
{
    CListSplitter splitter(options.nulSeparated ? '\0' : '\n', files, list.problems);
    // With "-", the caller's descriptor is read and left open.
    const bool fromStandardInput = *options.filesFrom == "-";
    int fd = standardInput;
    if (!fromStandardInput)
    {
        struct stat info
        {
        };
        // O_NONBLOCK: opening a FIFO waits for no writer; a folder is no list.
        fd = ::open(options.filesFrom->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // A folder opens without error under O_RDONLY; it is refused here with EISDIR, so the
        // message below explains it.
        if (fd >= 0 && (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)))
        {
            ::close(fd);
            fd = -1;
            errno = EISDIR;
        }
    }
    // The message carries errno from the failed open, fstat or read.
    if (fd < 0 || !ReadList(fd, splitter, options.stop, list.stopped))
        list.error = CliText(L"cannot read the list %1: %2",
                             {PrintableUtf8(*options.filesFrom), std::strerror(errno)});
    if (!fromStandardInput && fd >= 0)
        ::close(fd);
}

} // namespace

std::size_t PathLimit()
{
    return PATH_MAX; // with its terminating NUL: a path of PATH_MAX bytes is too long
}

// Both numbers must fill their half exactly: "2/4" parses; "4/4" fails index < count; "1/2/3"
// fails because the count stops at the second slash; "/3" fails on the empty index.
std::optional<InputShard> ParseShard(const std::string& text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    InputShard shard;
    const char* first = text.data();
    const char* middle = first + slash;
    const char* last = first + text.size();
    const auto [indexEnd, indexError] = std::from_chars(first, middle, shard.index);
    const auto [countEnd, countError] = std::from_chars(middle + 1, last, shard.count);
    if (indexError != std::errc() || indexEnd != middle || countError != std::errc() || countEnd != last ||
        slash == 0 || shard.count == 0 || shard.index >= shard.count)
        return std::nullopt;
    return shard;
}

InputList MakeInputList(const InputListOptions& options, int standardInput)
{
    InputList list;
    std::vector<fs::path> files;
    FolderWalk walk{options.targetFolder.empty() ? std::nullopt : IdOf(options.targetFolder),
                    {},
                    {},
                    list.problems,
                    list.ownFolders};
    std::error_code ec;
    for (const fs::path& argument : options.arguments)
    {
        // is_directory follows links, so a link to a folder is walked; an error (a missing path,
        // say) leaves the argument as a file for CheckSources to judge.
        if (!fs::is_directory(argument, ec))
            files.push_back(argument);
        else if (options.recursive)
        {
            // Cleared for each argument so that each folder's files are sorted on their own and
            // appended in argument order; `visited` persists, so a folder named twice is walked
            // once.
            walk.files.clear();
            WalkFolder(argument, true, walk);
            std::sort(walk.files.begin(), walk.files.end());
            files.insert(files.end(), walk.files.begin(), walk.files.end());
        }
        else
        {
            // Without -r, the first folder ends the whole list with a usage error.
            list.error =
                CliText(L"%1 is a folder (add -r to repair the PDF files in it)", {PrintableUtf8(argument)});
            return list;
        }
    }
    if (options.filesFrom)
    {
        ReadListFile(options, standardInput, files, list);
        if (!list.error.empty())
            return list;
    }
    if (options.shard)
    {
        std::sort(files.begin(), files.end());
        // With 10 files and shard 1/3, this shard takes sorted positions 1, 4 and 7.
        for (std::size_t position = options.shard->index; position < files.size();
             position += options.shard->count)
        {
            list.files.push_back(files[position]);
            list.positions.push_back(position);
        }
        if (options.shard->index != 0)
            list.problems.clear(); // shard 0 reports them, once for all machines
    }
    else
    {
        // Without a shard, positions are simply 0, 1, 2, ...
        list.files = std::move(files);
        for (std::size_t position = 0; position < list.files.size(); ++position)
            list.positions.push_back(position);
    }
    return list;
}

void CheckSources(InputList& list)
{
    std::map<FileId, std::size_t> seen; // each file's first place in the list
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.files.size(); ++i)
    {
        fs::path& file = list.files[i];
        struct stat info
        {
        };
        // stat follows links, so a link is judged by what it leads to.
        if (::stat(file.c_str(), &info) != 0)
        {
            // ENOTDIR means a part of the path is not a folder; that is counted as missing.
            const InputProblemKind kind = errno == ENOENT || errno == ENOTDIR ? InputProblemKind::Missing
                                                                              : InputProblemKind::Unreadable;
            list.problems.push_back({kind, std::move(file), 0, list.positions[i]});
            continue;
        }
        if (!S_ISREG(info.st_mode))
        {
            list.problems.push_back(
                {InputProblemKind::NotRegularFile, std::move(file), 0, list.positions[i]});
            continue;
        }
        // Identity is device and inode, so hard links and symbolic links to one file are
        // duplicates; the earliest name is repaired.
        if (const auto [first, isNew] = seen.emplace(FileId{info.st_dev, info.st_ino}, list.positions[i]);
            !isNew)
        {
            list.duplicates.push_back({std::move(file), list.positions[i], first->second});
            continue;
        }
        // Compacted in place: kept never passes i, so no unread entry is overwritten, and files
        // and positions move together.
        list.files[kept] = std::move(file);
        list.positions[kept] = list.positions[i];
        ++kept;
    }
    list.files.resize(kept);
    list.positions.resize(kept);
}
