/*
 * Mends a damaged page tree. MendPageTree looks up each page index through TreePage and, in a
 * repaired file or one whose tree gave nothing, scans the cross-reference table through PageObject
 * for page dictionaries the tree misses. When it finds holes or such orphans, InstallFlatTree puts
 * every page found under one new /Pages node. PageCount and ObjectCount only wrap a MuPDF query,
 * so that an error yields 0 instead of unwinding into the caller.
 */
#include "MupdfPageTree.h"

#include <algorithm>
#include <set>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "MupdfContext.h"

// Each helper below holds one try block of plain C: MuPDF unwinds with longjmp, which must not cross
// C++ destructors.
namespace
{

// The indirect object the tree leads to at `index` when it is a dictionary, else null.
pdf_obj* TreePage(fz_context* ctx, pdf_document* doc, int index)
{
    pdf_obj* page = nullptr;
    const bool found = TryMupdf(ctx,
                                [&](fz_context* inner)
                                {
                                    page = pdf_lookup_page_obj(inner, doc, index);
                                    // Only an indirect dictionary can be re-parented as a tree
                                    // kid; anything else becomes null, which MendPageTree counts
                                    // as a hole.
                                    if (!pdf_is_indirect(inner, page) || !pdf_is_dict(inner, page))
                                        page = nullptr;
                                });
    // A throw from the lookup also yields null, so a broken branch counts as a hole instead of
    // failing the whole walk.
    return found ? page : nullptr;
}

// A new reference to object `number` when it is a page dictionary, else null.
pdf_obj* PageObject(fz_context* ctx, pdf_document* doc, int number)
{
    pdf_obj* object = nullptr;
    pdf_obj* page = nullptr;
    const bool loaded =
        TryMupdf(ctx,
                 [&](fz_context* inner)
                 {
                     const pdf_xref_entry* entry = pdf_get_xref_entry(inner, doc, number);
                     // Only 'n' entries (objects in the file body) and 'o' entries (objects inside
                     // an object stream) hold an object; free and unset numbers are skipped.
                     if (entry != nullptr && (entry->type == 'n' || entry->type == 'o'))
                     {
                         object = pdf_load_object(inner, doc, number);
                         // Objects inside an object stream always have generation 0, hence the 0
                         // used for type 'o'.
                         if (pdf_is_dict(inner, object) &&
                             pdf_name_eq(inner, pdf_dict_get(inner, object, PDF_NAME(Type)), PDF_NAME(Page)))
                             page = pdf_new_indirect(inner, doc, number, entry->type == 'n' ? entry->gen : 0);
                     }
                 });
    // The loaded object is dropped whether or not the block threw; the page reference made from it
    // is separate.
    pdf_drop_obj(ctx, object);
    return loaded ? page : nullptr; // the new reference is the last call: nothing throws after it
}

bool InstallFlatTree(fz_context* ctx, pdf_document* doc, pdf_obj* const* pages, int count)
{
    static pdf_obj* const inherited[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                                         PDF_NAME(Rotate)};
    pdf_obj* tree = nullptr;
    bool installed = false;
    // fz_var keeps these two locals valid after MuPDF's longjmp lands in fz_always or fz_catch.
    fz_var(tree);
    fz_var(installed);
    fz_try(ctx)
    {
        // Inherited values first: re-parenting a page cuts it off from its old ancestors.
        for (int i = 0; i < count; ++i)
            for (pdf_obj* key : inherited)
                if (pdf_dict_get(ctx, pages[i], key) == nullptr)
                    if (pdf_obj* value = pdf_dict_get_inheritable(ctx, pages[i], key))
                        pdf_dict_put(ctx, pages[i], key, value);

        // The new node is an indirect object; the reference held here is dropped in fz_always once
        // the catalog and every page hold their own.
        tree = pdf_add_new_dict(ctx, doc, 3);
        pdf_dict_put(ctx, tree, PDF_NAME(Type), PDF_NAME(Pages));
        pdf_dict_put_int(ctx, tree, PDF_NAME(Count), count);
        pdf_obj* kids = pdf_dict_put_array(ctx, tree, PDF_NAME(Kids), count);
        for (int i = 0; i < count; ++i)
        {
            pdf_array_push(ctx, kids, pages[i]);
            // Each page's /Parent now names the new node, cutting it off from whatever remains of
            // the old tree.
            pdf_dict_put(ctx, pages[i], PDF_NAME(Parent), tree);
        }

        pdf_obj* trailer = pdf_trailer(ctx, doc);
        pdf_obj* catalog = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
        if (!pdf_is_dict(ctx, catalog))
        {
            // The catalog went down with the rest of the tree: a minimal one takes its place.
            pdf_obj* fresh = pdf_add_new_dict(ctx, doc, 2);
            pdf_dict_put(ctx, fresh, PDF_NAME(Type), PDF_NAME(Catalog));
            // The trailer takes over this reference, so fresh is not dropped here.
            pdf_dict_put_drop(ctx, trailer, PDF_NAME(Root), fresh);
            catalog = fresh;
        }
        pdf_dict_put(ctx, catalog, PDF_NAME(Pages), tree);
        installed = true;
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, tree);
    }
    fz_catch(ctx)
    {
        installed = false;
    }
    return installed;
}

} // namespace

