/*
 * Checks ParseCommandLine against a table of argument lists. The table covers getopt_long-style
 * clustering, attached and separate option values, unique prefixes of long options, and -- ending
 * the options. It also covers usage errors, whose message must contain a given part. HelpText is
 * then checked to quote the defaults that are in force.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{

// The folder, files, jobs and recursive fields are compared only when mode is Batch.
struct ParseCase
{
    std::vector<std::string> arguments;
    CCommandLine::Mode mode;
    const char* target; // the -o folder
    std::vector<fs::path> files;
    // 0 where the arguments give no -j.
    unsigned jobs;
    bool recursive;
    const char* errorPart; // UsageError: part of the message
};

} // namespace

// The forms getopt_long users expect, and a - where a file is expected refused with a reason.
TEST(CommandLineParse, StandardOptionForms)
{
    using Mode = CCommandLine::Mode;
    // "--out" is a unique prefix of --output and is accepted, "--j" is refused, "--work" is
    // accepted only when spelled out whole, and -h inside a cluster gives Help.
    const ParseCase cases[] = {
        {{"-oOUT", "a.pdf"}, Mode::Batch, "OUT", {"a.pdf"}, 0, false, ""},
        {{"--output=OUT", "a.pdf"}, Mode::Batch, "OUT", {"a.pdf"}, 0, false, ""},
        {{"--out", "OUT", "a.pdf"}, Mode::Batch, "OUT", {"a.pdf"}, 0, false, ""}, // a prefix
        {{"a.pdf", "-o", "OUT", "b.pdf"}, Mode::Batch, "OUT", {"a.pdf", "b.pdf"}, 0, false, ""},
        {{"-rj2", "-oOUT", "in"}, Mode::Batch, "OUT", {"in"}, 2, true, ""},
        {{"-j", "3", "-r", "-o", "OUT", "in"}, Mode::Batch, "OUT", {"in"}, 3, true, ""},
        {{"-oOUT", "--", "-r", "--json"}, Mode::Batch, "OUT", {"-r", "--json"}, 0, false, ""},
        {{"-oOUT", "-"}, Mode::UsageError, "", {}, 0, false, "- is no file here"},
        {{"--engine-only", "a.pdf", "-"}, Mode::UsageError, "", {}, 0, false, "- is no file here"},
        {{"-oOUT", "-x", "a.pdf"}, Mode::UsageError, "", {}, 0, false, "unknown option -x"},
        {{"-oOUT", "--j", "2", "a.pdf"},
         Mode::UsageError,
         "",
         {},
         0,
         false,
         "unknown option --j"},                                                    // ambiguous
        {{"--work"}, Mode::UsageError, "", {}, 0, false, "unknown option --work"}, // internal, whole only
        {{"-oOUT", "--order=later", "a.pdf"},
         Mode::UsageError,
         "",
         {},
         0,
         false,
         "--order takes input or finish"},
        {{"-o"}, Mode::UsageError, "", {}, 0, false, "-o needs a folder"},
        {{"-oOUT", "-j"}, Mode::UsageError, "", {}, 0, false, "-j takes a number of files from 1 to 256"},
        {{"-j257", "-oOUT", "a.pdf"}, Mode::UsageError, "", {}, 0, false, "from 1 to 256"},
        {{"-hoOUT"}, Mode::Help, "", {}, 0, false, ""},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CCommandLine commandLine = ParseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.mode, c.mode) << commandLine.error;
        // An empty errorPart is found at position 0 in any message, so rows without an error pass
        // this check.
        EXPECT_NE(commandLine.error.find(c.errorPart), std::string::npos) << commandLine.error;
        if (c.mode != Mode::Batch)
            continue;
        EXPECT_EQ(commandLine.targetFolder, fs::path(c.target));
        EXPECT_EQ(commandLine.files, c.files);
        EXPECT_EQ(commandLine.jobs, c.jobs);
        EXPECT_EQ(commandLine.inputs.recursive, c.recursive);
    }
    // Without --order, results come in input order.
    EXPECT_EQ(ParseCommandLine({"-oOUT", "--order=finish", "a.pdf"}).order, ResultOrder::Finish);
    EXPECT_EQ(ParseCommandLine({"-oOUT", "a.pdf"}).order, ResultOrder::Input);
}

// The help states the defaults the code uses, not a copy of them.
TEST(CommandLineParse, HelpShowsTheDefaultsInForce)
{
    const std::string help = HelpText();
    EXPECT_NE(help.find("default: when-needed"), std::string::npos) << help;
    EXPECT_EQ(help.find("always (default)"), std::string::npos);
    // The text is built from kMaxJobs, so the help and the limit the parser enforces cannot drift
    // apart.
    EXPECT_NE(help.find("(1 to " + std::to_string(kMaxJobs) + ")"), std::string::npos);
}
