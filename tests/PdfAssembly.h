#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The tests' hand-made PDF files all end the same way: the objects numbered from 1 in order, a classic
// cross-reference table and a trailer whose /Root is object 1.
inline std::string AssemblePdf(const std::vector<std::string>& objects,
                               const std::string& header = "%PDF-1.4\n")
{
    std::string pdf = header;
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets)
    {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}
