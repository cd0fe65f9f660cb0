#pragma once
#include "CommandLine.h"
#include "RepairResult.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

// What the tool prints for each input, made in one place whatever ran the file (this process or a
// worker of a parallel run), and the order it is printed in. Nothing here throws except on allocation
// failure and what the stream throws.

// Why an input got the line it got: "input" in a --json line.
enum class InputOutcome
{
    Run,              // repaired (or tried): the line is its result
    Missing,          // no such file, or a link to nothing
    NotRegularFile,   // a folder, FIFO, device or socket
    Unreadable,       // cannot be examined
    UnreadableFolder, // -r: a folder whose content could not be read
    PathTooLong,      // -r: a path longer than the system takes
    EntryTooLong,     // a list entry longer than the system's path limit
    EntryWithNul,     // a line of a list holding a NUL byte
    Duplicate,        // another name of a file already listed: repaired once, under its first name
    AlreadyDone,      // --skip-done: the target folder holds a finished report for it
};
inline constexpr InputOutcome kLastInputOutcome = InputOutcome::AlreadyDone;

const char* InputOutcomeName(InputOutcome outcome); // "run", "missing", "not-regular-file" ...

// The lines a person reads for a file's result, each ending with a line break: "STATUS: SOURCE",
// "STATUS: SOURCE -> RECOMMENDED (3 of 4 pages readable)", then one indented "code: text" line per
// warning. Names are printed with their control characters escaped.
std::string ResultLines(const FileResult& result);

// A --json line (without its line break): the report's JSON (ResultJson with the output folder) with
// "index", the input's place in the list (null when it has none), "input" and the extra fields
// (`"name":value` pairs joined by commas, may be empty) put first.
std::string ResultJsonLine(const FileResult& result, std::optional<std::size_t> index, InputOutcome input,
                           const std::string& extraFields = {});
// The same for a line that a worker made with no index: its "index":null becomes the index.
std::string WithIndex(const std::string& jsonLine, std::size_t index);

// Writes each input's text once the inputs before it in the list are out (ResultOrder::Input), or at
// once (ResultOrder::Finish). An input is expected once Expect names its index; a text without an index
// is written at once. Finish writes whatever is still held, in list order.
class CResultOutput
{
public:
    CResultOutput(std::ostream& out, ResultOrder order) : m_out(out), m_order(order) {}
    void Expect(std::size_t index);
    void Add(std::optional<std::size_t> index, const std::string& text);
    void Finish();

    // Called before each write: a progress line on the same terminal is cleared first.
    std::function<void()> m_beforeWrite;

private:
    void Write(const std::string& text);

    std::ostream& m_out;
    ResultOrder m_order;
    std::map<std::size_t, std::optional<std::string>> m_held; // expected inputs not yet written
};
