#include "RepairApp.h"
#include "StartArguments.h"

#include <QApplication>

#include <cstdio>

namespace
{

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// --help, --version and usage errors: the exit code; -1 when the window is to open.
int AnswerInTerminal(const CStartArguments& start)
{
    switch (start.mode)
    {
    case CStartArguments::Mode::Help:
        Print(stdout, StartHelpText());
        return 0;
    case CStartArguments::Mode::Version:
        Print(stdout, StartVersionText());
        return 0;
    case CStartArguments::Mode::UsageError:
        Print(stderr,
              QStringLiteral("sorvane-pdf-repair: ") + start.error + QLatin1Char('\n') + StartUsageText());
        return CStartArguments::kExitUsage;
    case CStartArguments::Mode::Window:
        break;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    // --help and --version are answered before Qt looks for a display, so they work without one.
    UseEnvironmentLanguage();
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    if (const CStartArguments early = ParseStartArguments(raw);
        early.mode == CStartArguments::Mode::Help || early.mode == CStartArguments::Mode::Version)
        return AnswerInTerminal(early);

    QApplication application(argc, argv);
    // Qt has taken its own options (-platform, -style ...) out by now.
    const CStartArguments start = ParseStartArguments(QApplication::arguments());
    if (start.mode != CStartArguments::Mode::Window)
        return AnswerInTerminal(start);
    CRepairApp app;
    return app.Run(ExpandStartPaths(start.paths));
}
