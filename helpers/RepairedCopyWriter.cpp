#include "RepairedCopyWriter.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <qpdf/Buffer.hh>
#include <qpdf/FileInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "BoundedData.h"
#include "ContentStreamScan.h"
#include "HeaderlessInput.h"
#include "MappedFile.h"
#include "MupdfPageTree.h"
#include "ObjectStreamSalvage.h"
#include "OrphanContentPages.h"
#include "ResourceRelinker.h"
#include "StagedFile.h"
#include "TextModeDamage.h"
#include "TrailerRebuild.h"

namespace
{

// Enough for any real document; a hostile /Count or a flood of page objects costs no more.
constexpr int kMaxPages = 100000;

// What tells a page of the input from one made on the way: objects numbered above the input's last
// are new (a copy of a page the tree named twice, a page for orphan content), save the blank pages
// stood in for lost ones, which take the number of the page they stand for.
struct PageNumbering
{
    std::size_t inputObjects = 0;
    std::map<int, std::uint32_t> standIns; // stand-in's object number -> the lost page's
};

struct QpdfRead
{
    std::unique_ptr<QPDF> pdf;
    PageNumbering numbering;
    int pages = 0;          // pages that survive, compared between the readers
    int blankPages = 0;     // stood in for pages that are lost, after them in the count of the tree
    bool recovered = false; // libqpdf had to repair something while reading
    bool passwordRefused = false;
    std::string reason;
};

// libqpdf counts an entry of the page tree that leads nowhere (a page object lost with the damage) as
// a page, and writes it so that strict readers reject the tree. Each such entry becomes a blank page
// the size of the page before it, in a flat tree: the pages keep their numbers, which other copies
// of the same file are matched by. Returns the number of blank pages stood in; `standIns` learns
// which page each stands for.
int StandInForLostPages(QPDF& pdf, std::map<int, std::uint32_t>& standIns)
{
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    const auto lost =
        std::count_if(pages.begin(), pages.end(),
                      [](QPDFPageObjectHelper& page) { return !page.getObjectHandle().isDictionary(); });
    if (lost == 0)
        return 0;
    pdf.pushInheritedAttributesToPage(); // before the pages leave the nodes they inherit from
    QPDFObjectHandle mediaBox =
        QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, 612, 792));
    for (QPDFPageObjectHelper& page : pages)
        if (page.getObjectHandle().isDictionary() && page.getObjectHandle().getKey("/MediaBox").isRectangle())
        {
            mediaBox = page.getObjectHandle().getKey("/MediaBox");
            break;
        }
    std::vector<QPDFObjectHandle> kids;
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
    for (QPDFPageObjectHelper& page : pages)
    {
        QPDFObjectHandle object = page.getObjectHandle();
        if (object.isDictionary())
        {
            if (object.getKey("/MediaBox").isRectangle())
                mediaBox = object.getKey("/MediaBox");
        }
        else
        {
            const int lostNumber = object.isIndirect() ? object.getObjectID() : 0;
            object = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            if (lostNumber > 0)
                standIns[object.getObjectID()] = static_cast<std::uint32_t>(lostNumber);
            object.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            object.replaceKey("/MediaBox", mediaBox.shallowCopy());
            object.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
        }
        object.replaceKey("/Parent", tree);
        kids.push_back(object);
    }
    tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
    pdf.updateAllPagesCache();
    return static_cast<int>(lost);
}

