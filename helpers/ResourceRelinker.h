#pragma once
#include <map>
#include <set>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "ContentStreamScan.h"

// A cut file often keeps its pages and content streams but loses the resource dictionaries that
// come last, so the content names fonts (/F5), images and graphics states that its page no longer
// defines, and readers draw no text. ResourceRelinker puts such names back into the page's resources:
// the object another surviving resource dictionary gives the name, else the object the name is
// numbered after (/F5 for object 5) when that object is of the right kind, else, for a font only, a
// standard font (Helvetica, keeping the encoding of a surviving encoding object named that way), so
// that the text is drawn and can be extracted. Names the page defines are never touched.
// libqpdf's exceptions pass through.
struct RelinkCounts
{
    int relinked = 0;    // names given a surviving object
    int substituted = 0; // fonts given a standard font
};

class ResourceRelinker
{
public:
    explicit ResourceRelinker(QPDF& pdf) : m_pdf(pdf) {}

    RelinkCounts Relink(QPDFPageObjectHelper& page, const ContentScan& scan);

private:
    enum class Kind
    {
        Font,
        XObject,
        ExtGState
    };
    struct Category
    {
        Kind kind;
        const char* key; // "/Font", ...
        const std::set<std::string>* names;
    };

    void IndexSurvivingResources();
    QPDFObjectHandle Surviving(Kind kind, const std::string& name);
    QPDFObjectHandle StandardFont(const std::string& name);
    static bool Fits(Kind kind, QPDFObjectHandle object);

    QPDF& m_pdf;
    bool m_indexed = false;
    std::map<std::string, QPDFObjectHandle> m_named[3];      // by Kind: the first dictionary's entry wins
    std::map<std::string, QPDFObjectHandle> m_standardFonts; // by encoding's unparsed form
};
