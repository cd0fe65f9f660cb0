#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// libqpdf's reading of a PDF, for the inspector: does it open, and how many pages does its page tree
// lead to. Kept apart (and within C++17) because libqpdf's headers do not build as C++20 with every
// compiler the fuzzer uses. Nothing here throws except on allocation failure.
struct QpdfReading
{
    std::optional<int> pages;          // none when libqpdf gave up
    std::vector<std::string> messages; // "qpdf: ..." for each warning, and for the error it gave up on
};

// From the file at `path`, or, when `path` is null, from the `size` bytes at `data`.
QpdfReading ReadPagesWithQpdf(const char* path, const unsigned char* data, std::size_t size, bool recovery);
