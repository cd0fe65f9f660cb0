#include "HelperCommandLine.h"
#include "RepairedCopyWriter.h"

// Patchkin1 quorinposter INPUT OUTPUT: writes a repaired copy of INPUT to OUTPUT.
int main(int argc, char** argv)
{
    return RunHelperMain(argc, argv, "Patchkin1",
                         [](const HelperPaths& paths) { return WriteRepairedCopy(paths).outcome; });
}
