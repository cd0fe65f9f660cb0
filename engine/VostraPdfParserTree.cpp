// Page-tree reconstruction: new intermediate nodes under the numbers the pages name as parents, a new
// root above them and a new catalog pointing at it.
#include "VostraPdfParser.h"

#include <algorithm>
#include <numeric>

namespace
{
constexpr std::size_t kCatalogBytes = 65536;

std::string Decimal(std::uint64_t value)
{
    return std::to_string(value);
}

// Sorts two parallel columns by the first, ascending, equal numbers keeping their order.
void SortRecords(std::vector<std::uint32_t>& numbers, std::vector<std::uint32_t>& partners)
{
    std::vector<std::size_t> order(numbers.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
    std::vector<std::uint32_t> sortedNumbers(numbers.size());
    std::vector<std::uint32_t> sortedPartners(numbers.size());
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        sortedNumbers[i] = numbers[order[i]];
        sortedPartners[i] = partners[order[i]];
    }
    numbers.swap(sortedNumbers);
    partners.swap(sortedPartners);
}

} // namespace

// Indexes that answer the tree rules' questions without scanning the lists; built once the tables are
// sorted and no longer change.
struct CVostraPdfParser::CTreeIndex
{
    CNumberSet pageNumbers;
    CNumberSet pageParents;
    CNumberMap<std::vector<std::uint32_t>> kidsOf;        // live pairs, in order
    CNumberMap<std::vector<std::uint32_t>> nodesByParent; // node-record order
    CNumberMap<std::vector<std::uint32_t>> pagesByParent; // page-record order
    CNumberMap<std::uint32_t> firstPairParent;            // kid -> parent
    CNumberMap<std::uint32_t> nodeParent;
    CNumberMap<std::uint32_t> firstPageParent;

    // Every number's own kids as the written tree takes them (/Kids first, /Parent when /Kids gives
    // none), how many own-kid lists name each number, and what a number counts to when everything
    // below it is a tree: then a node's count is the sum of its kids' counts, which keeps deep trees
    // linear. Below anything shared or cyclic the count is taken the long way.
    struct Subtree
    {
        std::uint64_t pages = 0; // page numbers in and below this number
        bool tree = false;       // below it every number has one parent and there is no cycle
    };
    CNumberMap<std::vector<std::uint32_t>> ownKids;
    CNumberMap<std::uint32_t> parentLists;
    CNumberMap<Subtree> subtrees;

    bool IsPage(std::uint32_t number) const { return pageNumbers.Contains(number); }
    const std::vector<std::uint32_t>& OwnKids(std::uint32_t number) const
    {
        static const std::vector<std::uint32_t> kNone;
        const auto* kids = ownKids.Find(number);
        return kids != nullptr ? *kids : kNone;
    }
    void ComputeSubtrees(std::uint32_t top);
};

// Post-order walk without recursion: chains of nodes may be many thousands deep.
void CVostraPdfParser::CTreeIndex::ComputeSubtrees(std::uint32_t top)
{
    if (subtrees.Contains(top))
        return;
    enum : unsigned char
    {
        kOpen = 1,
        kDone = 2
    };
    CNumberMap<unsigned char> state;
    struct Frame
    {
        std::uint32_t number;
        std::size_t nextKid;
        bool cycle;
    };
    std::vector<Frame> stack{{top, 0, false}};
    state[top] = kOpen;
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        const auto& kids = OwnKids(frame.number);
        if (frame.nextKid < kids.size())
        {
            const std::uint32_t kid = kids[frame.nextKid++];
            if (subtrees.Contains(kid))
                continue;
            unsigned char& kidState = state[kid];
            if (kidState == kOpen)
                frame.cycle = true;
            else if (kidState == 0)
            {
                kidState = kOpen;
                stack.push_back({kid, 0, false});
            }
            continue;
        }
        Subtree result{IsPage(frame.number) ? 1u : 0u, !frame.cycle};
        for (std::uint32_t kid : kids)
        {
            const Subtree* below = subtrees.Find(kid);
            const std::uint32_t* lists = parentLists.Find(kid);
            if (below == nullptr || !below->tree || lists == nullptr || *lists != 1)
            {
                result.tree = false;
                break;
            }
            result.pages += below->pages;
        }
        subtrees[frame.number] = result;
        state[frame.number] = kDone;
        stack.pop_back();
    }
}

