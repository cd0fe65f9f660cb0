#include "RepairedCopyWriter.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "StagedOutput.h"

namespace
{

// Counting stops here: enough to compare two readers, and a hostile /Count costs no more.
constexpr int kMaxPagesCounted = 100000;

struct QpdfRead
{
    std::unique_ptr<QPDF> pdf;
    int pages = 0;
    bool recovered = false; // libqpdf had to repair something while reading
    std::string reason;
};

QpdfRead ReadWithQpdf(const std::filesystem::path& input)
{
    QpdfRead read;
    try
    {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->setAttemptRecovery(true);
        pdf->processFile(input.c_str());
        read.pages = static_cast<int>(QPDFPageDocumentHelper(*pdf).getAllPages().size());
        read.recovered = !pdf->getWarnings().empty();
        read.pdf = std::move(pdf);
    }
    catch (const std::exception& error)
    {
        read.reason = error.what();
    }
    return read;
}

std::string WriteWithQpdf(QPDF& pdf, const std::filesystem::path& path)
{
    try
    {
        QPDFWriter writer(pdf, path.c_str());
        // The same input gives the same bytes; qpdf cannot derive the ID that way for encrypted files.
        if (!pdf.isEncrypted())
            writer.setDeterministicID(true);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.write();
        return {};
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
}

// Owns a document MuPDF opened (and repaired, when its cross-reference data was unusable).
class MupdfDocument
{
public:
    MupdfDocument(fz_context* ctx, const char* path) : m_ctx(ctx)
    {
        pdf_document* doc = nullptr;
        fz_var(doc);
        fz_try(ctx)
        {
            doc = pdf_open_document(ctx, path);
        }
        fz_catch(ctx)
        {
            doc = nullptr;
        }
        m_doc = doc;
    }
    ~MupdfDocument() { pdf_drop_document(m_ctx, m_doc); }
    MupdfDocument(const MupdfDocument&) = delete;
    MupdfDocument& operator=(const MupdfDocument&) = delete;

    bool IsOpen() const { return m_doc != nullptr; }

    // Pages whose object the page tree really leads to; the tree's own /Count may promise more.
    int ReachablePages() const
    {
        const int count = std::min(CountedPages(), kMaxPagesCounted);
        int reached = 0;
        for (int index = 0; index < count; ++index)
            reached += ReachablePage(index) != nullptr ? 1 : 0;
        return reached;
    }

    // Replaces a page tree with holes (kids that are missing or not pages) by a flat one holding the
    // reachable pages, each carrying the attributes it used to inherit, so that the copy's page tree
    // is sound for any reader.
    bool RebuildPageTree() const
    {
        const int count = std::min(CountedPages(), kMaxPagesCounted);
        std::vector<pdf_obj*> pages;
        for (int index = 0; index < count; ++index)
            if (pdf_obj* page = ReachablePage(index))
                pages.push_back(page);
        if (static_cast<int>(pages.size()) == count || pages.empty())
            return true;

        bool rebuilt = false;
        fz_var(rebuilt);
        fz_try(m_ctx)
        {
            // Inherited values first: re-parenting a page cuts it off from its old ancestors.
            static pdf_obj* const inherited[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                                                 PDF_NAME(Rotate)};
            for (pdf_obj* page : pages)
                for (pdf_obj* key : inherited)
                    if (pdf_dict_get(m_ctx, page, key) == nullptr)
                        if (pdf_obj* value = pdf_dict_get_inheritable(m_ctx, page, key))
                            pdf_dict_put(m_ctx, page, key, value);

            pdf_obj* tree = pdf_add_new_dict(m_ctx, m_doc, 3);
            pdf_obj* kids = pdf_dict_put_array(m_ctx, tree, PDF_NAME(Kids), static_cast<int>(pages.size()));
            pdf_dict_put(m_ctx, tree, PDF_NAME(Type), PDF_NAME(Pages));
            pdf_dict_put_int(m_ctx, tree, PDF_NAME(Count), static_cast<int>(pages.size()));
            for (pdf_obj* page : pages)
            {
                pdf_array_push(m_ctx, kids, page);
                pdf_dict_put(m_ctx, page, PDF_NAME(Parent), tree);
            }
            pdf_dict_put(m_ctx, pdf_dict_get(m_ctx, pdf_trailer(m_ctx, m_doc), PDF_NAME(Root)),
                         PDF_NAME(Pages), tree);
            pdf_drop_obj(m_ctx, tree);
            rebuilt = true;
        }
        fz_catch(m_ctx)
        {
            rebuilt = false;
        }
        return rebuilt;
    }

    bool Save(const char* path) const
    {
        pdf_write_options options = pdf_default_write_options;
        options.do_garbage = 1; // drop what the repair found but nothing uses
        bool saved = false;
        fz_var(saved);
        fz_try(m_ctx)
        {
            pdf_save_document(m_ctx, m_doc, path, &options);
            saved = true;
        }
        fz_catch(m_ctx)
        {
            saved = false;
        }
        return saved;
    }

private:
    int CountedPages() const
    {
        int count = 0;
        fz_var(count);
        fz_try(m_ctx)
        {
            count = pdf_count_pages(m_ctx, m_doc);
        }
        fz_catch(m_ctx)
        {
            count = 0;
        }
        return count;
    }

    // The page's indirect object when the tree leads to a dictionary there, else null.
    pdf_obj* ReachablePage(int index) const
    {
        pdf_obj* page = nullptr;
        fz_var(page);
        fz_try(m_ctx)
        {
            page = pdf_lookup_page_obj(m_ctx, m_doc, index);
            if (!pdf_is_dict(m_ctx, page) || !pdf_is_indirect(m_ctx, page))
                page = nullptr;
        }
        fz_catch(m_ctx)
        {
            page = nullptr;
        }
        return page;
    }

    fz_context* m_ctx;
    pdf_document* m_doc = nullptr;
};

} // namespace

RepairedCopyReport WriteRepairedCopy(const HelperPaths& paths, std::size_t memoryLimit)
{
    QpdfRead qpdf = ReadWithQpdf(paths.input);
    const bool qpdfReadIt = qpdf.pdf != nullptr && qpdf.pages > 0;

    // MuPDF is only asked when libqpdf did not read the file cleanly, or could not write it.
    MupdfContext mupdf(memoryLimit);
    std::unique_ptr<MupdfDocument> repaired;
    int mupdfPages = 0;
    const auto askMupdf = [&]
    {
        if (repaired != nullptr || mupdf.Get() == nullptr)
            return;
        repaired = std::make_unique<MupdfDocument>(mupdf.Get(), paths.input.c_str());
        mupdfPages = repaired->IsOpen() ? repaired->ReachablePages() : 0;
    };
    if (!qpdfReadIt || qpdf.recovered)
        askMupdf();

    StagedOutput staged(paths.output, StagedOutput::Kind::File);
    if (!staged.IsReady())
        return {{false, staged.Reason()}, RepairRoute::None, 0};

    std::string failure;
    if (qpdfReadIt && qpdf.pages >= mupdfPages)
    {
        failure = WriteWithQpdf(*qpdf.pdf, staged.Path());
        if (failure.empty())
            return staged.Commit() ? RepairedCopyReport{{true, {}}, RepairRoute::Qpdf, qpdf.pages}
                                   : RepairedCopyReport{{false, staged.Reason()}, RepairRoute::None, 0};
        askMupdf();
    }
    if (mupdfPages > 0)
    {
        if (repaired->RebuildPageTree() && repaired->Save(staged.Path().c_str()))
            return staged.Commit() ? RepairedCopyReport{{true, {}}, RepairRoute::Mupdf, mupdfPages}
                                   : RepairedCopyReport{{false, staged.Reason()}, RepairRoute::None, 0};
        failure = "MuPDF cannot write the copy: " + mupdf.LastMessage();
    }
    if (failure.empty())
        failure = qpdf.reason.empty() ? std::string("no page found") : qpdf.reason;
    return {{false, failure}, RepairRoute::None, 0};
}
