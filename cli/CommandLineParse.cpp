// The command line's options, its help and its language (CommandLine.h).
#include "CliText.h"
#include "CommandLine.h"
#include "FinishedReports.h"
#include "ParallelRun.h"
#include "PrintedName.h"
#include "RepairPipeline.h"
#include "TextTable.h"
#include "WidePath.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <charconv>
#include <thread>

#include <getopt.h>

namespace fs = std::filesystem;

namespace
{

// getopt_long's answers for the options that have no short form.
enum LongOnly : int
{
    // Values from 256 upward lie above every char, so getopt_long's answers for these can never
    // equal a short option letter such as 'o' or 'j'; each following enumerator is one more.
    kEngineOnly = 256,
    kImages,
    kJson,
    kOrder,
    kFilesFrom,
    kSkipDone,
    kShard,
    kWorker,
};

// Starts with ':' so that a missing value is told apart from an unknown option.
constexpr const char* kShortOptions = ":o:j:0rhV";

// Each entry's last field is what getopt_long returns for it, its flag pointer being null; the
// all-zero entry ends the table. The worker's name drops the first two characters of
// kWorkerOption, as getopt_long's names carry no leading dashes.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"engine-only", no_argument, nullptr, kEngineOnly},
    {"images", required_argument, nullptr, kImages},
    {"json", no_argument, nullptr, kJson},
    {"order", required_argument, nullptr, kOrder},
    {"jobs", required_argument, nullptr, 'j'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"recursive", no_argument, nullptr, 'r'},
    {"skip-done", no_argument, nullptr, kSkipDone},
    {"shard", required_argument, nullptr, kShard},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {kWorkerOption + 2, no_argument, nullptr, kWorker},
    {nullptr, 0, nullptr, 0},
};

// A fresh CCommandLine is returned, so nothing taken from the options before the error is carried
// into the result; only mode and error are set.
CCommandLine UsageError(std::string error)
{
    CCommandLine commandLine;
    commandLine.mode = CCommandLine::Mode::UsageError;
    commandLine.error = std::move(error);
    return commandLine;
}

// The bound comes from kMaxJobs, so the text and the check in ParseJobs always agree.
std::string JobsError()
{
    return CliText(L"-j takes a number of files from 1 to %1", {std::to_string(kMaxJobs)});
}

// What a value of each option must look like, for an option given without one or with a wrong one.
std::string ValueError(int option)
{
    // Options with no value rule of their own fall to the default branch, which can only print "?"
    // as the name.
    switch (option)
    {
    case 'o':
        return CliText(L"-o needs a folder");
    case 'j':
        return JobsError();
    case kImages:
        return CliText(L"--images takes always, when-needed or never");
    case kOrder:
        return CliText(L"--order takes input or finish");
    case kFilesFrom:
        return CliText(L"--files-from needs a file (- for standard input)");
    case kShard:
        return CliText(L"--shard takes K/N with 0 <= K < N");
    default:
        return CliText(L"unknown option %1", {"?"});
    }
}

// An empty string means success; jobs is written only when the whole text is a valid count.
// Example: "4" gives 4, while "0", "257", "4x", "-1", "+4" and "" are all refused.
std::string ParseJobs(const std::string& text, unsigned& jobs)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters ("4x" stops after 4); the error check catches text
    // that is no number and values too large for unsigned.
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > kMaxJobs)
        return JobsError();
    jobs = value;
    return {};
}

