/*
 * Turns the window's command line into a mode, a list of paths and an error text, gives the help,
 * usage and version texts, and expands the given paths into the files a start lists. The texts go
 * through the process text table, so they come out in whatever language it holds when they are
 * asked for; UseEnvironmentLanguage loads the environment's language for output printed before any
 * window exists. ParseStartArguments keeps the paths exactly as typed, and ExpandStartPaths later
 * makes them absolute and replaces folders with their PDF files.
 */
#include "StartArguments.h"

#include "TextTable.h"
#include "Translate.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

CStartArguments ParseStartArguments(const QStringList& arguments)
{
    CStartArguments start;
    bool optionsEnded = false;
    QString unknown;
    // Index 0 is the program's name and is skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i)
    {
        const QString& word = arguments.at(i);
        // After "--", every word is a path, even one like "-h"; a lone "-" is a path at any
        // position.
        if (optionsEnded || word == QLatin1String("-") || !word.startsWith(QLatin1Char('-')))
        {
            start.paths.append(word);
            continue;
        }
        // The "--" itself is not kept as a path.
        if (word == QLatin1String("--"))
            optionsEnded = true;
        else if (word == QLatin1String("-h") || word == QLatin1String("--help"))
            start.mode = CStartArguments::Mode::Help;
        else if ((word == QLatin1String("-V") || word == QLatin1String("--version")) &&
                 start.mode != CStartArguments::Mode::Help)
            start.mode = CStartArguments::Mode::Version;
        else if (unknown.isEmpty())
            unknown = word;
    }
    // An unknown option is an error only when neither help nor version was asked for, so "--bogus
    // -h" still prints the help.
    if (start.mode == CStartArguments::Mode::Window && !unknown.isEmpty())
    {
        start.mode = CStartArguments::Mode::UsageError;
        start.error = TrFormat(L"unknown option %1", {unknown});
    }
    return start;
}

QString StartUsageText()
{
    return Tr(L"Usage: sorvane-pdf-repair [OPTION]... [FILE|FOLDER]...\n");
}

QString StartHelpText()
{
    return StartUsageText() +
           Tr(L"Opens the window of Sorvane PDF Repair with the given PDF files in its list; a FOLDER\n"
              L"stands for every *.pdf file beneath it. When the window is open already, the files are\n"
              L"added to its list and it comes to the front; no second window opens.\n"
              L"\n"
              L"Options:\n"
              L"  -h, --help      show this help\n"
              L"  -V, --version   show the version\n"
              L"Qt's own options (-platform, -style ...) are taken too, and -- ends the options.\n"
              L"\n"
              L"Exit status: 0 when the window was opened or was handed the files, 1 when another\n"
              L"window runs but could not be reached, 2 on a usage error.\n"
              L"The window speaks the language last chosen in it; this help follows LANG and LC_MESSAGES\n"
              L"(English, French or German). Repairs from a terminal: sorvane-repair.\n");
}

QString StartVersionText()
{
    return QStringLiteral("sorvane-pdf-repair (Sorvane PDF Repair) " SORVANE_VERSION "\n");
}

QStringList ExpandStartPaths(const QStringList& paths)
{
    QStringList files;
    for (const QString& given : paths)
    {
        // A path that does not exist is not a folder, so it is passed on as a file, made absolute
        // and cleaned.
        const QFileInfo info(QDir::current(), given);
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (!info.isDir())
        {
            files.append(path);
            continue;
        }
        QStringList found;
        QDirIterator walk(path, {QStringLiteral("*.pdf")}, QDir::Files | QDir::NoSymLinks,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            found.append(walk.next());
        // Sorting happens inside each folder only; the given paths keep their order relative to
        // each other.
        std::sort(found.begin(), found.end());
        files.append(found);
    }
    return files;
}

void UseEnvironmentLanguage()
{
    CTextTable& table = ProcessTextTable();
    // The English list is set again before the language is loaded.
    table.m_englishTexts = EnglishTextList();
    table.LoadLanguageTexts(LanguageForLocales(QLocale::system().uiLanguages()));
}
