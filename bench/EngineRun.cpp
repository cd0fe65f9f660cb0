// Runs the repair engine alone on one file: sorvane-engine-run SOURCE TARGET.
// Prints the status texts and percentages to standard error; exits 0 on success, 1 with the engine's
// message otherwise, 2 on a file error or bad arguments.
#include "PdfRebuilder.h"

#include <cstdio>
#include <iostream>

namespace
{
std::wstring Widen(const char* text)
{
    std::wstring wide;
    for (const char* c = text; *c != '\0'; ++c)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class CStderrStatus : public IStatusCell
{
public:
    void SetTextColour(CRgb) override {}
    void SetText(const std::wstring& text) override { std::cerr << Narrow(text) << '\n'; }
};

class CStderrProgress : public IProgressCell
{
public:
    void SetValue(int value) override { std::cerr << value << "%\r"; }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: sorvane-engine-run SOURCE TARGET\n";
        return 2;
    }
    CStderrStatus status;
    CStderrProgress progress;
    std::wstring message;
    try
    {
        CPdfRebuilder parser;
        if (parser.RepairFile(Widen(argv[1]), Widen(argv[2]), &status, &progress, message))
            return 0;
    }
    catch (const CFileError& error)
    {
        std::cerr << "file error: " << error.what() << '\n';
        return 2;
    }
    std::cerr << Narrow(message) << '\n';
    return 1;
}