void CVostraPdfParser::BuildPageTree()
{
    SortRecords(m_pageNumbers, m_pageParents);
    SortRecords(m_nodeNumbers, m_nodeParents);
    m_nodeIndex = {};

    CTreeIndex index;
    std::uint32_t t = 0;
    for (std::size_t i = 0; i < m_pageNumbers.size(); ++i)
    {
        index.pageNumbers.TryEmplace(m_pageNumbers[i]);
        // 0 is never a parent: such a page has none.
        if (m_pageParents[i] != 0)
        {
            index.pageParents.TryEmplace(m_pageParents[i]);
            index.pagesByParent[m_pageParents[i]].push_back(m_pageNumbers[i]);
        }
        index.firstPageParent.TryEmplace(m_pageNumbers[i], m_pageParents[i]);
        t = std::max({t, m_pageNumbers[i], m_pageParents[i]});
    }
    for (std::size_t i = 0; i < m_nodeNumbers.size(); ++i)
    {
        m_nodeIndex.TryEmplace(m_nodeNumbers[i], i);
        index.nodesByParent[m_nodeParents[i]].push_back(m_nodeNumbers[i]);
        index.nodeParent.TryEmplace(m_nodeNumbers[i], m_nodeParents[i]);
        t = std::max({t, m_nodeNumbers[i], m_nodeParents[i]});
    }
    for (const ObjectEntry& object : m_objects)
        t = std::max(t, object.number);
    for (std::size_t i = 0; i < m_kidNumbers.size(); ++i)
    {
        if (!m_kidAlive[i])
            continue;
        index.kidsOf[m_kidParents[i]].push_back(m_kidNumbers[i]);
        index.firstPairParent.TryEmplace(m_kidNumbers[i], m_kidParents[i]);
    }
    // Own kids of every number that can have any, and how many lists name each kid.
    {
        std::vector<std::uint32_t> candidates;
        for (std::size_t i = 0; i < m_kidNumbers.size(); ++i)
        {
            if (m_kidAlive[i])
                candidates.push_back(m_kidParents[i]);
        }
        candidates.insert(candidates.end(), m_nodeParents.begin(), m_nodeParents.end());
        candidates.insert(candidates.end(), m_pageParents.begin(), m_pageParents.end());
        for (std::uint32_t number : candidates)
        {
            if (number == 0 || index.ownKids.Contains(number))
                continue;
            CNumberList kids;
            if (!CollectKids(number, kids, KidRules::Kids, index))
                CollectKids(number, kids, KidRules::Parent, index);
            for (std::uint32_t kid : kids.items)
                ++index.parentLists[kid];
            index.ownKids[number] = std::move(kids.items);
        }
    }
    // Fresh numbers lie above every number a node could be written under, so the new root and catalog
    // never share a number with a node.
    m_rootNumber = t + 1;
    m_catalogNumber = t + 2;
    m_catalogText = Decimal(m_catalogNumber);

    CNumberList topNodes;
    FindTopNodes(topNodes);

    // Numbers that a written node lists as a kid of its own; such a number needs no place under the root.
    CNumberSet listedByOther;
    auto writeNode = [&](std::uint32_t number)
    {
        const std::vector<std::uint32_t>& kids = index.OwnKids(number);
        index.ComputeSubtrees(number);
        const auto& subtree = *index.subtrees.Find(number);
        const std::uint64_t count =
            subtree.tree ? subtree.pages - (index.IsPage(number) ? 1 : 0) : CountPages(kids, index);
        WritePagesNode({}, kids, number, false, count, index);
        for (std::uint32_t kid : kids)
        {
            if (kid != number)
                listedByOther.TryEmplace(kid);
        }
    };

    StartProgressPhase();
    CNumberList pageParentsSeen;
    const std::size_t pageCount = m_pageNumbers.size();
    for (std::size_t i = 0; i < pageCount; ++i)
    {
        if (i > 0)
            ShowProgress(static_cast<int>(i * 100 / pageCount));
        if (StopRequested())
            break;
        if (m_pageParents[i] != 0 && pageParentsSeen.Add(m_pageParents[i]))
            writeNode(m_pageParents[i]);
    }

    CNumberSet nodeNumbersSeen;
    CNumberList nodeParentsSeen;
    const std::size_t nodeCount = m_nodeNumbers.size();
    for (std::size_t i = 0; i < nodeCount; ++i)
    {
        if (i > 0)
            ShowProgress(static_cast<int>(i * 100 / nodeCount));
        if (StopRequested())
            break;
        nodeNumbersSeen.TryEmplace(m_nodeNumbers[i]);
        if (nodeParentsSeen.Add(m_nodeParents[i]))
            writeNode(m_nodeParents[i]);
    }

    if (StopRequested())
        return;
    std::vector<std::uint32_t> looseParents;
    for (std::uint32_t parent : pageParentsSeen.items)
    {
        if (!nodeParentsSeen.Contains(parent) && !nodeNumbersSeen.Contains(parent) &&
            !listedByOther.Contains(parent))
            looseParents.push_back(parent);
    }
    // Pages without a parent stand directly under the new root, after the loose parents.
    CNumberList pagesWithoutParent;
    for (std::size_t i = 0; i < m_pageNumbers.size(); ++i)
    {
        if (m_pageParents[i] == 0 && !listedByOther.Contains(m_pageNumbers[i]))
            pagesWithoutParent.Add(m_pageNumbers[i]);
    }
    looseParents.insert(looseParents.end(), pagesWithoutParent.items.begin(), pagesWithoutParent.items.end());
    const std::vector<std::uint32_t> ordered = OrderTopNodes(topNodes);
    WritePagesNode(ordered, looseParents, m_rootNumber, true,
                   CountPages(ordered, index) + CountPages(looseParents, index), index);
    WriteCatalog(m_rootNumber);
}

