#pragma once
#include "NumberMap.h"
#include "ObjectTable.h"
#include "RunReport.h"
#include "SourceReader.h"
#include "TargetWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Plans and writes the new page tree and catalog from what the copy found. Step 2 reads the page-tree
// nodes met in the copy for their /Kids and /Parent. Step 3 writes a node under every number the pages
// and nodes name as parent (never over a copied object or a page), each node under one parent and
// listing what stands under it, counts from what is written, then a new root above the top nodes and
// parentless pages, and a catalog pointing at it: the newest complete catalog of the source copied with a
// new /Pages, or a plain one. Rewritten nodes keep the entries their pages inherit, within the output
// limit. New numbers for the root and the catalog lie above every number in use. Both steps end early
// on a stop. Read and write errors throw CFileError.
class CPageTreeBuilder
{
public:
    CPageTreeBuilder(CSourceReader& source, CTargetWriter& target, CFoundObjects& found, CRunReport& report)
        : m_source(source), m_target(target), m_found(found), m_report(report)
    {
    }

    void ReadNodes();                                               // step 2
    void Build();                                                   // step 3
    std::uint32_t CatalogNumber() const { return m_catalogNumber; } // 0 until Build numbered it

private:
    // An ordered list of numbers with a set beside it, for "append unless present".
    struct NumberList
    {
        std::vector<std::uint32_t> items;
        CNumberSet present;
        bool Contains(std::uint32_t number) const { return present.Contains(number); }
        bool Add(std::uint32_t number); // false when already there
    };
    struct TreeIndex; // look-ups of the page-tree step, built from the tables
    struct TreePlan;  // the tree as it will be written: nodes, their kids, parents and counts

    enum class KidRules
    {
        Kids,
        Parent
    };

    // Step 2
    bool FindKids(std::uint64_t start, std::uint64_t length, std::uint32_t number);
    void ParseKids(std::uint64_t position, std::uint64_t length, std::uint32_t nodeNumber);
    void PutNode(std::uint32_t number, std::uint32_t parent);

    // Step 3
    void KeepCatalog();
    std::uint32_t BuildTreeIndex(TreeIndex& index) const;
    bool CanBeNode(std::uint32_t number, const TreeIndex& index) const;
    void PlanTree(const TreeIndex& index, const NumberList& topNodes, TreePlan& plan) const;
    void WriteParentNodes(const TreePlan& plan);
    bool CollectKids(std::uint32_t number, NumberList& kids, KidRules rules, const TreeIndex& index) const;
    void FindTopNodes(NumberList& topNodes) const;
    std::vector<std::uint32_t> OrderTopNodes(const NumberList& topNodes) const;
    void WritePagesNode(const std::vector<std::uint32_t>& kids, std::uint32_t number, std::uint32_t parent,
                        bool root, std::uint64_t count);
    void WriteCatalog(std::uint32_t rootNumber);
    std::string ObjectStartText(std::uint64_t start, std::uint64_t length) const;
    std::string NodeInheritedEntries(std::uint32_t number, std::uint64_t room);
    std::uint32_t OldRootNumber();

    CSourceReader& m_source;
    CTargetWriter& m_target;
    CFoundObjects& m_found;
    CRunReport& m_report;

    std::vector<unsigned char> m_pieceBuffer;

    // Node records: intermediate nodes that name a parent; numbers unique
    struct NodeRecord
    {
        std::uint32_t number = 0;
        std::uint32_t parent = 0;
    };
    std::vector<NodeRecord> m_nodes;
    CNumberMap<std::size_t> m_nodeIndex;

    // One entry of a /Kids array that was read; the pairs of a node read again are struck out
    struct KidPair
    {
        std::uint32_t parent = 0; // the node holding the array
        std::uint32_t kid = 0;
        bool alive = true;
    };
    std::vector<KidPair> m_kidPairs;
    CNumberMap<std::vector<std::size_t>> m_kidsByParent;

    // Where the last node object read under each number stands in the source, so that the node written
    // anew keeps the entries its pages inherit.
    CNumberMap<SourceSpan> m_nodeSpans;
    std::uint64_t m_entryReadsLeft = 0; // source bytes the inherited entries may still read

    // The catalog kept, and the new numbers
    std::uint64_t m_catalogStart = 0;
    std::uint64_t m_catalogLength = 0;
    bool m_catalogComplete = false; // the kept catalog is copied with a new /Pages
    std::uint32_t m_rootNumber = 0;
    std::uint32_t m_catalogNumber = 0;
};
