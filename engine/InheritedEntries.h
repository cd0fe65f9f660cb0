#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The entries a page inherits from the page-tree nodes above it (/Resources, /MediaBox, /CropBox,
// /Rotate), taken from a node object's text ("12 0 obj << ... >> endobj"), so that a node the engine
// writes anew keeps what its pages draw with. Each entry comes out as "/Key value \r\n", in that order;
// a key given twice keeps its last value, as readers take it. An entry counts only when its value is
// followed, after white-space, by the next key or the dictionary's ">>" within the text; otherwise (a value
// cut by the end of what was read, or glued to "endobj") it is left out, and so is everything after it.
std::string InheritedEntries(std::string_view objectText);

// The object number after the first "/Pages" that follows "obj" in a catalog object's text; 0 when there
// is none.
std::uint32_t CatalogPagesNumber(std::string_view catalogText);
