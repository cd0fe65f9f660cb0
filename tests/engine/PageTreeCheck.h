#pragma once
#include <string>

// Reads a repaired file with libqpdf, recovery off, and walks its page tree from the trailer's /Root:
// every /Kids entry must name an object the file holds; a node (/Type /Pages) must name the node listing
// it as /Parent, be reached once only (no cycle, no sharing) and carry the /Count of the pages beneath
// it; a page (anything else) must be listed once and, unless libqpdf reads it only with warnings (pages
// are copied as they stand, damage and all), by the node its /Parent names when that is a node. Returns an
// empty text when the tree is sound, else what is wrong. Used by the tests and by the engine's fuzz target.
std::string PageTreeProblem(const std::string& pdf);
