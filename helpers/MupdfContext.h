#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

struct fz_context;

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
