#pragma once
#include "NumberMap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// What the copy found, for the page tree and the cross-reference table: every object the target holds,
// under its number and at its offset there, and the sources of the page tree (pages, nodes met,
// catalogs). Filled by the object copier, read and completed by the page-tree builder, read by the
// writer. Nothing here throws but allocation.

enum class ObjectKind
{
    Ordinary, // copied, and no page, page-tree node or catalog: what /Info may name
    Page,     // a copied page
    Catalog,  // a copied catalog without /Pages
    Written   // a node, root or catalog the engine wrote
};

struct ObjectEntry
{
    std::uint32_t number = 0;
    std::uint64_t offset = 0; // in the target
    ObjectKind kind = ObjectKind::Ordinary;
    std::uint32_t pageParent = 0; // for a page: the number its /Parent names (0: none)
};

// Numbers unique; a later entry for a number replaces the earlier one where it stands.
class CObjectTable
{
public:
    void Put(std::uint32_t number, std::uint64_t offset, ObjectKind kind, std::uint32_t pageParent = 0)
    {
        const auto [index, added] = m_index.TryEmplace(number, m_entries.size());
        if (!added)
        {
            m_entries[*index] = {number, offset, kind, pageParent};
            return;
        }
        m_entries.push_back({number, offset, kind, pageParent});
    }
    const ObjectEntry* Find(std::uint32_t number) const
    {
        const auto* index = m_index.Find(number);
        return index != nullptr ? &m_entries[*index] : nullptr;
    }
    bool Contains(std::uint32_t number) const { return m_index.Contains(number); }
    const std::vector<ObjectEntry>& Entries() const { return m_entries; } // in the order first put
    bool OffsetsAtMost(std::uint64_t limit) const
    {
        return std::all_of(m_entries.begin(), m_entries.end(),
                           [limit](const ObjectEntry& entry) { return entry.offset <= limit; });
    }

private:
    std::vector<ObjectEntry> m_entries;
    CNumberMap<std::size_t> m_index;
};

// A page object and the number its /Parent names (0: none); not de-duplicated.
struct PageRecord
{
    std::uint32_t number = 0;
    std::uint32_t parent = 0;
};

// Where an object's text stands in the source: from its number to the end of its endobj.
struct SourceSpan
{
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// A page-tree node met in the copy (never copied: the page tree is written anew).
struct PendingNode
{
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint32_t number = 0;
    std::uint32_t parent = 0;
};

struct CFoundObjects
{
    CObjectTable objects;
    std::vector<PageRecord> pages;
    std::vector<PendingNode> nodes;   // in file order
    std::vector<SourceSpan> catalogs; // every object that holds a "/Catalog", in file order
};
