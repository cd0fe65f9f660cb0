#pragma once
#include <filesystem>

// Whether a PDF declares encryption: an /Encrypt entry naming an object, as a trailer or a
// cross-reference stream carries it, anywhere in the file (every revision counts). Used to tell the
// user that a candidate written without encryption (the image rebuild) no longer keeps the source's
// password and restrictions. Read in blocks; a file that cannot be read declares nothing.
bool DeclaresEncryption(const std::filesystem::path& file);
