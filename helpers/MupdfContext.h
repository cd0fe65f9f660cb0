#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

struct fz_context;
struct pdf_document;

// One MuPDF context for the life of a helper run, with its memory capped so that a hostile file
// cannot exhaust the machine (an allocation past the cap fails, and MuPDF turns that into an error of
// the page or document at hand), and its warnings and errors kept off standard error (the helpers
// print one line of their own). The last message MuPDF reported is kept for that line.
class MupdfContext
{
public:
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{1} << 30;

    explicit MupdfContext(std::size_t memoryLimit = kDefaultMemoryLimit);
    ~MupdfContext();
    MupdfContext(const MupdfContext&) = delete;
    MupdfContext& operator=(const MupdfContext&) = delete;

    fz_context* Get() const { return m_context; } // null when MuPDF could not start
    std::string LastMessage() const { return m_lastMessage; }

    // Called with every warning and error MuPDF reports, as it reports it (MuPDF reports a warning
    // repeated in a row once, then "... repeated N times..." when the next one comes or when
    // fz_flush_warnings is called). Must not throw.
    void SetMessageListener(std::function<void(std::string_view)> listener)
    {
        m_listener = std::move(listener);
    }

private:
    struct Budget
    {
        std::size_t limit = 0;
        std::size_t used = 0;
    };
    static void* Allocate(void* user, std::size_t size);
    static void* Reallocate(void* user, void* old, std::size_t size);
    static void Free(void* user, void* block);
    static void Remember(void* user, const char* message);

    Budget m_budget;
    std::string m_lastMessage;
    std::function<void(std::string_view)> m_listener;
    fz_context* m_context = nullptr;
};

// Runs `calls`, a few MuPDF calls, inside MuPDF's try block; false when one of them threw (the context's
// LastMessage says why). MuPDF unwinds with longjmp, which must not cross C++ destructors: `calls`
// holds nothing with a destructor, throws no C++ exception, and leaves what must be released either
// way in variables of the caller, who releases it after TryMupdf returns (MuPDF's drop functions take
// null and never throw).
bool TryMupdfCalls(fz_context* ctx, void (*run)(fz_context*, void*), void* calls);
template <typename Calls> bool TryMupdf(fz_context* ctx, Calls&& calls)
{
    return TryMupdfCalls(
        ctx,
        [](fz_context* inner, void* data) { (*static_cast<std::remove_reference_t<Calls>*>(data))(inner); },
        &calls);
}

// Opens a PDF with MuPDF, which rebuilds broken cross-reference data as it opens. One password rule
// for every helper: a file that opens with the empty user password (one with an owner password only)
// is read as any viewer reads it, and so is one whose password guards only its attachments (its pages
// are in clear); any other file that needs a password is refused. Null when MuPDF cannot open the file
// or it is refused; the caller drops the document with pdf_drop_document. `emptyPasswordFails` tells
// that another reader already tried the empty password in vain: the try, costly for AES-256 keys, is
// then not repeated.
pdf_document* OpenPdfDocument(fz_context* ctx, const std::filesystem::path& path,
                              bool emptyPasswordFails = false);
// Bytes in memory (a pointer and a size rather than a span: files that include libqpdf build as C++17
// in the fuzz build).
pdf_document* OpenPdfDocument(fz_context* ctx, const unsigned char* bytes, std::size_t size);
