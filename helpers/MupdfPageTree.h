#pragma once
#include <cstdint>

struct fz_context;
struct pdf_document;

// Makes the page tree of a document MuPDF opened fit for drawing and saving. A damaged file often
// keeps its pages but loses part of its tree: kids that point nowhere, or (when the end of a file with
// object streams is cut off) the catalog and every tree node. MendPageTree then replaces the tree by
// a flat one: the pages the old tree still reaches, in its order, followed, in a file MuPDF had to
// repair, by the page objects nothing reaches, in object-number order. A tree without holes in a
// sound file is left alone. Each page keeps the attributes it inherited. At most `maxPages` pages are
// kept. Returns the page count of the tree afterwards; 0 when the document holds no page at all.
// Never throws: MuPDF errors stay inside.
int MendPageTree(fz_context* ctx, pdf_document* doc, int maxPages);

// The page count MuPDF reads from the document's tree; 0 when it cannot tell. Never throws.
int PageCount(fz_context* ctx, pdf_document* doc);

// The object number of the page object at index (from 0); 0 when it cannot be found or is not an
// indirect object. Never throws.
std::uint32_t PageObjectNumber(fz_context* ctx, pdf_document* doc, int index);

// Number of entries of the document's cross-reference table; 0 when MuPDF cannot tell. Never throws.
int ObjectCount(fz_context* ctx, pdf_document* doc);