// Takes one option and its value; an error text when the value is wrong.
std::string TakeOption(int option, const std::string& value, CCommandLine& commandLine, bool& haveTarget)
{
    switch (option)
    {
    // haveTarget rather than an empty targetFolder marks a second -o, so -o '' followed by -o DIR
    // is still reported as given twice.
    case 'o':
        if (haveTarget)
            return CliText(L"-o given twice");
        haveTarget = true;
        commandLine.targetFolder = value;
        // The folder is stored even when empty, but the error text for an empty value makes
        // ParseCommandLine end with a usage error.
        return value.empty() ? ValueError(option) : std::string();
    case 'j':
        return ParseJobs(value, commandLine.jobs);
    case '0':
        commandLine.inputs.nulSeparated = true;
        return {};
    case 'r':
        commandLine.inputs.recursive = true;
        return {};
    case kEngineOnly:
        commandLine.engineOnly = true;
        return {};
    case kJson:
        commandLine.json = true;
        return {};
    case kSkipDone:
        commandLine.skipDone = true;
        return {};
    case kImages:
        // The value is widened byte by byte; it is kept even when refused, but the refusal ends
        // the parse with a usage error.
        commandLine.images = std::wstring(value.begin(), value.end());
        return ParseImageRebuilds(*commandLine.images) ? std::string() : ValueError(option);
    case kOrder:
        // Only the exact words match: "Input" or a prefix such as "fin" is refused.
        if (value != "input" && value != "finish")
            return ValueError(option);
        commandLine.order = value == "input" ? ResultOrder::Input : ResultOrder::Finish;
        return {};
    case kFilesFrom:
        commandLine.inputs.filesFrom = value;
        return value.empty() ? ValueError(option) : std::string();
    case kShard:
        // An empty result from ParseShard is taken as a wrong value.
        commandLine.inputs.shard = ParseShard(value);
        return commandLine.inputs.shard ? std::string() : ValueError(option);
    // Worker mode is only noted here; FinishCommandLine checks that no file and no -o came with
    // it.
    case kWorker:
        commandLine.mode = CCommandLine::Mode::Worker;
        return {};
    default:
        return {};
    }
}

// What the arguments ask for, once they are all read.
CCommandLine FinishCommandLine(CCommandLine commandLine, bool haveTarget, std::vector<fs::path> paths)
{
    // Worker mode is settled first, so a worker given -o is refused rather than turned into a
    // batch run.
    if (commandLine.mode == CCommandLine::Mode::Worker)
    {
        if (!paths.empty() || haveTarget)
            return UsageError(std::string(kWorkerOption) + " takes no file and no -o");
        return commandLine;
    }
    // No file is read from standard input or written to standard output: a repair needs to seek in
    // its source and makes a folder of files.
    for (const fs::path& path : paths)
        if (path == "-")
            return UsageError(CliText(L"- is no file here: a repair reads and writes files, not standard "
                                      L"input or output (write ./- for a file of that name)"));
    // -o decides Batch even when --engine-only is also given; engineOnly then stays set for the
    // batch run instead of selecting EngineFile.
    if (haveTarget)
    {
        // A --files-from list is enough on its own here, since the list is only read later; an
        // empty list is not caught at this point.
        if (paths.empty() && !commandLine.inputs.filesFrom)
            return UsageError(CliText(L"no file to repair"));
        commandLine.mode = CCommandLine::Mode::Batch;
    }
    else if (commandLine.engineOnly)
    {
        // Example: --engine-only a.pdf is a usage error; --engine-only a.pdf b.pdf gives
        // EngineFile with files {a.pdf, b.pdf}.
        if (paths.size() != 2)
            return UsageError(CliText(L"--engine-only without -o takes exactly SOURCE and TARGET"));
        commandLine.mode = CCommandLine::Mode::EngineFile;
    }
    else
        return UsageError(paths.empty() ? CliText(L"no target folder and no file")
                                        : CliText(L"no target folder (-o)"));
    commandLine.files = std::move(paths);
    return commandLine;
}

} // namespace

// Each value is read as UTF-8 into a QString and widened, then handed with the key to FormatText;
// DisplayUtf8 turns the filled text back into a narrow string for the streams.
std::string CliText(const wchar_t* key, const std::vector<std::string>& values)
{
    std::vector<std::wstring> wide;
    wide.reserve(values.size());
    for (const std::string& value : values)
        wide.push_back(QString::fromStdString(value).toStdWString());
    return DisplayUtf8(FormatText(key, wide));
}

// Paths reach the streams through PrintableUtf8, the same conversion CliText's values pass through
// elsewhere.
std::string DisplayPath(const fs::path& path)
{
    return PrintableUtf8(path);
}

