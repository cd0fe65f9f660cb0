/*
 * Builds what is printed for each input, a readable block from ResultLines or a --json line from
 * ResultJsonLine, and writes it through CResultOutput in list or finish order. A worker's --json
 * line carries "index":null, and WithIndex later swaps that prefix for the real index.
 * CResultOutput keeps an ordered map from index to held text and writes the leading run of filled
 * entries.
 */
#include "ResultOutput.h"

#include "CliText.h"
#include "PrintedName.h"
#include "WidePath.h"

namespace
{

// The first '{' of a JSON object, with the fields put just after it.
std::string WithFirstFields(const std::string& json, const std::string& fields)
{
    // Anything that is not an object of at least two characters is returned unchanged. For "{}" no
    // comma is added: "{" + fields + "}"; for {"a":1} the result is {fields,"a":1}.
    if (json.size() < 2 || json.front() != '{')
        return json;
    return "{" + fields + (json.size() > 2 ? "," : "") + json.substr(1);
}

} // namespace

const char* InputOutcomeName(InputOutcome outcome)
{
    switch (outcome)
    {
    case InputOutcome::Run:
        return "run";
    case InputOutcome::Missing:
        return "missing";
    case InputOutcome::NotRegularFile:
        return "not-regular-file";
    case InputOutcome::Unreadable:
        return "unreadable";
    case InputOutcome::UnreadableFolder:
        return "unreadable-folder";
    case InputOutcome::PathTooLong:
        return "path-too-long";
    case InputOutcome::EntryTooLong:
        return "entry-too-long";
    case InputOutcome::EntryWithNul:
        return "entry-with-nul";
    case InputOutcome::Duplicate:
        return "duplicate";
    case InputOutcome::AlreadyDone:
        return "already-done";
    }
    // Reached only for a value outside the listed enumerators.
    return "run";
}

std::string ResultLines(const FileResult& result)
{
    // With no recommended candidate the line holds only the status and the source.
    const Candidate* best = result.Recommended();
    std::string lines = PrintableUtf8(StatusText(result)) + ": " + DisplayPath(result.source);
    if (best != nullptr)
    {
        lines += " -> " + DisplayPath(best->file);
        if (best->inspection == InspectionState::Measured)
            lines += " (" +
                     DisplayUtf8(ReadablePagesText(best->measures.readablePages, best->measures.pages)) + ")";
        else
            lines += " (" + CliText(L"not inspected") + ")";
    }
    lines += "\n";
    for (const ResultNote& note : result.warnings)
        lines += "  " + std::string(NoteCodeName(note.code)) + ": " + PrintableUtf8(NoteText(note)) + "\n";
    return lines;
}

std::string ResultJsonLine(const FileResult& result, std::optional<std::size_t> index, InputOutcome input,
                           const std::string& extraFields)
{
    // "index" always comes first, and "input" always follows it, so a line with no index starts
    // with exactly the prefix that WithIndex looks for.
    std::string fields = "\"index\":" + (index ? std::to_string(*index) : std::string("null")) +
                         ",\"input\":\"" + InputOutcomeName(input) + "\"";
    if (!extraFields.empty())
        fields += "," + extraFields;
    return WithFirstFields(ResultJson(result, true), fields);
}

std::string WithIndex(const std::string& jsonLine, std::size_t index)
{
    // Example: {"index":null,"input":"run",...} with index 3 becomes
    // {"index":3,"input":"run",...}.
    const std::string unknown = "{\"index\":null,";
    if (jsonLine.compare(0, unknown.size(), unknown) != 0)
        return jsonLine;
    return "{\"index\":" + std::to_string(index) + "," + jsonLine.substr(unknown.size());
}

void CResultOutput::Expect(std::size_t index)
{
    // An existing entry is not overwritten. The empty placeholder holds back every later index in
    // Input order until a text arrives for it.
    m_held.emplace(index, std::nullopt);
}

void CResultOutput::Add(std::optional<std::size_t> index, const std::string& text)
{
    // The erase keeps Finish from writing this index a second time.
    if (!index || m_order == ResultOrder::Finish)
    {
        if (index)
            m_held.erase(*index);
        Write(text);
        return;
    }
    // Example: with 0, 1 and 2 expected, Add(1) is held because 0 is empty. Add(0) then writes 0
    // and 1 and stops at the empty 2. An index that was never expected is inserted here too.
    m_held[*index] = text;
    while (!m_held.empty() && m_held.begin()->second)
    {
        Write(*m_held.begin()->second);
        m_held.erase(m_held.begin());
    }
}

void CResultOutput::Finish()
{
    // Placeholders that never got a text are skipped. The map yields ascending index order.
    for (const auto& [index, text] : m_held)
        if (text)
            Write(*text);
    m_held.clear();
    m_out.flush();
}

void CResultOutput::Write(const std::string& text)
{
    // Empty text returns early, so m_beforeWrite does not clear a progress line for nothing.
    if (text.empty())
        return;
    if (m_beforeWrite)
        m_beforeWrite();
    m_out << text << std::flush;
}
