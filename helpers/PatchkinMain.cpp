#include "HelperCommandLine.h"
#include "PageImageExtractor.h"

// Patchkin quorinposter INPUT OUTPUT: renders the pages of INPUT into the new folder OUTPUT.
int main(int argc, char** argv)
{
    return RunHelperMain(argc, argv, "Patchkin",
                         [](const HelperPaths& paths) { return ExtractPageImages(paths); });
}
