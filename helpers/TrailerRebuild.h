#pragma once
#include <string>
#include <string_view>

// A file cut before its trailer, or whose cross-reference stream was blanked, still holds its objects,
// but nothing names its catalog, its /Encrypt dictionary or its /ID any more: readers give up, or
// read an encrypted file as if it were plain and keep its ciphertext. FindTrailerParts finds them by
// scanning the file's text (and the objects taken back from object streams), and TrailerText makes
// a trailer naming them, to be appended to a copy that a reader's repair then reads.

struct TrailerParts
{
    long long catalog = -1;  // the newest object of /Type /Catalog; -1 when none survives
    long long encrypt = -1;  // the newest standard security handler dictionary; -1 when none
    long long revision = -1; // its /R
    std::string id;          // the newest /ID array of a surviving trailer or cross-reference stream
    long long largest = 0;   // the largest object number defined
};

// `objects`: text of objects appended after `file` ("N 0 obj ... endobj" each); they count as newer.
TrailerParts FindTrailerParts(std::string_view file, std::string_view objects);

// Whether the key for the empty user password can be made: revisions 5 and 6 (AES-256) derive it from
// the dictionary alone, older revisions also need the first /ID string.
bool EncryptionKeyCanBeMade(const TrailerParts& parts);

// Whether the file names the standard security handler anywhere, in a dictionary cut short too.
bool NamesSecurityHandler(std::string_view file);

// Whether the file's FlateDecode streams hold ciphertext, though nothing in it declares a key: almost
// none begins with the two bytes every zlib stream begins with (random bytes do about once in 500).
// A copy of such a file would draw blank pages and pass for repaired. A plain file whose every
// compressed stream was garbled reads the same; its pages are lost either way.
bool StreamsLookEnciphered(std::string_view file);

// A new catalog with an empty page tree when none survived (numbered after the largest object), then
// a trailer naming the catalog, the /Encrypt dictionary and the /ID that were found.
std::string TrailerText(const TrailerParts& parts);
