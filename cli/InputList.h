#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The sources of one command-line run. Paths stay the system's bytes from the argument or the list
// file to the pipeline; nothing here decodes them. A list is read as a stream, entry by entry, so its
// size costs no memory; every source left out is accounted for: a usage error (`error`), a problem that
// counts as a file not repaired (`problems`), or a note (`ownFolders`, `duplicates`). Nothing here
// throws except on allocation failure.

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
    bool nulSeparated = false; // entries end with NUL; else with LF, a CR just before it dropped
    bool recursive = false;    // folders: every *.pdf beneath, links not followed
    std::optional<InputShard> shard;
    // Never walked into: the run's own target folder (compared as device and inode).
    std::filesystem::path targetFolder;
    // Looked at while the list waits for input; a stop ends the reading (`stopped`).
    std::stop_token stop;
};

// Why a source, or a part of the sources, was left out. Each counts as a file that was not repaired.
enum class InputProblemKind
{
    Missing,          // no such file, or a link to nothing
    NotRegularFile,   // a folder, FIFO, device or socket, also behind a link
    Unreadable,       // cannot be examined (no rights on a folder on its way, ...)
    UnreadableFolder, // -r: a folder whose content could not be read, so what it holds is unknown
    PathTooLong,      // -r: a file or folder beneath whose path is longer than the system takes
    EntryTooLong,     // a list entry longer than the system's path limit (`line` names it)
    EntryWithNul,     // a line of a list holding a NUL byte, which no path can (`line` names it)
};

struct InputProblem
{
    InputProblemKind kind = InputProblemKind::Missing;
    std::filesystem::path path; // empty for the list's entries
    std::size_t line = 0;       // EntryTooLong, EntryWithNul: the entry's number in the list, from 1
    std::optional<std::size_t> position; // CheckSources: its place in the whole list; none for the others
};

// Another name of a file already listed (CheckSources).
struct InputDuplicate
{
    std::filesystem::path path;
    std::size_t position = 0;      // its place in the whole list
    std::size_t firstPosition = 0; // the place of the name the file is repaired under
};

struct InputList
{
    std::vector<std::filesystem::path> files; // in the order they are repaired
    std::vector<std::size_t> positions;       // each file's place in the whole list (sorted with a shard)
    std::vector<InputProblem> problems;
    // -r: folders not taken from because they are the target folder or hold a repair report.
    std::vector<std::filesystem::path> ownFolders;
    std::vector<InputDuplicate> duplicates;        // CheckSources: later names of a file already listed
    std::string error;                             // set when the list could not be made (a usage error)
    bool stopped = false;                          // reading the list ended by a stop
};

// "K/N" with 0 <= K < N; nullopt when the text is anything else.
std::optional<InputShard> ParseShard(const std::string& text);

// Arguments first, then the entries of filesFrom, in the order given. With a shard the list is
// sorted by its bytes first, so that every machine cuts the same list the same way; the problems of
// reading the list and walking folders belong to shard 0. `standardInput` is read for "-".
InputList MakeInputList(const InputListOptions& options, int standardInput = 0);

// Keeps only the sources that are regular files (after following links), each file once however
// many names it is listed under; the others become problems or duplicates. Reads no file's content.
void CheckSources(InputList& list);

// The longest path, in bytes, the system opens.
std::size_t PathLimit();
