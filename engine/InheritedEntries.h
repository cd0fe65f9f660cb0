#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The entries a page inherits from the page-tree nodes above it (/Resources, /MediaBox, /CropBox,
// /Rotate), taken from a node object's text ("12 0 obj << ... >> endobj"), so that a node the engine
// writes anew keeps what its pages draw with. Each entry comes out as "/Key value \r\n", in that order;
// a key given twice keeps its last value, as readers take it. An entry counts only when its value is
// followed, after white-space, by the next key or the dictionary's ">>" within the text; otherwise (a value
// cut by the end of what was read, or glued to "endobj") it is left out, and so is everything after it.
std::string InheritedEntries(std::string_view objectText);

// The parent a reader finds in an object's dictionary: the number of the last top-level /Parent entry
// when that is a reference, 0 when there is none or it is no reference (numbers too large to be object
// numbers come back as they are); nullopt when the dictionary does not close within the text.
std::optional<std::uint64_t> DictionaryParent(std::string_view objectText);

// True when a catalog object's whole text is "N G obj", a dictionary and "endobj" (white-space and comments
// between), the dictionary holding a /Pages entry that is a reference and stands where the first "/Pages"
// after "obj" does, its "R" being the first after it: then its /Pages can be rewritten and the rest
// copied as it is.
bool CatalogIsComplete(std::string_view catalogText);

// The object number after the first "/Pages" that follows "obj" in a catalog object's text; 0 when there
// is none.
std::uint32_t CatalogPagesNumber(std::string_view catalogText);