QpdfRead ReadWithQpdf(const std::filesystem::path& input)
{
    QpdfRead read;
    try
    {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->setAttemptRecovery(true);
        if (LacksPdfHeader(input))
            pdf->processInputSource(std::make_shared<HeaderlessInput>(std::make_shared<FileInputSource>(input.c_str())));
        else
            pdf->processFile(input.c_str());
        read.numbering.inputObjects = pdf->getObjectCount(); // before anything is added
        read.blankPages = StandInForLostPages(*pdf, read.numbering.standIns);
        read.pages = static_cast<int>(QPDFPageDocumentHelper(*pdf).getAllPages().size()) - read.blankPages;
        read.recovered = !pdf->getWarnings().empty();
        read.pdf = std::move(pdf);
    }
    catch (const QPDFExc& error)
    {
        read.reason = error.what();
        read.passwordRefused = error.getErrorCode() == qpdf_e_password;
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

bool IsPlainFlate(QPDFObjectHandle dictionary)
{
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/FlateDecode") && dictionary.getKey("/DecodeParms").isNull();
}

struct MendOptions
{
    bool relink = false; // the file was damaged: look for resource names the pages lost
    std::size_t inflateBudget = kDefaultInflateBudget;
};

struct MendCounts
{
    int cleanPages = 0;
    int contentsSalvaged = 0;
    RelinkCounts relink;
    bool overBudget = false;
};

// "page N of M" for the pipeline's progress bar, one flushed line per page.
struct Progress
{
    std::ostream* out = nullptr;
    int done = 0;
    int total = 0;
    void Step()
    {
        if (out != nullptr)
            *out << helper_protocol::PageProgressLine(++done, total) << std::endl;
    }
};

enum class StreamState
{
    Clean,
    Salvaged,
    Untouched, // broken in a way the salvage does not handle
    OverBudget
};

// A content stream whose compressed data breaks off (a flipped byte, a cut) would be kept in a copy
// as it stands, and strict readers reject it. It becomes the part that still inflates, up to its last
// whole operator, with what that part left open closed so that the page's other streams still draw.
StreamState MendContentStream(QPDFObjectHandle stream, std::size_t budget)
{
    Pl_Discard discard;
    try
    {
        if (!stream.isStream() || stream.pipeStreamData(&discard, nullptr, 0, qpdf_dl_generalized, true))
            return StreamState::Clean;
    }
    catch (const std::exception&)
    {
        // Data that cannot be read at all (cut inside the stream) is judged below like broken data.
    }
    try
    {
        if (!IsPlainFlate(stream.getDict()))
            return StreamState::Untouched;
        const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        InflatedData inflated = InflateWhatIsLeft(
            std::string_view(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), budget);
        if (inflated.overBudget)
            return StreamState::OverBudget;
        const ContentScan scan = ScanContent(inflated.data, !inflated.complete);
        inflated.data.resize(scan.wholeEnd);
        inflated.data += ClosingOperators(scan);
        stream.replaceStreamData(inflated.data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        return StreamState::Salvaged;
    }
    catch (const std::exception&)
    {
        return StreamState::Untouched;
    }
}

void RelinkPage(QPDFPageObjectHelper& page, ResourceRelinker& relinker, std::size_t budget,
                RelinkCounts& counts)
{
    try
    {
        BoundedData content(budget);
        page.pipeContents(&content);
        if (content.Over())
            return; // too large to look through; its names stay as they are
        const RelinkCounts pageCounts = relinker.Relink(page, ScanContent(content.Data(), false));
        counts.relinked += pageCounts.relinked;
        counts.substituted += pageCounts.substituted;
    }
    catch (const std::exception&)
    {
    }
}

// The page's content streams. Entries of a /Contents array that are not streams (an object lost with
// the damage reads as null) are dropped from the page, since libqpdf refuses to read the page's
// content past them. Returns false when the page's content had to be changed that way.
bool TakeContentStreams(QPDFPageObjectHelper& page, std::vector<QPDFObjectHandle>& streams)
{
    try
    {
        QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
        if (!contents.isArray())
        {
            streams = page.getPageContents();
            return true;
        }
        for (QPDFObjectHandle item : contents.aitems())
            if (item.isStream())
                streams.push_back(item);
        if (static_cast<int>(streams.size()) == contents.getArrayNItems())
            return true;
        page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
    }
    catch (const std::exception&)
    {
        streams.clear();
    }
    return false;
}

// Goes through the pages once: salvages their content streams, counts the pages whose content was
// sound, and in a damaged file re-links the resource names the content uses.
MendCounts MendPages(QPDF& pdf, const MendOptions& options, Progress& progress)
{
    MendCounts counts;
    ResourceRelinker relinker(pdf);
    std::vector<QPDFPageObjectHelper> pages;
    try
    {
        pages = QPDFPageDocumentHelper(pdf).getAllPages();
    }
    catch (const std::exception&)
    {
        return counts;
    }
    for (QPDFPageObjectHelper& page : pages)
    {
        progress.Step();
        std::vector<QPDFObjectHandle> streams;
        bool clean = TakeContentStreams(page, streams);
        for (QPDFObjectHandle& stream : streams)
        {
            const StreamState state = MendContentStream(stream, options.inflateBudget);
            if (state == StreamState::OverBudget)
            {
                counts.overBudget = true;
                return counts;
            }
            clean = clean && state == StreamState::Clean;
            counts.contentsSalvaged += state == StreamState::Salvaged;
        }
        // A page without content (a blank stand-in for a lost page) shows nothing of the document.
        counts.cleanPages += clean && !streams.empty();
        if (options.relink)
            RelinkPage(page, relinker, options.inflateBudget, counts.relink);
    }
    return counts;
}

// Owns a document MuPDF opened (and repaired, when its cross-reference data was unusable).
class MupdfDocument
{
public:
    MupdfDocument(fz_context* ctx, const std::filesystem::path& path, bool emptyPasswordFails)
        : m_ctx(ctx), m_doc(OpenPdfDocument(ctx, path, emptyPasswordFails))
    {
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

        // Objects nothing uses are kept, under their numbers: a lost resource name is re-linked to them
        // (/F5 to object 5). libqpdf's writer drops whatever stays unused.
        pdf_write_options options = pdf_default_write_options;
        // Written plain: MuPDF gives its copy a new /ID, which would no longer fit an older revision's key.
        options.do_encrypt = PDF_ENCRYPT_NONE;
        return TryMupdf(m_ctx, [&](fz_context* ctx) { pdf_save_document(ctx, m_doc, path, &options); });
    }

private:
    bool LoadsCleanly(int number) const
    {
        pdf_obj* object = nullptr;
        const bool loads = TryMupdf(m_ctx,
                                    [&](fz_context* ctx)
                                    {
                                        const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, m_doc, number);
                                        // Free or unset: nothing to load.
                                        if (entry != nullptr && (entry->type == 'n' || entry->type == 'o'))
                                            object = pdf_load_object(ctx, m_doc, number);
                                    });
        pdf_drop_obj(m_ctx, object);
        return loads;
    }

    void Delete(int number) const
    {
        TryMupdf(m_ctx, [&](fz_context* ctx) { pdf_delete_object(ctx, m_doc, number); });
    }

    fz_context* m_ctx;
    pdf_document* m_doc = nullptr;
};

// One way of reading the input: the file as it is, or a copy with its line feeds restored. Scratch
// files live as long as the candidate, since libqpdf reads its input lazily.
struct Candidate
{
    std::filesystem::path input;
    std::vector<std::unique_ptr<StagedFile>> scratch;
    std::unique_ptr<MupdfDocument> mupdf;
    int mupdfPages = 0;
    bool emptyPasswordFails = false; // libqpdf tried it on the input
    std::unique_ptr<QPDF> pdf; // the document to mend and write; null when none was read
    PageNumbering numbering;   // pdf's
    bool recovered = false;
    RepairRoute route = RepairRoute::None;
    int pages = 0;
    std::filesystem::path mupdfCopy; // MuPDF's own copy, written as it is when libqpdf cannot reread it
    std::string failure;
    bool lineFeedsRestored = false;
    int objectsRecovered = 0;
    bool tornTailDropped = false;
    bool trailerRebuilt = false;
    bool keyLost = false; // encrypted, and no key can be made without the lost trailer
    int orphanPages = 0;  // pages built for content streams no page named
    MendCounts mended;
};

const char* ScratchFile(Candidate& candidate, const std::filesystem::path& output)
{
    candidate.scratch.push_back(std::make_unique<StagedFile>(output, Durability::LostOnCrash));
    return candidate.scratch.back()->IsReady() ? candidate.scratch.back()->Path().c_str() : nullptr;
}

std::string OverBudgetReason(std::size_t budget)
{
    const bool mebibytes = budget % (std::size_t{1} << 20) == 0;
    return "a stream inflates past " + std::to_string(mebibytes ? budget >> 20 : budget) +
           (mebibytes ? " MiB" : " bytes");
}

// Drops the torn object at the end of a cut file and adds the whole objects of cut object streams, in a
// scratch copy that is read instead. With `indexLost` the objects of whole object streams are added
// too, and when libqpdf found no trailer at all, one is appended that names the catalog, the /Encrypt
// dictionary and the /ID the scan finds.
void MendCutFile(Candidate& candidate, QpdfRead& qpdf, const std::filesystem::path& output,
                 std::size_t budget, bool indexLost)
{
    const MappedFile file(candidate.input);
    const CutObjectStreams found = FindCutObjectStreams(file.Bytes(), budget, indexLost);
    if (found.overBudget)
        candidate.failure = OverBudgetReason(budget);
    const std::size_t keep = WholeObjectsEnd(file.Bytes());
    std::string trailer;
    if (indexLost && qpdf.pdf == nullptr)
    {
        const TrailerParts parts = FindTrailerParts(file.Bytes().substr(0, keep), found.objects);
        // A security handler whose dictionary was cut short cannot give a key.
        if (!EncryptionKeyCanBeMade(parts) || (parts.encrypt < 0 && NamesSecurityHandler(file.Bytes())))
        {
            candidate.keyLost = true;
            candidate.failure = "encrypted, and the /ID its key needs was lost with the trailer";
            return;
        }
        trailer = TrailerText(parts);
    }
    const char* scratch = found.count > 0 || keep < file.Bytes().size() || !trailer.empty()
                              ? ScratchFile(candidate, output)
                              : nullptr;
    if (scratch == nullptr || !WriteWithObjectsRestored(file.Bytes(), keep, found, trailer, scratch))
        return;
    candidate.input = scratch;
    candidate.objectsRecovered = found.count;
    candidate.tornTailDropped = keep < file.Bytes().size();
    candidate.trailerRebuilt = !trailer.empty();
    qpdf = ReadWithQpdf(candidate.input);
    if (qpdf.passwordRefused && candidate.trailerRebuilt)
    {
        candidate.keyLost = true;
        candidate.failure = "encrypted, and the empty user password does not open it";
    }
}

// Content streams no page names become pages of their own, in the reading chosen, or, when neither
// reader found a page, in libqpdf's reading of the file.
void AddOrphanPages(Candidate& candidate, QpdfRead& qpdf, std::size_t budget)
{
    const bool ownReading = candidate.pdf == nullptr && candidate.mupdfCopy.empty() && qpdf.pdf != nullptr;
    QPDF* pdf = ownReading ? qpdf.pdf.get() : candidate.pdf.get();
    if (pdf == nullptr)
        return;
    try
    {
        AddPagesForOrphanContent(*pdf, budget, kMaxPages - candidate.pages);
    }
    catch (const std::exception&)
    {
        // The pages added before the error stay: each is whole.
    }
    int pages = 0;
    try
    {
        pages = static_cast<int>(QPDFPageDocumentHelper(*pdf).getAllPages().size());
    }
    catch (const std::exception&)
    {
        return;
    }
    if (pages <= candidate.pages)
        return;
    candidate.orphanPages = pages - candidate.pages;
    candidate.pages = pages;
    if (ownReading)
    {
        candidate.pdf = std::move(qpdf.pdf);
        candidate.numbering = std::move(qpdf.numbering);
        candidate.route = RepairRoute::Qpdf;
        candidate.failure.clear();
    }
}

void AskMupdf(Candidate& candidate, MupdfContext& context)
{
    if (candidate.mupdf != nullptr || context.Get() == nullptr)
        return;
    candidate.mupdf =
        std::make_unique<MupdfDocument>(context.Get(), candidate.input, candidate.emptyPasswordFails);
    candidate.mupdfPages = candidate.mupdf->IsOpen() ? candidate.mupdf->MendedPages() : 0;
}

// MuPDF rebuilt the structure; libqpdf, reading its copy, mends and writes the pages the same way as
// its own reading. MuPDF's copy is the fallback.
void TakeMupdfRoute(Candidate& candidate, MupdfContext& context, const std::filesystem::path& output)
{
    AskMupdf(candidate, context);
    if (candidate.mupdfPages <= 0)
        return;
    const char* saved = ScratchFile(candidate, output);
    if (saved == nullptr || !candidate.mupdf->Save(saved))
    {
        candidate.failure = "MuPDF cannot write the copy: " + context.LastMessage();
        return;
    }
    candidate.route = RepairRoute::Mupdf;
    candidate.pages = candidate.mupdfPages;
    QpdfRead reread = ReadWithQpdf(saved);
    if (reread.pdf != nullptr && reread.pages == candidate.mupdfPages)
    {
        // MuPDF saves every object under its number, so these are the input's numbers too.
        candidate.pdf = std::move(reread.pdf);
        candidate.numbering = std::move(reread.numbering);
    }
    else
        candidate.mupdfCopy = saved;
}

Candidate PrepareCandidate(const std::filesystem::path& input, bool lineFeedsRestored, MupdfContext& context,
                           const HelperPaths& paths, const RepairLimits& limits)
{
    Candidate candidate;
    candidate.input = input;
    candidate.lineFeedsRestored = lineFeedsRestored;
    QpdfRead qpdf = ReadWithQpdf(input);
    // A file cut short, or one whose page tree or trailer no reader finds, may hold pages' content only.
    // Not one whose password libqpdf refused: it found the trailer and the /Encrypt dictionary, so the
    // index survived and no pass makes the key; scanning and inflating every object stream would be
    // spent for nothing.
    bool contentOnly =
        (qpdf.pdf == nullptr && !qpdf.passwordRefused) || (qpdf.pdf != nullptr && qpdf.pages == 0);
    if (qpdf.pdf == nullptr || qpdf.recovered)
        MendCutFile(candidate, qpdf, paths.output, limits.inflateBudget, contentOnly);
    if (!candidate.failure.empty())
        return candidate;
    // Read as plain (or not at all, with no security handler left to name), yet its streams hold
    // ciphertext: the key went with the /Encrypt entry or its dictionary, or the input is another
    // program's plain copy of such a file.
    if (!qpdf.passwordRefused)
    {
        const MappedFile file(candidate.input);
        const bool readAsPlain =
            qpdf.pdf != nullptr ? !qpdf.pdf->isEncrypted() : !NamesSecurityHandler(file.Bytes());
        if (readAsPlain && StreamsLookEnciphered(file.Bytes()))
        {
            candidate.keyLost = true;
            candidate.failure = "encrypted, and its key was lost: the streams hold ciphertext";
            return candidate;
        }
    }
    candidate.emptyPasswordFails = qpdf.passwordRefused;
    contentOnly = contentOnly || candidate.tornTailDropped;
    const bool qpdfReadIt = qpdf.pdf != nullptr && qpdf.pages > 0;
    candidate.recovered = !qpdfReadIt || qpdf.recovered;

    // MuPDF is only asked when libqpdf did not read the file cleanly.
    if (candidate.recovered)
        AskMupdf(candidate, context);
    if (qpdfReadIt && qpdf.pages >= candidate.mupdfPages)
    {
        candidate.pdf = std::move(qpdf.pdf);
        candidate.numbering = std::move(qpdf.numbering);
        candidate.route = RepairRoute::Qpdf;
        candidate.pages = qpdf.pages + qpdf.blankPages;
    }
    else
        TakeMupdfRoute(candidate, context, paths.output);
    if (contentOnly)
        AddOrphanPages(candidate, qpdf, limits.inflateBudget);
    if (candidate.pages == 0 && candidate.failure.empty())
        candidate.failure = qpdf.reason.empty() ? std::string("no page found") : qpdf.reason;
    return candidate;
}

// Writes the candidate's copy to `path`; when libqpdf cannot write its own reading, MuPDF's route is
// taken instead. Returns the reason when nothing could be written.
std::string WriteCandidate(Candidate& candidate, MupdfContext& context, const HelperPaths& paths,
                           const RepairLimits& limits, const std::filesystem::path& path)
{
    if (candidate.pdf != nullptr)
    {
        std::string failure = WriteWithQpdf(*candidate.pdf, path);
        if (failure.empty() || candidate.route != RepairRoute::Qpdf)
            return failure;
        candidate = [&]
        {
            Candidate fallback;
            fallback.input = candidate.input;
            fallback.lineFeedsRestored = candidate.lineFeedsRestored;
            fallback.objectsRecovered = candidate.objectsRecovered;
            fallback.tornTailDropped = candidate.tornTailDropped;
            fallback.scratch = std::move(candidate.scratch);
            return fallback;
        }();
        TakeMupdfRoute(candidate, context, paths.output);
        if (candidate.pdf != nullptr)
        {
            Progress silent;
            candidate.mended = MendPages(*candidate.pdf, {true, limits.inflateBudget}, silent);
            if (candidate.mended.overBudget)
                return OverBudgetReason(limits.inflateBudget);
            return WriteWithQpdf(*candidate.pdf, path);
        }
        if (candidate.mupdfCopy.empty())
            return candidate.failure.empty() ? failure : candidate.failure;
    }
    std::error_code error;
    std::filesystem::copy_file(candidate.mupdfCopy, path, std::filesystem::copy_options::overwrite_existing,
                               error);
    return error ? error.message() : std::string();
}

// Better: more pages whose content decoded cleanly, then a reading libqpdf needed no recovery for.
bool Better(const Candidate& a, const Candidate& b)
{
    if (a.pages == 0 || b.pages == 0)
        return a.pages > b.pages;
    if (a.mended.cleanPages != b.mended.cleanPages)
        return a.mended.cleanPages > b.mended.cleanPages;
    return !a.recovered && b.recovered;
}

// Per page of the copy, in order, the number of the input's page object it came from; 0 for a page
// made on the way. Empty when the copy is MuPDF's own, which libqpdf did not read.
std::vector<std::uint32_t> PageOrigins(const Candidate& candidate)
{
    std::vector<std::uint32_t> origins;
    if (candidate.pdf == nullptr)
        return origins;
    try
    {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*candidate.pdf).getAllPages())
        {
            const int number = page.getObjectHandle().getObjectID();
            const PageNumbering& numbering = candidate.numbering;
            const bool fromInput = number > 0 && static_cast<std::size_t>(number) <= numbering.inputObjects;
            const auto standIn = numbering.standIns.find(number);
            if (standIn != numbering.standIns.end())
                origins.push_back(standIn->second);
            else
                origins.push_back(fromInput ? static_cast<std::uint32_t>(number) : 0);
        }
    }
    catch (const std::exception&)
    {
        origins.clear();
    }
    return origins;
}