// The table from ProcessTextTable is changed in place, so every later CliText call, help and usage
// texts included, uses the language chosen here.
void UseEnvironmentLanguage()
{
    // QLocale reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in that order, as the window's start does.
    std::vector<std::string> names;
    // uiLanguages keeps the preference order, so LanguageForLocaleNames sees the first choice
    // first.
    for (const QString& name : QLocale::system().uiLanguages())
        names.push_back(name.toStdString());
    CTextTable& table = ProcessTextTable();
    table.m_englishTexts = EnglishTextList();
    table.LoadLanguageTexts(LanguageForLocaleNames(names));
}

std::string UsageText()
{
    return CliText(L"Usage: sorvane-repair [OPTION]... -o TARGET_FOLDER FILE...\n"
                   L"       sorvane-repair [OPTION]... -o TARGET_FOLDER --files-from LIST [FILE]...\n"
                   L"       sorvane-repair --engine-only SOURCE TARGET\n");
}

std::string HelpText()
{
    // hardware_concurrency may answer 0 when it cannot tell, so the count shown is at least 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::wstring& images = kDefaultImageRebuilds;
    return CliText(
        L"Repairs damaged PDF files.\n"
        L"\n"
        L"Each FILE gets a folder of its own inside TARGET_FOLDER, named after the file and numbered\n"
        L"(1)NAME, (2)NAME ... when the name is taken. It holds the repaired file under the source's\n"
        L"name and, when the helper programs are installed beside this tool, up to four further candidates\n"
        L"(NAME_image_Rep.pdf, NAME_Rep1.pdf, NAME_image2_Rep.pdf, NAME_Rep2.pdf), and repair-report.json.\n"
        L"When the inspector (sorvane-inspect) is installed too, every candidate is measured and the best\n"
        L"one is recommended: it is printed with its clean pages and its page count. The source files are\n"
        L"only read.\n"
        L"\n"
        L"With --engine-only and no -o, SOURCE is repaired by the engine alone straight into the file\n"
        L"TARGET; its steps and percentages are shown on standard error.\n"
        L"\n"
        L"Options:\n"
        L"  -o, --output=FOLDER   the target folder (made when missing)\n"
        L"      --engine-only     the program's own engine only, no helper programs\n"
        L"      --images=WHEN     image rebuilds: always, when-needed (only when no text candidate\n"
        L"                        has every page clean) or never; default: %1\n"
        L"      --json            one JSON object per input on standard output (its report, its\n"
        L"                        output folder, or why it was not repaired), the summary on\n"
        L"                        standard error; the fields are described in json-reference.md\n"
        L"      --order=ORDER     input: results in the order of the list, whatever order the files\n"
        L"                        finish in; finish: each as soon as it is done; default: input\n"
        L"  -j, --jobs=N          repair N files at once (1 to %2), each in a process of its own;\n"
        L"                        default: one per core, %3 here; folders are numbered as in a run of\n"
        L"                        one file at a time\n"
        L"      --files-from=LIST also repair the files named in LIST, one per line (- reads\n"
        L"                        standard input); a carriage return just before a line break is\n"
        L"                        dropped, an entry longer than the system's path limit is refused\n"
        L"  -0, --null            entries of LIST end with a NUL byte instead of a line break, every\n"
        L"                        other byte kept\n"
        L"  -r, --recursive       a FOLDER argument stands for every *.pdf beneath it (links not\n"
        L"                        followed; TARGET_FOLDER and folders holding a repair-report.json\n"
        L"                        left out)\n"
        L"      --skip-done       leave out files whose folder in TARGET_FOLDER already holds a finished\n"
        L"                        report for the same path and content: a stopped run continues\n"
        L"      --shard=K/N       repair only the files at positions K, K+N, K+2N ... of the sorted\n"
        L"                        list, to spread one job over N machines sharing TARGET_FOLDER\n"
        L"  -h, --help            show this help\n"
        L"  -V, --version         show the version\n"
        L"Short options may be bundled (-rj2), a value may follow its option directly (-oDIR) or after\n"
        L"= (--output=DIR), and -- ends the options. A FILE of - is refused.\n"
        L"\n"
        L"Ctrl+C, SIGTERM and SIGHUP stop the run: helper programs are ended, the file being repaired\n"
        L"is finished as far as it got, the files after it are left as they are. With several files at\n"
        L"once, the first Ctrl+C lets the running files finish and starts no more; a second one (or\n"
        L"SIGTERM, SIGHUP) stops them and removes their unfinished folders. The tool then ends by the\n"
        L"signal it was sent (exit status 130 for Ctrl+C, 143 for SIGTERM in a shell), so loops stop.\n"
        L"Exit status: 0 when every file has a recommended result, 1 when any has none (a file that\n"
        L"is missing, is no regular file, or lies in a folder that cannot be read counts as one), 2 on a\n"
        L"usage error or a temporary folder (TMPDIR) that cannot be written.\n"
        L"Texts follow LANG and LC_MESSAGES (English, French or German); the --json fields and codes are\n"
        L"always English.\n",
        {DisplayUtf8(images), std::to_string(kMaxJobs), std::to_string(cores)});
}

