// Runs the repair engine on many files in one process, for the comparison with the second
// implementation: each line of standard input is "SOURCE\tTARGET"; each answer line is "ok" or the
// engine's message ("file error" for a CFileError).
#include "PdfRebuilder.h"

#include <iostream>
#include <string>

namespace
{
std::string RepairOne(const std::string& source, const std::string& target)
{
    std::wstring message;
    try
    {
        CPdfRebuilder rebuilder;
        if (rebuilder.RepairFile(source, target, nullptr, nullptr, message))
            return "ok";
    }
    catch (const CFileError&)
    {
        return "file error";
    }
    return std::string(message.begin(), message.end());
}
} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line))
    {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            return 2;
        std::cout << RepairOne(line.substr(0, tab), line.substr(tab + 1)) << std::endl;
    }
    return 0;
}
