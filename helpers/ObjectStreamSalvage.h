#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Objects kept in a compressed object stream are lost with it when the file is cut inside the stream,
// although the part that still inflates holds the stream's header (object numbers and offsets) and the
// first objects whole. FindCutObjectStreams inflates what is left of each object stream that does not
// inflate to its end and takes every object whose bytes are complete by the header. With `wholeToo`,
// for a file whose cross-reference data is lost (nothing then tells a reader which objects a stream
// holds), the objects of whole object streams are taken as well. For a number taken twice the later
// stream's copy wins, and an object the file also defines on its own after the stream is left out:
// the newest definition wins, as in an update.
struct CutObjectStreams
{
    std::string objects;                    // "N 0 obj ... endobj" for each object taken
    int count = 0;                          // objects taken
    std::vector<std::size_t> typePositions; // where each cut stream's "/ObjStm" starts
    bool overBudget = false;                // a stream inflated past the budget: nothing taken
};

CutObjectStreams FindCutObjectStreams(std::string_view file, std::size_t inflateBudget,
                                      bool wholeToo = false);

// Where the file's last whole object ends, when the file was cut inside an object's dictionary or
// array: a reader's repair that meets one left open at the end of the file may give up on the whole
// file. The file's length when it ends after a whole object, a trailer, or in stream data.
std::size_t WholeObjectsEnd(std::string_view file);

// Writes the first `keep` bytes of the file with the objects taken appended as ordinary objects, and the type
// of each cut stream renamed (keeping every offset), so that a reader's repair neither misses the objects nor
// goes back to the broken stream for them; `trailer` (a rebuilt trailer, or nothing) comes last. False when
// the file cannot be written.
bool WriteWithObjectsRestored(std::string_view file, std::size_t keep, const CutObjectStreams& found,
                              std::string_view trailer, const std::filesystem::path& path);
