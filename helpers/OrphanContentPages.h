#pragma once
#include <cstddef>

class QPDF;

// Some producers write every page's content stream (and the fonts) first and the page objects last, so
// a file cut short keeps the content but no page. AddPagesForOrphanContent gives each content stream
// that no surviving object refers to a page of its own, appended to the document's page tree in file
// order, when its operators read as page content (LooksLikePageContent): font programs, CMaps and
// other data stay out. Each new page has the most common MediaBox of the surviving pages (else of any
// surviving page tree node, else US Letter) and empty resources: the names its content uses are
// re-linked afterwards, like those of any page of a damaged file (ResourceRelinker.h). A stream that
// decodes past `inflateBudget` bytes is passed over; at most `maxPages` pages are added. Returns the
// number of pages added. libqpdf's exceptions pass through.
int AddPagesForOrphanContent(QPDF& pdf, std::size_t inflateBudget, int maxPages);
