#include "CommandLine.h"

#include <QCoreApplication>

#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return RunCommandLine(ParseCommandLine(arguments), std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
}
