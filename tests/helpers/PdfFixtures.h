#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QPDF;

// Small PDFs built in the tests, each named after the damage it carries. Every page shows its number
// in Helvetica on a 200 x 200 point page unless a MediaBox is given.
namespace fixtures
{

std::string ThreePagePdf();
std::string OnePagePdf(std::string_view mediaBox);
std::string ThreePagePdfWithOrphanPage(); // a fourth page object that no page tree names

std::string WithTrailerCutOff(const std::string& pdf);   // ends just before "xref"
std::string WithXrefOverwritten(const std::string& pdf); // xref rows turned into junk
std::string WithThirdPageCutOff(const std::string& pdf); // ends before the third page's object
std::string WithObjectStreams(const std::string& pdf);   // rewritten by libqpdf
std::string WithXrefStreamDamaged(const std::string& pdf);
std::string WithXrefStreamCut(const std::string& pdf);             // ends inside the xref stream's data
std::string WithCatalogAndTreeOverwritten(const std::string& pdf); // objects 1 and 2 blanked
// The font moved into an object stream, where its dictionary cannot be parsed.
std::string WithFontInBrokenObjectStream(const std::string& pdf);
// The first page's content compressed, with four bytes in the middle of its data overwritten.
std::string WithContentDataCorrupted(const std::string& pdf);
// The first page's content draws two lines of text, then turns into syntax errors.
std::string WithContentGarbled(const std::string& pdf);
// A six-page text document laid out as many producers write one: pages and their compressed content
// first, then the font (object 15, used as /F15, Times-Roman with a /Differences encoding in object 16)
// and last the resource dictionary all pages share (object 17).
std::string ManualPdf();
std::string WithResourcesCutOff(const std::string& pdf); // ends before the shared resource dictionary
std::string WithFontCutOff(const std::string& pdf);      // ends before the font
std::string WithLineFeedsAsCrLf(const std::string& pdf); // every LF turned into CR LF
// ManualPdf's pages, with every object but the content streams in one object stream at the end of
// the file (the catalog and page objects first, a large document information dictionary last),
// cut two thirds into that stream's compressed data.
std::string ManualPdfCutInObjectStream();
// The first page's content replaced by `size` zero bytes, compressed, and then data that breaks the
// compressed stream: all the zeros inflate before the damage.
std::string WithContentInflatingTo(const std::string& pdf, std::size_t size);
// The first page's /Contents an array that also names an object the file lacks.
std::string WithDanglingContentsEntry(const std::string& pdf);
// ManualPdf's pages laid out as some Ghostscript versions write a file: the content streams first
// (objects 1 to 6, naming the font /R7 after its object number), then the font (7), its encoding (8)
// and the shared resources (9), and last the page objects (10 to 15), the page tree and the catalog.
std::string ManualPdfPagesLast();
std::string WithPageObjectsCutOff(const std::string& pdf); // ManualPdfPagesLast ending before its pages
// Rewritten by libqpdf linearized with object streams: no object but the streams stands on its own.
std::string LinearizedWithObjectStreams(const std::string& pdf);
std::string WithXrefStreamsBlanked(const std::string& pdf); // every /Type /XRef object turned into spaces
enum class Encryption
{
    Aes256,             // revision 6: the key needs no /ID
    Aes128Packed,       // revision 4, with object streams and a cross-reference stream
    Aes256UserPassword, // revision 6, opened only with the user password "secret"
};
// Encrypted by libqpdf with the empty user password (unless the encryption says otherwise).
std::string Encrypted(const std::string& pdf, Encryption encryption);
// An /Encrypt dictionary in the trailer whose password is not the empty one; with `streamsToo` its
// strings and streams are said to be encrypted too, else only attachments are (the file's own
// strings and streams stay as they were, in clear).
std::string WithUnknownPassword(std::string pdf, bool streamsToo);
// Ends before the last cross-reference section: the xref table, or the cross-reference stream object.
std::string WithCutBeforeTrailer(const std::string& pdf);
std::string Garbage(); // random bytes, no PDF at all
std::string HeaderOnly();

std::string Deflated(const std::string& data); // zlib-format, as a FlateDecode stream holds it
// The document as libqpdf writes it to memory: stream data as it is, the same /ID on every run.
std::string WrittenPdf(QPDF& pdf);

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

// Pages of a written PDF read by libqpdf without recovery, every page's content stream decoded;
// -1 when libqpdf reports any warning or error.
int StrictPageCount(const std::filesystem::path& path);

// The object numbers of a PDF's page objects in page order, as libqpdf reads them (recovery on);
// empty when it cannot read the file.
std::vector<std::uint32_t> PageObjectNumbers(const std::string& pdf);

} // namespace fixtures
