#include "RepairedCopyWriter.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "MupdfPageTree.h"
#include "StagedOutput.h"

namespace
{

// Enough for any real document; a hostile /Count or a flood of page objects costs no more.
constexpr int kMaxPages = 100000;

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

// Keeps what a filter produced before it failed.
class SalvagedData : public Pipeline
{
public:
    SalvagedData() : Pipeline("salvaged stream data", nullptr) {}
    void write(unsigned char const* data, std::size_t length) override
    {
        m_data.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}
    std::string Take() { return std::move(m_data); }

private:
    std::string m_data;
};

bool IsPlainFlate(QPDFObjectHandle dictionary)
{
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/FlateDecode") && dictionary.getKey("/DecodeParms").isNull();
}

// A page content stream whose compressed data breaks off (a flipped byte, a cut) would be kept in a
// copy as it stands, and strict readers reject it. It becomes the part that still inflates, cut back
// to the last whole line or word so that no torn operator is left at its end.
void SalvageContentStreams(QPDF& pdf)
{
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    {
        for (QPDFObjectHandle& stream : page.getPageContents())
        {
            SalvagedData salvaged;
            bool inflating = false;
            try
            {
                Pl_Discard discard;
                if (!stream.isStream() || !IsPlainFlate(stream.getDict()) ||
                    stream.pipeStreamData(&discard, nullptr, 0, qpdf_dl_generalized, true))
                    continue;
                const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
                inflating = true;
                Pl_Flate inflate("salvage", &salvaged, Pl_Flate::a_inflate);
                inflate.write(raw->getBuffer(), raw->getSize());
                inflate.finish();
            }
            catch (const std::exception&)
            {
                // Inflating stopped at the damage; what came out before it is kept below.
            }
            if (!inflating)
                continue;
            std::string data = salvaged.Take();
            data.resize(std::min(data.size(), data.find_last_of(" \t\r\n") + 1));
            try
            {
                stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            }
            catch (const std::exception&)
            {
            }
        }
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

    // Pages of the document once its page tree is mended; the tree's own /Count may promise more.
    int MendedPages() const { return MendPageTree(m_ctx, m_doc, kMaxPages); }

    bool Save(const char* path) const
    {
        // One object MuPDF cannot parse (say, cut off inside an object stream) would abort the whole
        // save; without it, references to it read as null, as they already do for any reader.
        const int objects = ObjectCount(m_ctx, m_doc);
        for (int number = 1; number < objects; ++number)
            if (!LoadsCleanly(number))
                Delete(number);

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
    bool LoadsCleanly(int number) const
    {
        pdf_obj* object = nullptr;
        bool loads = false;
        fz_var(object);
        fz_var(loads);
        fz_try(m_ctx)
        {
            const pdf_xref_entry* entry = pdf_get_xref_entry(m_ctx, m_doc, number);
            if (entry == nullptr || (entry->type != 'n' && entry->type != 'o'))
                loads = true; // free or unset: nothing to load
            else
            {
                object = pdf_load_object(m_ctx, m_doc, number);
                loads = true;
            }
        }
        fz_always(m_ctx)
        {
            pdf_drop_obj(m_ctx, object);
        }
        fz_catch(m_ctx)
        {
            loads = false;
        }
        return loads;
    }

    void Delete(int number) const
    {
        fz_try(m_ctx)
        {
            pdf_delete_object(m_ctx, m_doc, number);
        }
        fz_catch(m_ctx) {}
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
        mupdfPages = repaired->IsOpen() ? repaired->MendedPages() : 0;
    };
    if (!qpdfReadIt || qpdf.recovered)
        askMupdf();

    StagedOutput staged(paths.output, StagedOutput::Kind::File);
    if (!staged.IsReady())
        return {{false, staged.Reason()}, RepairRoute::None, 0};
    const auto commit = [&](RepairRoute route, int pages)
    {
        return staged.Commit() ? RepairedCopyReport{{true, {}}, route, pages}
                               : RepairedCopyReport{{false, staged.Reason()}, RepairRoute::None, 0};
    };

    std::string failure;
    if (qpdfReadIt && qpdf.pages >= mupdfPages)
    {
        SalvageContentStreams(*qpdf.pdf);
        failure = WriteWithQpdf(*qpdf.pdf, staged.Path());
        if (failure.empty())
            return commit(RepairRoute::Qpdf, qpdf.pages);
        askMupdf();
    }
    if (mupdfPages > 0)
    {
        StagedOutput saved(paths.output, StagedOutput::Kind::File);
        if (saved.IsReady() && repaired->Save(saved.Path().c_str()))
        {
            // MuPDF rebuilt the structure; libqpdf, reading that, salvages the content streams and
            // writes the copy the same way as above. Its own copy is the fallback.
            QpdfRead reread = ReadWithQpdf(saved.Path());
            if (reread.pdf != nullptr && reread.pages == mupdfPages)
            {
                SalvageContentStreams(*reread.pdf);
                if (WriteWithQpdf(*reread.pdf, staged.Path()).empty())
                    return commit(RepairRoute::Mupdf, mupdfPages);
            }
            std::error_code error;
            std::filesystem::copy_file(saved.Path(), staged.Path(),
                                       std::filesystem::copy_options::overwrite_existing, error);
            if (!error)
                return commit(RepairRoute::Mupdf, mupdfPages);
        }
        failure = "MuPDF cannot write the copy: " + mupdf.LastMessage();
    }
    if (failure.empty())
        failure = qpdf.reason.empty() ? std::string("no page found") : qpdf.reason;
    return {{false, failure}, RepairRoute::None, 0};
}
