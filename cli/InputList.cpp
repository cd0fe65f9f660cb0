#include "InputList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

bool HasPdfExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

// Regular files only: a link inside the tree is neither followed nor taken, so a walk stays inside
// what the user named and cannot loop.
void AddPdfsBeneath(const fs::path& folder, std::vector<fs::path>& files, std::string& error)
{
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && walk != end; walk.increment(ec))
    {
        const fs::file_status status = walk->symlink_status(ec);
        if (!ec && fs::is_regular_file(status) && HasPdfExtension(walk->path()))
            found.push_back(walk->path());
    }
    if (ec)
        error = "cannot read the folder " + folder.string() + ": " + ec.message();
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

void AddEntries(std::istream& in, char separator, std::vector<fs::path>& files)
{
    std::string entry;
    while (std::getline(in, entry, separator))
    {
        if (!entry.empty())
            files.emplace_back(entry);
    }
}

} // namespace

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

InputList MakeInputList(const InputListOptions& options, std::istream& standardInput)
{
    InputList list;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::path& argument : options.arguments)
    {
        if (!fs::is_directory(argument, ec))
            files.push_back(argument);
        else if (options.recursive)
            AddPdfsBeneath(argument, files, list.error);
        else
            list.error = argument.string() + " is a folder (add -r to repair the PDF files in it)";
        if (!list.error.empty())
            return list;
    }
    if (options.filesFrom)
    {
        const char separator = options.nulSeparated ? '\0' : '\n';
        if (*options.filesFrom == "-")
            AddEntries(standardInput, separator, files);
        else
        {
            std::ifstream in(*options.filesFrom, std::ios::binary);
            if (!in)
            {
                list.error = "cannot read the list " + options.filesFrom->string();
                return list;
            }
            AddEntries(in, separator, files);
        }
    }
    if (options.shard)
    {
        std::sort(files.begin(), files.end());
        for (std::size_t position = options.shard->index; position < files.size();
             position += options.shard->count)
        {
            list.files.push_back(files[position]);
            list.positions.push_back(position);
        }
    }
    else
    {
        list.files = std::move(files);
        for (std::size_t position = 0; position < list.files.size(); ++position)
            list.positions.push_back(position);
    }
    return list;
}
