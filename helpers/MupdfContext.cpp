#include "MupdfContext.h"

#include <cstdlib>
#include <cstring>

#include <mupdf/fitz.h>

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