bool CVostraPdfParser::CollectKids(std::uint32_t number, CNumberList& kids, KidRules rules,
                                   const CTreeIndex& index) const
{
    bool appended = false;
    if (rules != KidRules::Parent)
    {
        if (const auto* listed = index.kidsOf.Find(number))
        {
            for (std::uint32_t kid : *listed)
            {
                if (kid != 0 && (index.IsPage(kid) || index.pageParents.Contains(kid)) && kids.Add(kid))
                    appended = true;
            }
        }
    }
    if (rules != KidRules::Kids)
    {
        if (const auto* nodes = index.nodesByParent.Find(number))
        {
            for (std::uint32_t node : *nodes)
                kids.Add(node);
        }
        if (const auto* pages = index.pagesByParent.Find(number))
        {
            for (std::uint32_t page : *pages)
                kids.Add(page);
        }
    }
    return appended;
}

std::uint64_t CVostraPdfParser::CountPages(const std::vector<std::uint32_t>& kids,
                                           const CTreeIndex& index) const
{
    // The working list starts as a copy of the kids (duplicates and all) and grows below them.
    CNumberList work;
    work.items = kids;
    for (std::uint32_t kid : kids)
        work.present.TryEmplace(kid);
    // Each entry's own kids are taken as the written tree takes them: /Kids first, /Parent only when
    // the /Kids rule gives that entry none.
    for (std::size_t i = 0; i < work.items.size(); ++i)
    {
        for (std::uint32_t kid : index.OwnKids(work.items[i]))
            work.Add(kid);
    }
    return static_cast<std::uint64_t>(std::count_if(work.items.begin(), work.items.end(),
                                                    [&](std::uint32_t n) { return index.IsPage(n); }));
}