RepairedCopyReport Report(const Candidate& candidate)
{
    RepairedCopyReport report;
    report.outcome = {true, {}};
    report.route = candidate.route;
    report.pages = candidate.pages;
    report.cleanPages = candidate.mended.cleanPages;
    report.lineFeedsRestored = candidate.lineFeedsRestored;
    report.objectsRecovered = candidate.objectsRecovered;
    report.tornTailDropped = candidate.tornTailDropped;
    report.contentsSalvaged = candidate.mended.contentsSalvaged;
    report.namesRelinked = candidate.mended.relink.relinked;
    report.fontsSubstituted = candidate.mended.relink.substituted;
    report.trailerRebuilt = candidate.trailerRebuilt;
    report.pagesFromOrphanContent = candidate.orphanPages;
    report.pageOrigins = PageOrigins(candidate);
    return report;
}

RepairedCopyReport Failed(std::string reason)
{
    RepairedCopyReport failed;
    failed.outcome = {false, std::move(reason)};
    return failed;
}

} // namespace

RepairedCopyReport WriteRepairedCopy(const HelperPaths& paths, const RepairLimits& limits,
                                     std::ostream* progress)
{
    MupdfContext mupdf(limits.memory);
    std::vector<Candidate> candidates;
    candidates.push_back(PrepareCandidate(paths.input, false, mupdf, paths, limits));
    {
        const MappedFile source(paths.input);
        if (LooksTextModeConverted(source.Bytes()))
        {
            auto restored = std::make_unique<StagedFile>(paths.output, Durability::LostOnCrash);
            if (restored->IsReady() && WriteWithLineFeedsRestored(source.Bytes(), restored->Path()))
            {
                const std::filesystem::path path = restored->Path();
                candidates.push_back(PrepareCandidate(path, true, mupdf, paths, limits));
                candidates.back().scratch.push_back(std::move(restored));
            }
        }
    }

    Progress steps{progress, 0, 0};
    for (const Candidate& candidate : candidates)
        steps.total += candidate.pdf != nullptr ? candidate.pages : 0;
    for (Candidate& candidate : candidates)
    {
        if (candidate.pdf == nullptr)
            continue;
        const bool damaged = candidate.recovered || candidate.lineFeedsRestored ||
                             candidate.objectsRecovered > 0 || candidate.tornTailDropped;
        candidate.mended = MendPages(*candidate.pdf, {damaged, limits.inflateBudget}, steps);
        if (candidate.mended.overBudget)
            return Failed(OverBudgetReason(limits.inflateBudget));
    }

    Candidate* best = &candidates.front();
    for (Candidate& candidate : candidates)
        if (Better(candidate, *best))
            best = &candidate;
    if (best->pages == 0)
    {
        RepairedCopyReport failed = Failed(best->failure);
        failed.encryptedKeyLost = std::any_of(candidates.begin(), candidates.end(),
                                              [](const Candidate& candidate) { return candidate.keyLost; });
        return failed;
    }

    StagedFile staged(paths.output, Durability::LostOnCrash);
    if (!staged.IsReady())
        return Failed(staged.Reason());
    const std::string failure = WriteCandidate(*best, mupdf, paths, limits, staged.Path());
    if (!failure.empty())
        return Failed(failure);
    if (!staged.Commit())
        return Failed(staged.Reason());
    return Report(*best);
}

