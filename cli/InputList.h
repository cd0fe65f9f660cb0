#pragma once
#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// The sources of one command-line run. Paths stay the system's bytes from the argument or the list
// file to the pipeline; nothing here decodes them. Read errors of a list file and folders named
// without -r are reported through `error`; nothing here throws except on allocation failure.

// One part of a job spread over machines: the files at sorted positions index, index + count, ...
struct InputShard
{
    std::size_t index = 0;
    std::size_t count = 1;
};

struct InputListOptions
{
    std::vector<std::filesystem::path> arguments;   // files and, with recursive, folders
    std::optional<std::filesystem::path> filesFrom; // one path per entry; "-" is standard input
    bool nulSeparated = false;                      // entries of filesFrom end with NUL, not LF
    bool recursive = false;                         // folders: every *.pdf beneath, links not followed
    std::optional<InputShard> shard;
};

struct InputList
{
    std::vector<std::filesystem::path> files; // in the order they are repaired
    std::vector<std::size_t> positions;       // each file's place in the whole list (sorted with a shard)
    std::string error;                        // set when the list could not be made
};

// "K/N" with 0 <= K < N; nullopt when the text is anything else.
std::optional<InputShard> ParseShard(const std::string& text);

// Arguments first, then the entries of filesFrom, in the order given. With a shard the list is
// sorted by its bytes first, so that every machine cuts the same list the same way.
InputList MakeInputList(const InputListOptions& options, std::istream& standardInput);
