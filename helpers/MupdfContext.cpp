#include "MupdfContext.h"

#include <cstdlib>
#include <cstring>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace
{

// Each block carries its size in front, so that freeing it returns the right amount to the budget.
// The header keeps the block aligned as malloc would.
constexpr std::size_t kHeader = alignof(std::max_align_t);

} // namespace

MupdfContext::MupdfContext(std::size_t memoryLimit)
{
    m_budget.limit = memoryLimit;
    const fz_alloc_context allocator{this, &Allocate, &Reallocate, &Free};
    m_context = fz_new_context(&allocator, nullptr, FZ_STORE_DEFAULT);
    if (m_context == nullptr)
        return;
    fz_set_warning_callback(m_context, &Remember, this);
    fz_set_error_callback(m_context, &Remember, this);
}

MupdfContext::~MupdfContext()
{
    fz_drop_context(m_context);
}

void* MupdfContext::Allocate(void* user, std::size_t size)
{
    auto& budget = static_cast<MupdfContext*>(user)->m_budget;
    if (size > budget.limit - budget.used || size > SIZE_MAX - kHeader)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget.used += size;
    return block + kHeader;
}

void* MupdfContext::Reallocate(void* user, void* old, std::size_t size)
{
    if (old == nullptr)
        return Allocate(user, size);
    auto& budget = static_cast<MupdfContext*>(user)->m_budget;
    auto* block = static_cast<unsigned char*>(old) - kHeader;
    std::size_t oldSize = 0;
    std::memcpy(&oldSize, block, sizeof oldSize);
    if (size > oldSize && (size - oldSize > budget.limit - budget.used || size > SIZE_MAX - kHeader))
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, &size, sizeof size);
    budget.used = budget.used - oldSize + size;
    return grown + kHeader;
}

void MupdfContext::Free(void* user, void* block)
{
    if (block == nullptr)
        return;
    auto& budget = static_cast<MupdfContext*>(user)->m_budget;
    auto* start = static_cast<unsigned char*>(block) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, start, sizeof size);
    budget.used -= size;
    std::free(start);
}

void MupdfContext::Remember(void* user, const char* message)
{
    auto* self = static_cast<MupdfContext*>(user);
    self->m_lastMessage = message != nullptr ? message : "";
    if (self->m_listener)
        self->m_listener(self->m_lastMessage);
}

bool TryMupdfCalls(fz_context* ctx, void (*run)(fz_context*, void*), void* calls)
{
    fz_try(ctx)
    {
        run(ctx, calls);
    }
    fz_catch(ctx)
    {
        return false;
    }
    return true;
}

namespace
{

// Whether the encryption leaves strings and streams as they are (their crypt filters are /Identity,
// which is also what an absent one means) and guards only embedded files: readers show such a file
// without the password.
bool OnlyAttachmentsEncrypted(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    if (pdf_dict_get_int(ctx, encrypt, PDF_NAME(V)) < 4)
        return false;
    const auto identity = [ctx](pdf_obj* filter)
    { return filter == nullptr || pdf_name_eq(ctx, filter, PDF_NAME(Identity)); };
    return identity(pdf_dict_get(ctx, encrypt, PDF_NAME(StmF))) &&
           identity(pdf_dict_get(ctx, encrypt, PDF_NAME(StrF)));
}

// Whether the document is locked to us: encrypted, the empty password opens it neither as its user
// nor as its owner, and its pages are not in clear. pdf_needs_password tries the empty password
// itself; a try at a revision 6 key costs about what reading a small file does, so it is made once,
// or not at all when another reader already found that it fails.
bool Locked(fz_context* ctx, pdf_document* doc, bool emptyPasswordFails)
{
    if (doc->crypt == nullptr)
        return false;
    if (!emptyPasswordFails && !pdf_needs_password(ctx, doc))
        return false;
    return !OnlyAttachmentsEncrypted(ctx, doc);
}

// The stream is the document's once it is open, and dropped here either way.
pdf_document* OpenFromStream(fz_context* ctx, fz_stream* (*open)(fz_context*, const void*),
                             const void* source, bool emptyPasswordFails)
{
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    const bool opened =
        TryMupdf(ctx,
                 [&](fz_context* inner)
                 {
                     stream = open(inner, source);
                     doc = pdf_open_document_with_stream(inner, stream);
                     if (Locked(inner, doc, emptyPasswordFails))
                         fz_throw(inner, FZ_ERROR_GENERIC, "document needs a password");
                 });
    fz_drop_stream(ctx, stream);
    if (opened)
        return doc;
    pdf_drop_document(ctx, doc);
    return nullptr;
}

} // namespace

pdf_document* OpenPdfDocument(fz_context* ctx, const std::filesystem::path& path, bool emptyPasswordFails)
{
    return OpenFromStream(
        ctx,
        [](fz_context* inner, const void* source)
        { return fz_open_file(inner, static_cast<const std::filesystem::path*>(source)->c_str()); },
        &path, emptyPasswordFails);
}

pdf_document* OpenPdfDocument(fz_context* ctx, const unsigned char* bytes, std::size_t size)
{
    struct Memory
    {
        const unsigned char* bytes;
        std::size_t size;
    };
    const Memory memory{bytes, size};
    return OpenFromStream(
        ctx,
        [](fz_context* inner, const void* source)
        {
            const auto* held = static_cast<const Memory*>(source);
            return fz_open_memory(inner, held->bytes, held->size);
        },
        &memory, false);
}