HelperReport HelperReportOf(const RepairedCopyReport& report)
{
    HelperReport helperReport{report.outcome, {}};
    if (report.pagesFromOrphanContent > 0)
        helperReport.warnings.emplace_back(helper_protocol::kWarningPagesFromOrphanContent);
    if (report.encryptedKeyLost)
    {
        helperReport.warnings.emplace_back(helper_protocol::kWarningEncryptedKeyLost);
        helperReport.failedStatus = helper_protocol::kExitEncryptedKeyLost;
    }
    return helperReport;
}

std::string PageOriginLines(const RepairedCopyReport& report)
{
    std::string lines;
    for (std::size_t page = 0; page < report.pageOrigins.size(); ++page)
        if (report.pageOrigins[page] != 0)
            lines +=
                helper_protocol::PageOriginLine(static_cast<int>(page + 1), report.pageOrigins[page]) + '\n';
    return lines;
}

std::string DescribeMending(const RepairedCopyReport& report)
{
    std::string text;
    const auto add = [&](int count, const char* what)
    {
        if (count > 0)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    if (report.lineFeedsRestored)
        text = "line feeds restored";
    if (report.tornTailDropped)
        text += (text.empty() ? "" : ", ") + std::string("torn last object dropped");
    if (report.trailerRebuilt)
        text += (text.empty() ? "" : ", ") + std::string("lost trailer rebuilt");
    add(report.objectsRecovered, "objects taken from object streams");
    add(report.pagesFromOrphanContent, "pages built from content no page named");
    add(report.contentsSalvaged, "content streams cut back to what inflates");
    add(report.namesRelinked, "resource names re-linked");
    add(report.fontsSubstituted, "fonts stood in for by a standard font");
    return text;
}
