#pragma once
#include <string>

// Reads a repaired file with libqpdf, recovery off, and walks its page tree from the trailer's /Root:
// every /Kids entry must be an indirect dictionary; a node (/Type /Pages) must name the node listing it
// as /Parent, be reached once only (no cycle, no sharing) and carry the /Count of the pages beneath it;
// a page must be listed once, by the node its /Parent names when that is a node. Returns an empty text
// when the tree is sound, else what is wrong. Used by the tests and by the engine's fuzz target.
std::string PageTreeProblem(const std::string& pdf);
