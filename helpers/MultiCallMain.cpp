#include "HelperMains.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{

struct Helper
{
    std::string_view name;
    int (*run)(int, char**);
};

constexpr Helper kHelpers[] = {
    {"sorvane-inspect", InspectMain},
    {"sorvane-page-images", PageImagesMain},
    {"sorvane-repaired-copy", RepairedCopyMain},
};

const Helper* FindHelper(std::string_view name)
{
    for (const Helper& helper : kHelpers)
        if (helper.name == name)
            return &helper;
    return nullptr;
}

std::string_view BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

// Started as one of the helpers' names (the installed links), that helper runs with the arguments as
// given. Started as sorvane-helpers, the first argument names the helper: `sorvane-helpers
// sorvane-inspect FILE` is `sorvane-inspect FILE`.
int main(int argc, char** argv)
{
    if (argc < 1)
        return 2;
    if (const Helper* helper = FindHelper(BaseName(argv[0])))
        return helper->run(argc, argv);
    if (argc >= 2)
        if (const Helper* helper = FindHelper(argv[1]))
            return helper->run(argc - 1, argv + 1);
    std::fputs("usage: sorvane-helpers HELPER [ARGUMENT]...\n"
               "HELPER: sorvane-inspect, sorvane-page-images or sorvane-repaired-copy; each is also\n"
               "installed as a link to this program under its own name.\n",
               stderr);
    return 2;
}
