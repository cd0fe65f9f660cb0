#pragma once
#include "ObjectCopier.h"
#include "ObjectTable.h"
#include "PageTreeBuilder.h"
#include "RepairCells.h"
#include "RunReport.h"
#include "SourceReader.h"
#include "TargetWriter.h"
#include "TokenScanner.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

// The repair engine: turns one damaged PDF into one new PDF without parsing it as PDF. It finds a few
// marker tokens in the raw bytes (CTokenScanner), cuts the file into objects at them and copies the usable
// objects verbatim (CObjectCopier), writes a new page tree and catalog (CPageTreeBuilder), and ends with a
// new cross-reference table and trailer (CTargetWriter). This class drives them through the steps shown
// in the status cell.
//
// One object repairs one file: construct, set m_stop, call RepairFile once, destroy. The cells are not
// owned (null cells are skipped); the status cell is given the English keys of the text table, which
// whoever shows them translates, since the run may go on beside a change of language. A target path that
// names the source file itself is refused like any target that cannot be created, so the source is never
// truncated. RepairFile returns true when the target was written completely and no stop was asked for;
// otherwise false, with a failure text in message for the failures the engine knows (source not openable,
// target not creatable, no page found, target too large). Read and write errors of the source or target
// outside the page-tree step leave RepairFile as CFileError. The destructor closes what is still open and
// deletes nothing.
//
// Positions and offsets are 64-bit. A target whose objects would sit beyond what a ten-digit
// cross-reference entry can hold is refused ("Target file too large") rather than written wrongly.
class CPdfRebuilder
{
public:
    CPdfRebuilder();
    CPdfRebuilder(const CPdfRebuilder&) = delete;
    CPdfRebuilder& operator=(const CPdfRebuilder&) = delete;

    bool RepairFile(const std::filesystem::path& source, const std::filesystem::path& target,
                    IStatusCell* status, IProgressCell* progress, std::wstring& message);

    std::stop_token m_stop; // set before RepairFile; a default token never stops
    // Called at every stop check before the token is read, so that tests can ask for a stop at an exact
    // point of the run; empty otherwise.
    std::function<void()> m_onStopCheck;

    // Largest target offset a cross-reference entry can carry; lowered by tests only.
    std::uint64_t m_offsetLimit = 9'999'999'999ULL;

private:
    // Declared in the order they depend on each other: each is built from those above it and destroyed
    // before them, so the target is finished and closed before the source.
    CRunReport m_report;
    CSourceReader m_source;
    CTargetWriter m_target;
    CFoundObjects m_found;
    CTokenScanner m_scanner;
    CObjectCopier m_copier;
    CPageTreeBuilder m_pageTree;
};
