#pragma once
#include <QString>
#include <QStringList>

// The window's command line: files and folders to list, --help and --version. Read twice: once before
// Qt's platform is loaded, so that --help and --version need no display, and once after Qt has taken
// its own options (-platform, -style ...) out. Nothing here throws except on allocation.
struct CStartArguments
{
    enum class Mode
    {
        Window,     // open the window (or hand the paths to the running one)
        Help,       // print the help, exit 0
        Version,    // print the version, exit 0
        UsageError, // print the error and the usage, exit kExitUsage
    };
    Mode mode = Mode::Window;
    QStringList paths; // as given, in order; "--" ends the options
    QString error;     // UsageError: what was wrong, in the current language

    static constexpr int kExitUsage = 2;
};

// arguments: the program's name first, as QCoreApplication::arguments() gives them. --help and
// --version win wherever they stand before "--"; an unknown option is a usage error.
CStartArguments ParseStartArguments(const QStringList& arguments);

// The texts in the current language of the text table.
QString StartUsageText();
QString StartHelpText();
QString StartVersionText();

// The files a start lists for the given paths: each made absolute against the current folder (a
// running window has its own); a folder stands for every *.pdf file beneath it (links not followed,
// sorted by path); other paths stay as they are, for the list's own rules.
QStringList ExpandStartPaths(const QStringList& paths);

// Loads the text table in the language of LANGUAGE, LC_ALL, LC_MESSAGES and LANG, for texts printed
// before any window exists.
void UseEnvironmentLanguage();
