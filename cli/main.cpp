#include "CommandLine.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    UseEnvironmentLanguage();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status =
        RunCommandLine(ParseCommandLine(arguments), std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
    if (const int signalNumber = TerminationSignal(); signalNumber != 0)
    {
        // Stopped by a signal: the helpers are gone and the results printed; now end as that signal
        // asks, so that the shell that started us stops its loop too.
        std::cout.flush();
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    }
    return status;
}
