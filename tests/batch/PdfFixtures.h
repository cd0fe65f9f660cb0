#pragma once
#include <string>
#include <vector>

#include "../PdfAssembly.h"

// Tiny PDF texts built in the test, named after the damage they carry.

// A well-formed file of pageCount empty A4 pages with a classic cross-reference table.
inline std::string WellFormedPdf(int pageCount)
{
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pageCount; ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    for (int i = 0; i < pageCount; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");

    return AssemblePdf(objects);
}

// A well-formed file of pageCount A4 pages, each showing "Page N" in Helvetica: pages that draw
// something and carry text, as an inspector wants to see them.
inline std::string TextPdf(int pageCount)
{
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pageCount; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pageCount; ++i)
    {
        const std::string text = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 "
            "R >> >> /Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                          "\nendstream");
    }

    return AssemblePdf(objects);
}

// The same file cut off inside its cross-reference table: an interrupted download.
inline std::string CutInsideXrefPdf(int pageCount)
{
    const std::string whole = WellFormedPdf(pageCount);
    return whole.substr(0, whole.find("xref\n") + 30);
}

// Bytes in which no page object can be found.
inline std::string NoPagesGarbage()
{
    return "%PDF-1.4\nthis is not a document at all\n";
}
