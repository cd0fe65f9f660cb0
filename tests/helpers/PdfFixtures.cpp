/*
 * Builds the PDF byte strings used as test input: small well-formed documents assembled object by
 * object, and functions that take such a document and cut, overwrite, re-encode or encrypt it at a
 * known place. The damaging functions find their spot by searching for object headers or keywords,
 * so each assumes the numbering of the builder it is paired with, such as ThreePagePdf's first
 * content at object 6 and font at 9, or ManualPdf's font at 15 and resources at 17. Rewrites
 * through qpdf fix the /ID so a fixture's bytes repeat from run to run. The last functions move
 * bytes to and from disk and read documents back with qpdf.
 */
#include "PdfFixtures.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include "../PdfAssembly.h"

namespace fixtures
{
namespace
{

// Lays out catalog 1, page tree 2, pages 3 to 2+pages, their contents next and one shared
// Helvetica font last, numbering that assumes AssemblePdf numbers objects 1, 2, ... in the order
// pushed; for three pages that gives pages 3-5, contents 6-8 and font 9. An orphan page goes after
// the font, outside /Kids and without /Parent.
std::string BuildPdf(int pages, std::string_view mediaBox, bool orphanPage = false)
{
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += (i ? " " : "") + std::to_string(3 + i) + " 0 R";
    const int font = 3 + 2 * pages;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(mediaBox) + " /Contents " +
                          std::to_string(3 + pages + i) + " 0 R /Resources << /Font << /F1 " +
                          std::to_string(font) + " 0 R >> >> >>");
    for (int i = 0; i < pages; ++i)
    {
        // Each page shows its own number, for example (Page 2), at 40 100 in 24-point type.
        const std::string content = "BT /F1 24 Tf 40 100 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (orphanPage)
        objects.push_back("<< /Type /Page /MediaBox " + std::string(mediaBox) + " >>");

    return AssemblePdf(objects);
}

// Throws instead of returning npos, so a damaging function applied to a PDF without the expected
// marker fails the test at once rather than slicing at a wrong place.
std::size_t Find(const std::string& text, std::string_view what, std::size_t from = 0)
{
    const std::size_t at = text.find(what, from);
    if (at == std::string::npos)
        throw std::logic_error("fixture lacks " + std::string(what));
    return at;
}

} // namespace

std::string ThreePagePdf()
{
    return BuildPdf(3, "[0 0 200 200]");
}

std::string ThreePagePdfWithOrphanPage()
{
    return BuildPdf(3, "[0 0 200 200]", true);
}

std::string OnePagePdf(std::string_view mediaBox)
{
    return BuildPdf(1, mediaBox);
}

std::string WithTrailerCutOff(const std::string& pdf)
{
    // Keeps everything up to and including the newline before the xref table, dropping the table,
    // trailer and startxref.
    return pdf.substr(0, Find(pdf, "\nxref\n") + 1);
}

std::string WithXrefOverwritten(const std::string& pdf)
{
    std::string damaged = pdf;
    const std::size_t start = Find(pdf, "\nxref\n") + 1;
    const std::size_t end = Find(pdf, "\ntrailer\n");
    // Every byte of the table is replaced by '#' except line feeds, so the file keeps its length
    // and startxref still points at the same offset, where no readable table remains.
    for (std::size_t i = start; i < end; ++i)
        damaged[i] = damaged[i] == '\n' ? '\n' : '#';
    return damaged;
}

std::string WithThirdPageCutOff(const std::string& pdf)
{
    // In a ThreePagePdf object 5 is the third page; cutting before it drops it and every later
    // object, including all three content streams and the font, plus the xref and trailer.
    return pdf.substr(0, Find(pdf, "\n5 0 obj\n") + 1);
}

std::string WithObjectStreams(const std::string& pdf)
{
    QPDF source;
    source.setSuppressWarnings(true);
    source.processMemoryFile("fixture", pdf.data(), pdf.size());
    QPDFWriter writer(source);
    writer.setOutputMemory();
    // Generating object streams also puts the cross-reference in an /XRef stream, which the
    // xref-stream functions below search for.
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setDeterministicID(true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string WithXrefStreamDamaged(const std::string& pdf)
{
    std::string damaged = pdf;
    const std::size_t dictionary = Find(pdf, "/XRef");
    // The 7 skips "stream\n"; the loop stops one byte short of endstream, keeping the line break
    // before it, and the length is unchanged, so only the stream's data is unreadable.
    const std::size_t start = Find(pdf, "stream\n", dictionary) + 7;
    const std::size_t end = Find(pdf, "endstream", start);
    for (std::size_t i = start; i + 1 < end; ++i)
        damaged[i] = 'x';
    return damaged;
}

std::string WithXrefStreamCut(const std::string& pdf)
{
    const std::size_t start = Find(pdf, "stream\n", Find(pdf, "/XRef")) + 7;
    // Keeps only the first four bytes of the xref stream's data, with no endstream, endobj or
    // trailer after them.
    return pdf.substr(0, start + 4);
}

std::string WithCatalogAndTreeOverwritten(const std::string& pdf)
{
    std::string damaged = pdf;
    const std::size_t start = Find(pdf, "1 0 obj");
    const std::size_t end = Find(pdf, "3 0 obj");
    // Objects 1 and 2, the catalog and page tree in the builders here, become spaces up to "3 0
    // obj", keeping line feeds and length so the xref offsets land on blank space.
    for (std::size_t i = start; i < end; ++i)
        damaged[i] = damaged[i] == '\n' ? '\n' : ' ';
    return damaged;
}

std::string WithFontInBrokenObjectStream(const std::string& pdf)
{
    // Object 9 is the font in a ThreePagePdf; it is swapped for object 12, an object stream
    // claiming one member, object 9, whose offset 12345678 lies far past the stream's few bytes,
    // while the offset recorded for object 9 now lands on object 12's header.
    const std::size_t start = Find(pdf, "9 0 obj\n");
    const std::size_t end = Find(pdf, "endobj\n", start) + 7;
    const std::string members = "9 0 << 12345678 /Helvetica /Subtype /Type1 /Type /Font >>";
    const std::string stream = "12 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length " +
                               std::to_string(members.size()) + " >>\nstream\n" + members +
                               "\nendstream\nendobj\n";
    return pdf.substr(0, start) + stream + pdf.substr(end);
}

std::string WithContentDataCorrupted(const std::string& pdf)
{
    std::string content;
    for (int line = 0; line < 40; ++line)
        content +=
            "BT /F1 8 Tf 10 " + std::to_string(5 * line) + " Td (Line " + std::to_string(line) + ") Tj ET\n";
    Pl_Buffer deflated("deflated");
    Pl_Flate deflate("deflate", &deflated, Pl_Flate::a_deflate);
    deflate.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    deflate.finish();
    const auto buffer = deflated.getBufferSharedPointer();
    std::string data(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    // Four bytes in the middle of the compressed data are overwritten, so inflating breaks
    // partway; the result replaces object 6, the first page's content in the BuildPdf layout, with
    // a /Length matching the new data.
    for (std::size_t i = data.size() / 2; i < data.size() / 2 + 4; ++i)
        data[i] = '\xff';

    const std::size_t start = Find(pdf, "6 0 obj\n");
    const std::size_t end = Find(pdf, "endobj\n", start) + 7;
    return pdf.substr(0, start) + "6 0 obj\n<< /Length " + std::to_string(data.size()) +
           " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream\nendobj\n" + pdf.substr(end);
}

std::string WithContentGarbled(const std::string& pdf)
{
    // Two complete text objects followed by stray closing delimiters and a string with no closing
    // parenthesis, replacing object 6.
    const std::string content =
        "BT /F1 24 Tf 20 100 Td (1) Tj ET\nBT /F1 24 Tf 20 50 Td (2) Tj ET ] } ) BT (3 Tj";
    const std::size_t start = Find(pdf, "6 0 obj\n");
    const std::size_t end = Find(pdf, "endobj\n", start) + 7;
    return pdf.substr(0, start) + "6 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
           content + "\nendstream\nendobj\n" + pdf.substr(end);
}

// finish must come before the buffer is taken, as it flushes the last compressed data into
// Pl_Buffer.
std::string Deflated(const std::string& data)
{
    Pl_Buffer deflated("deflated");
    Pl_Flate deflate("deflate", &deflated, Pl_Flate::a_deflate);
    deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    deflate.finish();
    const auto buffer = deflated.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Serialises an already loaded QPDF with a deterministic /ID and stream data copied as stored,
// neither decoded nor recompressed.
std::string WrittenPdf(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

namespace
{

// Lines of plain words, different on every page, so that a reader's text can be matched word by word.
std::string PageText(int page)
{
    static const char* const words[] = {"harbour", "lantern", "meadow",  "copper", "violet",
                                        "thunder", "orchard", "granite", "willow", "saddle",
                                        "pepper",  "marble",  "falcon",  "ribbon", "canyon",
                                        "velvet",  "walnut",  "summit",  "beacon", "timber"};
    // Seeding with the page number makes each page's text the same on every run yet different from
    // page to page: 30 lines of 6 words drawn from the 20 listed.
    std::mt19937 generator(static_cast<unsigned>(page));
    // 12 TL sets the line spacing and each ' operator moves down one line before showing its
    // string, so the first line sits at 748 and the thirtieth at 400.
    std::string content = "BT /F15 10 Tf 12 TL 30 760 Td\n";
    for (int line = 0; line < 30; ++line)
    {
        content += "(";
        for (int word = 0; word < 6; ++word)
            content += std::string(word ? " " : "") + words[generator() % std::size(words)];
        content += ") '\n";
    }
    return content + "ET\n";
}

} // namespace

// Six Letter-size pages numbered as in BuildPdf: pages 3-8, deflated contents 9-14, then font 15,
// its encoding 16 and the resources 17 that every page shares.
std::string ManualPdf()
{
    constexpr int pages = 6;
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += (i ? " " : "") + std::to_string(3 + i) + " 0 R";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(3 + pages + i) + " 0 R /Resources 17 0 R >>");
    for (int i = 0; i < pages; ++i)
    {
        const std::string data = Deflated(PageText(i + 1));
        objects.push_back("<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" +
                          data + "\nendstream");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding 16 0 R >>");
    objects.push_back("<< /Type /Encoding /Differences [39 /quotesingle 96 /grave] >>");
    objects.push_back("<< /Font << /F15 15 0 R >> /ProcSet [/PDF /Text] >>");

    return AssemblePdf(objects, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
}

std::string WithResourcesCutOff(const std::string& pdf)
{
    // Object 17 is last in ManualPdf, so this drops only the shared resources along with the xref
    // and trailer.
    return pdf.substr(0, Find(pdf, "\n17 0 obj\n") + 1);
}

std::string WithFontCutOff(const std::string& pdf)
{
    // Drops the font 15 and with it the encoding 16 and resources 17 that follow.
    return pdf.substr(0, Find(pdf, "\n15 0 obj\n") + 1);
}

std::string WithLineFeedsAsCrLf(const std::string& pdf)
{
    std::string converted;
    for (const char c : pdf)
        converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return converted;
}

// Writes the six content streams as plain objects 9-14, then one object stream 18 holding every
// other object, and ends two thirds of the way through its deflated data, with no endstream, xref
// or trailer after it.
std::string ManualPdfCutInObjectStream()
{
    constexpr int pages = 6;
    std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    for (int i = 0; i < pages; ++i)
    {
        const std::string data = Deflated(PageText(i + 1));
        out += std::to_string(9 + i) + " 0 obj\n<< /Length " + std::to_string(data.size()) +
               " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    std::vector<std::pair<int, std::string>> members = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Info 20 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>"}};
    for (int i = 0; i < pages; ++i)
        members.emplace_back(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                        std::to_string(9 + i) + " 0 R /Resources 17 0 R >>");
    members.emplace_back(15, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding 16 0 R >>");
    members.emplace_back(16, "<< /Type /Encoding /Differences [39 /quotesingle 96 /grave] >>");
    members.emplace_back(17, "<< /Font << /F15 15 0 R >> /ProcSet [/PDF /Text] >>");
    std::mt19937 generator(11);
    std::string noise(3000, 'a');
    for (char& letter : noise)
        letter = static_cast<char>('a' + generator() % 26); // hardly compresses: the cut falls in here
    members.emplace_back(20, "<< /Producer (" + noise + ") >>");

    std::string header;
    std::string bodies;
    for (const auto& [number, body] : members)
    {
        // The header lists number and offset pairs, offsets counted from the start of the bodies,
        // which /First places right after the header; the catalog is "1 0 " and the page tree's
        // offset is the catalog's length plus one.
        header += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + "\n";
    }
    const std::string data = Deflated(header + bodies);
    out += "18 0 obj\n<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
           std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
           " >>\nstream\n";
    return out + data.substr(0, data.size() * 2 / 3);
}

std::string WithContentInflatingTo(const std::string& pdf, std::size_t size)
{
    // Zeros, flushed to a byte boundary, then a block of the reserved type: inflating breaks there.
    std::string zeros(size, '\0');
    std::string data(compressBound(static_cast<uLong>(size)) + 16, '\0');
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = static_cast<uInt>(data.size());
    // Z_FULL_FLUSH rather than Z_FINISH leaves no final block, so the appended bytes are read as
    // the next block header; everything before them inflates to size zeros.
    deflate(&stream, Z_FULL_FLUSH);
    data.resize(stream.total_out);
    deflateEnd(&stream);
    data += "\x07\xff\xff\xff";

    const std::size_t start = Find(pdf, "6 0 obj\n");
    const std::size_t end = Find(pdf, "endobj\n", start) + 7;
    return pdf.substr(0, start) + "6 0 obj\n<< /Length " + std::to_string(data.size()) +
           " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream\nendobj\n" + pdf.substr(end);
}

std::string WithDanglingContentsEntry(const std::string& pdf)
{
    // Replaces the 15 characters of "/Contents 6 0 R" with an array that adds object 99, a number
    // none of the builders here define.
    const std::size_t at = Find(pdf, "/Contents 6 0 R");
    return pdf.substr(0, at) + "/Contents [6 0 R 99 0 R]" + pdf.substr(at + 15);
}

// Writes contents 1-6, font 7, encoding 8, resources 9, pages 10-15, page tree 16 and catalog 17,
// so the catalog comes last; the font name becomes /R7 to match the resources.
std::string ManualPdfPagesLast()
{
    constexpr int pages = 6;
    std::vector<std::string> objects;
    for (int i = 0; i < pages; ++i)
    {
        std::string text = PageText(i + 1);
        text.replace(Find(text, "/F15"), 4, "/R7");
        const std::string data = Deflated(text);
        objects.push_back("<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" +
                          data + "\nendstream");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding 8 0 R >>");
    objects.push_back("<< /Type /Encoding /Differences [39 /quotesingle 96 /grave] >>");
    objects.push_back("<< /Font << /R7 7 0 R >> /ProcSet [/PDF /Text] >>");
    std::string kids;
    for (int i = 0; i < pages; ++i)
    {
        kids += (i ? " " : "") + std::to_string(10 + i) + " 0 R";
        objects.push_back("<< /Type /Page /Parent 16 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(1 + i) + " 0 R /Resources 9 0 R >>");
    }
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Catalog /Pages 16 0 R >>");
    std::string pdf = AssemblePdf(objects, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    // The 11 characters of "/Root 1 0 R", which the search assumes AssemblePdf writes, are
    // rewritten to point at the catalog, object 17.
    pdf.replace(Find(pdf, "/Root 1 0 R"), 11, "/Root 17 0 R");
    return pdf;
}

std::string WithPageObjectsCutOff(const std::string& pdf)
{
    // Object 10 is the first page in ManualPdfPagesLast, so this keeps the contents, font,
    // encoding and resources but drops every page, the tree, the catalog and the trailer.
    return pdf.substr(0, Find(pdf, "\n10 0 obj\n") + 1);
}

std::string LinearizedWithObjectStreams(const std::string& pdf)
{
    QPDF read;
    read.processMemoryFile("source", pdf.data(), pdf.size());
    QPDFWriter writer(read);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setLinearization(true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string WithXrefStreamsBlanked(const std::string& pdf)
{
    std::string blanked = pdf;
    for (std::size_t type = blanked.find("/Type /XRef"); type != std::string::npos;
         type = blanked.find("/Type /XRef", type))
    {
        const std::size_t start = blanked.rfind(" obj", type);
        const std::size_t objectStart = blanked.rfind('\n', start) + 1;
        const std::size_t end = Find(blanked, "endobj", type) + 6;
        // The object is overwritten with spaces from the start of its "N 0 obj" line through
        // endobj, keeping the length; the next search starts inside the blanked span and so moves
        // on to any later xref stream.
        blanked.replace(objectStart, end - objectStart, end - objectStart, ' ');
    }
    return blanked;
}

std::string Encrypted(const std::string& pdf, Encryption encryption)
{
    QPDF read;
    read.processMemoryFile("source", pdf.data(), pdf.size());
    QPDFWriter writer(read);
    writer.setOutputMemory();
    // A fixed /ID keeps the fixture the same on every run; the key still depends on it.
    writer.setStaticID(true);
    // AES-256 at revision 6 with an empty user password or the user password "secret"; the owner
    // password is "owner" in every case.
    if (encryption == Encryption::Aes256 || encryption == Encryption::Aes256UserPassword)
        writer.setR6EncryptionParameters(encryption == Encryption::Aes256 ? "" : "secret", "owner", true,
                                         true, true, true, true, true, qpdf_r3p_full, true);
    else
    {
        // Otherwise revision 4, with AES chosen by the last argument, and with object streams
        // generated.
        writer.setR4EncryptionParametersInsecure("", "owner", true, true, true, true, true, true,
                                                 qpdf_r3p_full, true, true);
        writer.setObjectStreamMode(qpdf_o_generate);
    }
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Adds to the last trailer an /Encrypt dictionary whose /O and /U are repeated letters rather than
// values derived from a password, while the body stays unencrypted; streamsToo picks the StdCF
// crypt filter for streams and strings instead of Identity.
std::string WithUnknownPassword(std::string pdf, bool streamsToo)
{
    const std::string filters = streamsToo ? "/StmF /StdCF /StrF /StdCF" : "/StmF /Identity /StrF /Identity";
    const std::string encrypt = "/Encrypt << /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /CF << /StdCF << "
                                "/CFM /AESV2 /AuthEvent /EFOpen /Length 16 >> >> " +
                                filters + " /EFF /StdCF /O <" + std::string(64, 'a') + "> /U <" +
                                std::string(64, 'b') + "> >> ";
    const std::size_t trailer = pdf.rfind("trailer");
    pdf.insert(pdf.find("<<", trailer) + 2, " " + encrypt);
    return pdf;
}

std::string WithCutBeforeTrailer(const std::string& pdf)
{
    // A classic xref table is cut at its line; otherwise the cut falls at the start of the line
    // holding the last xref stream's "obj" header, dropping that stream and all after it.
    const std::size_t table = pdf.rfind("\nxref\n");
    if (table != std::string::npos)
        return pdf.substr(0, table + 1);
    const std::size_t type = pdf.rfind("/Type /XRef");
    if (type == std::string::npos)
        throw std::logic_error("fixture lacks a cross-reference section");
    return pdf.substr(0, pdf.rfind('\n', pdf.rfind(" obj", type)) + 1);
}

std::string Garbage()
{
    // A fixed seed gives the same 2000 bytes on every run.
    std::mt19937 generator(7);
    std::string bytes(2000, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

std::string HeaderOnly()
{
    // Only the header and the second comment line the other builders also write, with no objects,
    // xref or trailer.
    return "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads with recovery off and pipes each page's content through decoding into a discard sink, so a
// broken content stream is recorded as a warning; any warning or exception gives -1, otherwise the
// page count.
int StrictPageCount(const std::filesystem::path& path)
{
    try
    {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        pdf.processFile(path.c_str());
        auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (auto& page : pages)
        {
            Pl_Discard discard;
            page.pipeContents(&discard);
        }
        return pdf.getWarnings().empty() ? static_cast<int>(pages.size()) : -1;
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

// Object numbers of the pages in page-tree order, read with qpdf's recovery left on; any exception
// empties the list, even of numbers already added.
std::vector<std::uint32_t> PageObjectNumbers(const std::string& pdf)
{
    std::vector<std::uint32_t> numbers;
    try
    {
        QPDF reader;
        reader.setSuppressWarnings(true);
        reader.processMemoryFile("pages", pdf.data(), pdf.size());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(reader).getAllPages())
            numbers.push_back(static_cast<std::uint32_t>(page.getObjectHandle().getObjectID()));
    }
    catch (const std::exception&)
    {
        numbers.clear();
    }
    return numbers;
}

} // namespace fixtures
