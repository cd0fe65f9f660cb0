#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

// A quick pass over decoded page content: which resource names the operators use, and whether text
// objects (BT) and saved graphics states (q) are still open at the end. It knows just enough of the
// syntax (strings, hex strings, dictionaries, arrays, comments, inline images) not to mistake data for
// operators; it never throws and accepts any bytes.
struct ContentScan
{
    std::set<std::string> fonts;      // operands of Tf, without the slash
    std::set<std::string> xObjects;   // operands of Do
    std::set<std::string> extGStates; // operands of gs
    int openTextObjects = 0;          // 0 or 1: BT without its ET
    int openStates = 0;               // q without their Q
    // End of the last operator that stands whole: what follows it is a torn token or operands that
    // never got their operator, as at the end of a stream that broke off.
    std::size_t wholeEnd = 0;
    int operators = 0;        // whole operators read
    int contentOperators = 0; // of them, operators that page content uses
    int marks = 0;            // of them, operators that show text or paint a path, image or shading
};

// `brokenOff`: the data ends where damage stopped it, so a word at its very end may be torn.
ContentScan ScanContent(std::string_view content, bool brokenOff);

// Whether the scanned data reads as a page's content rather than a font program, a CMap or other
// data: it leaves marks and nearly every operator is one that page content uses.
bool LooksLikePageContent(const ContentScan& scan);

// The operators that end what ScanContent found open: ET, then one Q per open q.
std::string ClosingOperators(const ContentScan& scan);