int MendPageTree(fz_context* ctx, pdf_document* doc, int maxPages)
{
    // The walk is capped at maxPages: a tree claiming 10 pages with maxPages 4 visits indexes 0 to
    // 3 only.
    const int counted = std::min(PageCount(ctx, doc), maxPages);
    std::vector<pdf_obj*> pages; // references owned by the document's objects
    std::set<int> inTree;
    for (int index = 0; index < counted; ++index)
        if (pdf_obj* page = TreePage(ctx, doc, index))
        {
            pages.push_back(page);
            inTree.insert(pdf_to_num(ctx, page));
        }
    // For example, 5 indexes counted but 4 dictionaries found means holes, and the tree is
    // rebuilt.
    const bool holes = static_cast<int>(pages.size()) != counted;

    std::vector<pdf_obj*> orphans; // new references, dropped below
    // A sound file whose tree yields pages is not scanned for orphans.
    if (pdf_was_repaired(ctx, doc) || pages.empty())
    {
        const int objects = ObjectCount(ctx, doc);
        // Object 0 is never a real object, so the scan starts at 1; it stops once pages and
        // orphans together reach maxPages.
        for (int number = 1; number < objects && pages.size() + orphans.size() < std::size_t(maxPages);
             ++number)
            if (!inTree.contains(number))
                if (pdf_obj* page = PageObject(ctx, doc, number))
                    orphans.push_back(page);
    }

    int result = static_cast<int>(pages.size());
    // A tree with no holes and no orphans is returned as MuPDF counted it, untouched.
    if (holes || !orphans.empty())
    {
        pages.insert(pages.end(), orphans.begin(), orphans.end());
        const int count = static_cast<int>(pages.size());
        // When nothing usable was found, or installing the new tree threw, the result is 0.
        result = count > 0 && InstallFlatTree(ctx, doc, pages.data(), count) ? count : 0;
    }
    // Only the orphans are dropped: they are new references, while the tree pages are borrowed
    // from the document.
    for (pdf_obj* orphan : orphans)
        pdf_drop_obj(ctx, orphan);
    return result;
}

std::uint32_t PageObjectNumber(fz_context* ctx, pdf_document* doc, int index)
{
    int number = 0;
    // A throw leaves number at 0; a direct page object also gives 0 from pdf_to_num.
    TryMupdf(ctx,
             [&](fz_context* inner) { number = pdf_to_num(inner, pdf_lookup_page_obj(inner, doc, index)); });
    return number > 0 ? static_cast<std::uint32_t>(number) : 0;
}

int PageCount(fz_context* ctx, pdf_document* doc)
{
    int count = 0;
    fz_var(count);
    fz_try(ctx)
    {
        count = pdf_count_pages(ctx, doc);
    }
    fz_catch(ctx)
    {
        count = 0;
    }
    // A negative count from MuPDF is reported as 0.
    return std::max(count, 0);
}

int ObjectCount(fz_context* ctx, pdf_document* doc)
{
    int count = 0;
    fz_var(count);
    fz_try(ctx)
    {
        count = pdf_xref_len(ctx, doc);
    }
    fz_catch(ctx)
    {
        count = 0;
    }
    return count;
}