void CVostraPdfParser::FindTopNodes(CNumberList& topNodes) const
{
    // Where the upward walk from a number ends. A walk that runs into a /Parent cycle stops at the first
    // number it meets again; remembering results keeps long chains linear.
    CNumberMap<std::uint32_t> walkEnd;
    CNumberMap<std::size_t> onPath;
    std::vector<std::uint32_t> path;
    for (std::uint32_t start : m_nodeNumbers)
    {
        if (topNodes.Contains(start))
            continue;
        // Every number of an earlier walk has its end remembered, so stale path entries are never read.
        path.clear();
        std::uint32_t q = start;
        std::uint32_t end = 0;
        for (;;)
        {
            if (const auto* known = walkEnd.Find(q))
            {
                end = *known;
                break;
            }
            if (const auto* seen = onPath.Find(q))
            {
                const std::size_t first = *seen;
                for (std::size_t i = first; i < path.size(); ++i)
                    walkEnd[path[i]] = path[i];
                path.resize(first);
                end = q;
                break;
            }
            const auto* record = m_nodeIndex.Find(q);
            if (record == nullptr || m_nodeParents[*record] == q)
            {
                end = q;
                break;
            }
            onPath[q] = path.size();
            path.push_back(q);
            q = m_nodeParents[*record];
        }
        for (std::uint32_t n : path)
            walkEnd[n] = end;
        topNodes.Add(end);
    }
}

std::vector<std::uint32_t> CVostraPdfParser::OrderTopNodes(const CNumberList& topNodes) const
{
    std::vector<std::uint32_t> ordered;
    CNumberSet placed;
    for (std::size_t i = 0; i < m_kidNumbers.size(); ++i)
    {
        // A top node stands once, however many /Kids arrays name it.
        if (m_kidAlive[i] && topNodes.Contains(m_kidNumbers[i]) && placed.TryEmplace(m_kidNumbers[i]).second)
            ordered.push_back(m_kidNumbers[i]);
    }
    for (std::uint32_t node : topNodes.items)
    {
        if (!placed.Contains(node))
            ordered.push_back(node);
    }
    return ordered;
}

void CVostraPdfParser::WritePagesNode(const std::vector<std::uint32_t>& first,
                                      const std::vector<std::uint32_t>& second, std::uint32_t number,
                                      bool root, std::uint64_t count, const CTreeIndex& index)
{
    PutObject(number, TargetPosition(), false);
    std::string text = Decimal(number) + " 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ ";
    for (const auto* list : {&first, &second})
    {
        for (std::uint32_t kid : *list)
            text += Decimal(kid) + " 0 R ";
    }
    if (root)
    {
        text += "]\r\n/Count " + Decimal(count) + " \r\n>>\r\nendobj\r\n";
    }
    else
    {
        std::uint32_t parent = m_rootNumber;
        if (const auto* pair = index.firstPairParent.Find(number))
            parent = *pair;
        else if (const auto* node = index.nodeParent.Find(number))
            parent = *node;
        else if (const auto* page = index.firstPageParent.Find(number); page != nullptr && *page != 0)
            parent = *page;
        text +=
            "]\r\n/Count " + Decimal(count) + " \r\n/Parent " + Decimal(parent) + " 0 R \r\n>>\r\nendobj\r\n";
    }
    WriteAscii(text);
}

void CVostraPdfParser::WriteCatalog(std::uint32_t rootNumber)
{
    PutObject(m_catalogNumber, TargetPosition(), false);
    if (m_catalogStart != 0)
    {
        std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(m_catalogLength, kCatalogBytes)),
                          '\0');
        bytes.resize(m_source.ReadAt(m_catalogStart, bytes.data(), bytes.size()));
        const std::size_t obj = bytes.find("obj");
        const std::size_t pages = obj != std::string::npos ? bytes.find("/Pages", obj) : std::string::npos;
        const std::size_t reference = pages != std::string::npos ? bytes.find('R', pages) : std::string::npos;
        if (reference != std::string::npos)
        {
            // Every other entry of the old catalog stays; only its number and its /Pages change.
            WriteAscii(Decimal(m_catalogNumber) + " 0 obj");
            WriteAscii(std::string_view(bytes).substr(obj + 3, pages - obj - 3));
            WriteAscii("/Pages " + Decimal(rootNumber) + " 0 R");
            WriteAscii(std::string_view(bytes).substr(reference + 1));
            WriteAscii("\r\n");
            return;
        }
    }
    WriteAscii(Decimal(m_catalogNumber) + " 0 obj\r\n<< \r\n/Type /Catalog \r\n/Pages " +
               Decimal(rootNumber) + " 0 R\r\n>> \r\nendobj\r\n");
}
