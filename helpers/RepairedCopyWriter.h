#pragma once
#include <cstddef>

#include "HelperCommandLine.h"
#include "MupdfContext.h"

// Patchkin1's job: write a repaired copy of a PDF. libqpdf reads it first (with recovery, which
// rebuilds a broken cross-reference table) and writes it with its object streams kept. When libqpdf
// needed recovery, MuPDF's repair is asked too, and the reader that reaches more pages wins (libqpdf
// on a tie): libqpdf's scan misses objects kept in object streams and gives up on files without a
// trailer, while MuPDF also mends lost page trees (MupdfPageTree.h). MuPDF's result is passed through
// libqpdf once more, so that every copy is written the same way. Page content streams whose
// compressed data breaks off keep the part that still inflates. A copy is only written when it holds
// a page; the same input gives the same bytes unless it is encrypted.

enum class RepairRoute
{
    None,
    Qpdf,
    Mupdf
};

struct RepairedCopyReport
{
    HelperOutcome outcome;
    RepairRoute route = RepairRoute::None;
    int pages = 0; // pages the chosen reader reached
};

RepairedCopyReport WriteRepairedCopy(const HelperPaths& paths,
                                     std::size_t memoryLimit = MupdfContext::kDefaultMemoryLimit);