// getopt_long wants a C argv: the program name at index 0 and a null pointer at the end. argv
// points into words' strings, so words must outlive the whole scan.
CCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {"sorvane-repair"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    CCommandLine commandLine;
    bool haveTarget = false;
    // getopt_long's own messages are silenced; every error is worded here, in the current
    // language.
    opterr = 0;
    // With glibc, optind 0 makes getopt_long start over completely, so ParseCommandLine can run
    // more than once in a process.
    optind = 0; // a new scan, from the first argument
    for (;;)
    {
        int longIndex = -1;
        const int option = ::getopt_long(static_cast<int>(words.size()), argv.data(), kShortOptions,
                                         kLongOptions, &longIndex);
        if (option == -1)
            break;
        // given is the last word getopt_long consumed, e.g. "--bogus" or "--outp=DIR"; it names
        // unknown long options and checks the worker option's spelling.
        const std::string given =
            optind > 0 && optind <= static_cast<int>(words.size()) ? argv[optind - 1] : "";
        // The leading ':' of kShortOptions makes a missing value come back as ':' with optopt
        // naming the option, e.g. a final "-j" gives JobsError.
        if (option == ':')
            return UsageError(ValueError(optopt));
        if (option == '?')
        {
            // For an unknown short option optopt holds its letter, so "-rx" reports "-x"; for an
            // unknown or ambiguous long option optopt is 0 and the whole word is reported.
            const std::string name = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : given;
            return UsageError(
                CliText(L"unknown option %1", {PrintableUtf8(QString::fromStdString(name).toStdWString())}));
        }
        // The internal option is taken whole only: a prefix of it stays unknown.
        if (option == kWorker && given != kWorkerOption)
            return UsageError(
                CliText(L"unknown option %1", {PrintableUtf8(QString::fromStdString(given).toStdWString())}));
        // Help and version return at once, so options after them go unread: "-h --bogus" still
        // shows the help, while "--bogus -h" is a usage error.
        if (option == 'h' || option == 'V')
        {
            commandLine.mode = option == 'h' ? CCommandLine::Mode::Help : CCommandLine::Mode::Version;
            return commandLine;
        }
        // Options without a value have a null optarg, which reaches TakeOption as an empty string.
        if (const std::string error = TakeOption(option, optarg ? optarg : "", commandLine, haveTarget);
            !error.empty())
            return UsageError(error);
    }
    // argv, not words, is read, because getopt_long may reorder argv's pointers so that all
    // operands sit from optind on; everything after "--" lands here too.
    std::vector<fs::path> paths;
    for (int i = optind; i < static_cast<int>(words.size()); ++i)
        paths.emplace_back(argv[static_cast<std::size_t>(i)]);
    // The mode is chosen only after every option is read, so the order of -o, --engine-only and
    // the files does not matter.
    return FinishCommandLine(std::move(commandLine), haveTarget, std::move(paths));
}
