/*
 * Runs a two-file repair through CTerminalView once in terminal mode and once in plain mode, then
 * checks the log for the expected fragments in order. The engine lambda sets a status text and 50%
 * progress for each file, then writes a repaired a.pdf and refuses b.pdf with a message.
 * Afterwards the view's row states must hold the done colour for the first file and the failure
 * message for the second.
 */
#include "TerminalView.h"
#include "BatchFixtures.h"
#include "RepairRun.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;

namespace
{

struct DisplayCase
{
    const char* name;
    bool terminal;
    std::vector<std::string> expectedParts; // in this order
};

// The engine stand-in repairs a.pdf and finds nothing in b.pdf.
TEST(TerminalView, ShowsEachFileOnATerminalOrAsPlainLines)
{
    // In terminal mode each update redraws the file's row in place with a carriage return and an
    // erase-to-end-of-line sequence, and only the file's last line ends in a newline; plain mode
    // prints a full line for each change instead.
    const DisplayCase cases[] = {
        {"terminal",
         true,
         {"\r\x1b[K[1/2] a.pdf  Step 1 of 5  [", "] 100%", "\r\x1b[K[1/2] a.pdf  Done  Rebuilt by Sorvane\n",
          "\r\x1b[K[2/2] b.pdf  Step 1 of 5", "\r\x1b[K[2/2] b.pdf  No data found\n"}},
        {"plain",
         false,
         {"[1/2] ", "/a.pdf: Step 1 of 5\n", "[1/2] ", "/a.pdf: Done\n", "[2/2] ",
          "/b.pdf: No data found\n"}},
    };
    for (const DisplayCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestFolder folder;
        std::vector<fs::path> files;
        for (const char* name : {"a.pdf", "b.pdf"})
        {
            WriteFile(folder.Root() / name, std::string("%PDF-1.4 ") + name); // read through a copy
            files.push_back(folder.Root() / name);
        }
        std::ostringstream log;
        CTerminalView view(files, log, c.terminal);
        CRepairSetup setup;
        setup.targetFolder = folder.Make("out");
        setup.useHelpers = false;
        setup.engine = [](const fs::path& source, const fs::path& target, IStatusCell* status,
                          IProgressCell* progress, std::wstring& message, std::stop_token)
        {
            status->SetText(L"Step 1 of 5 ");
            progress->SetValue(50);
            // The engine tells the two files apart by their contents, because the source path it
            // is handed need not be the path listed in `files`.
            if (ReadFile(source) == "%PDF-1.4 b.pdf")
            {
                message = L"No data found";
                return false;
            }
            WriteFile(target, "%PDF-1.4 repaired");
            return true;
        };

        RunRepair(files, setup, 1, view, {});

        const std::string shown = log.str();
        std::size_t at = 0;
        // Each part is searched for only after the end of the previous match, so the parts must
        // appear in the given order, while other output may sit between them.
        for (const std::string& part : c.expectedParts)
        {
            const std::size_t found = shown.find(part, at);
            ASSERT_NE(found, std::string::npos)
                << "missing after " << at << ": " << part << "\nin: " << shown;
            at = found + part.size();
        }
        EXPECT_EQ(shown.find("Pending"), std::string::npos);
        const std::vector<CTerminalView::CRowState> rows = view.Rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].statusColour, kDoneColour);
        EXPECT_EQ(rows[1].status, L"No data found");
    }
}

} // namespace
