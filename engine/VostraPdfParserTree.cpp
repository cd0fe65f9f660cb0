// Page-tree reconstruction: new intermediate nodes under the numbers the pages name as parents, a new
// root above them and a new catalog pointing at it.
#include "VostraPdfParser.h"

#include "InheritedEntries.h"

#include <algorithm>

namespace
{
constexpr std::size_t kCatalogBytes = 65536;

std::string Decimal(std::uint64_t value)
{
    return std::to_string(value);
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
    auto byNumber = [](const auto& left, const auto& right) { return left.number < right.number; };
    std::stable_sort(m_pages.begin(), m_pages.end(), byNumber);
    std::stable_sort(m_nodes.begin(), m_nodes.end(), byNumber);
    m_nodeIndex = {};
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        m_nodeIndex.TryEmplace(m_nodes[i].number, i);

    CTreeIndex index;
    const std::uint32_t highestNumber = BuildTreeIndex(index);
    // Fresh numbers lie above every number a node could be written under, so the new root and catalog
    // never share a number with a node.
    m_rootNumber = highestNumber + 1;
    m_catalogNumber = highestNumber + 2;
    m_catalogText = Decimal(m_catalogNumber);

    CNumberList topNodes;
    FindTopNodes(topNodes);
    CWrittenNodes written;
    WriteParentNodes(index, written);
    if (StopRequested())
        return;
    const std::vector<std::uint32_t> ordered = OrderTopNodes(topNodes);
    const std::vector<std::uint32_t> rootKids = LooseRootKids(written);
    WritePagesNode(ordered, rootKids, m_rootNumber, true,
                   CountPages(ordered, index) + CountPages(rootKids, index), index);
    WriteCatalog(m_rootNumber);
}

// Fills the index from the sorted tables; returns the highest number among pages, their parents,
// nodes, their parents and the object table.
std::uint32_t CVostraPdfParser::BuildTreeIndex(CTreeIndex& index) const
{
    std::uint32_t highestNumber = 0;
    for (const PageRecord& page : m_pages)
    {
        index.pageNumbers.TryEmplace(page.number);
        // 0 is never a parent: such a page has none.
        if (page.parent != 0)
        {
            index.pageParents.TryEmplace(page.parent);
            index.pagesByParent[page.parent].push_back(page.number);
        }
        index.firstPageParent.TryEmplace(page.number, page.parent);
        highestNumber = std::max({highestNumber, page.number, page.parent});
    }
    for (const NodeRecord& node : m_nodes)
    {
        index.nodesByParent[node.parent].push_back(node.number);
        index.nodeParent.TryEmplace(node.number, node.parent);
        highestNumber = std::max({highestNumber, node.number, node.parent});
    }
    for (const ObjectEntry& object : m_objects)
        highestNumber = std::max(highestNumber, object.number);
    for (const KidPair& pair : m_kidPairs)
    {
        if (!pair.alive)
            continue;
        index.kidsOf[pair.parent].push_back(pair.kid);
        index.firstPairParent.TryEmplace(pair.kid, pair.parent);
    }
    // Own kids of every number that can have any, and how many own-kid lists name each kid.
    std::vector<std::uint32_t> candidates;
    for (const KidPair& pair : m_kidPairs)
    {
        if (pair.alive)
            candidates.push_back(pair.parent);
    }
    for (const NodeRecord& node : m_nodes)
        candidates.push_back(node.parent);
    for (const PageRecord& page : m_pages)
        candidates.push_back(page.parent);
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
    return highestNumber;
}

// Phase A writes a node for every number the pages name as parent, phase B one for every number the
// nodes name; both end early on a stop.
void CVostraPdfParser::WriteParentNodes(CTreeIndex& index, CWrittenNodes& written)
{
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
                written.listedByOther.TryEmplace(kid);
        }
    };

    StartProgressPhase();
    for (std::size_t i = 0; i < m_pages.size(); ++i)
    {
        if (i > 0)
            ShowProgress(static_cast<int>(i * 100 / m_pages.size()));
        if (StopRequested())
            break;
        const std::uint32_t parent = m_pages[i].parent;
        if (parent != 0 && written.pageParentsSeen.Add(parent))
            writeNode(parent);
    }
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
    {
        if (i > 0)
            ShowProgress(static_cast<int>(i * 100 / m_nodes.size()));
        if (StopRequested())
            break;
        written.nodeNumbersSeen.TryEmplace(m_nodes[i].number);
        if (written.nodeParentsSeen.Add(m_nodes[i].parent))
            writeNode(m_nodes[i].parent);
    }
}

// The root's second kid list: the loose parents (page parents no written node stands for or lists),
// then the pages without a parent that no written node lists, in page order, once each.
std::vector<std::uint32_t> CVostraPdfParser::LooseRootKids(const CWrittenNodes& written) const
{
    std::vector<std::uint32_t> kids;
    for (std::uint32_t parent : written.pageParentsSeen.items)
    {
        if (!written.nodeParentsSeen.Contains(parent) && !written.nodeNumbersSeen.Contains(parent) &&
            !written.listedByOther.Contains(parent))
            kids.push_back(parent);
    }
    CNumberSet pagesPlaced;
    for (const PageRecord& page : m_pages)
    {
        if (page.parent == 0 && !written.listedByOther.Contains(page.number) &&
            pagesPlaced.TryEmplace(page.number).second)
            kids.push_back(page.number);
    }
    return kids;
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
    return static_cast<std::uint64_t>(std::count_if(
        work.items.begin(), work.items.end(), [&](std::uint32_t number) { return index.IsPage(number); }));
}

void CVostraPdfParser::FindTopNodes(CNumberList& topNodes) const
{
    // Where the upward walk from a number ends. A walk that runs into a /Parent cycle stops at the first
    // number it meets again; remembering results keeps long chains linear.
    CNumberMap<std::uint32_t> walkEnd;
    CNumberMap<std::size_t> onPath;
    std::vector<std::uint32_t> path;
    for (const NodeRecord& startNode : m_nodes)
    {
        const std::uint32_t start = startNode.number;
        if (topNodes.Contains(start))
            continue;
        // Every number of an earlier walk has its end remembered, so stale path entries are never read.
        path.clear();
        std::uint32_t walker = start;
        std::uint32_t end = 0;
        for (;;)
        {
            if (const auto* known = walkEnd.Find(walker))
            {
                end = *known;
                break;
            }
            if (const auto* seen = onPath.Find(walker))
            {
                const std::size_t first = *seen;
                for (std::size_t i = first; i < path.size(); ++i)
                    walkEnd[path[i]] = path[i];
                path.resize(first);
                end = walker;
                break;
            }
            const auto* record = m_nodeIndex.Find(walker);
            if (record == nullptr || m_nodes[*record].parent == walker)
            {
                end = walker;
                break;
            }
            onPath[walker] = path.size();
            path.push_back(walker);
            walker = m_nodes[*record].parent;
        }
        for (std::uint32_t number : path)
            walkEnd[number] = end;
        topNodes.Add(end);
    }
}

std::vector<std::uint32_t> CVostraPdfParser::OrderTopNodes(const CNumberList& topNodes) const
{
    std::vector<std::uint32_t> ordered;
    CNumberSet placed;
    for (const KidPair& pair : m_kidPairs)
    {
        // A top node stands once, however many /Kids arrays name it.
        if (pair.alive && topNodes.Contains(pair.kid) && placed.TryEmplace(pair.kid).second)
            ordered.push_back(pair.kid);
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
        // The old root's inherited entries move up to the new root: the pages below it draw with them.
        text += "]\r\n/Count " + Decimal(count) + " \r\n" + NodeInheritedEntries(OldRootNumber()) +
                ">>\r\nendobj\r\n";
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
        text += "]\r\n/Count " + Decimal(count) + " \r\n/Parent " + Decimal(parent) + " 0 R \r\n" +
                NodeInheritedEntries(number) + ">>\r\nendobj\r\n";
    }
    WriteAscii(text);
}

// The first kCatalogBytes of an object's text in the source: as far as the catalog and the nodes are read
// for their entries.
std::string CVostraPdfParser::ObjectStartText(std::uint64_t start, std::uint64_t length) const
{
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCatalogBytes)), '\0');
    bytes.resize(m_source.ReadAt(start, bytes.data(), bytes.size()));
    return bytes;
}

// The inherited entries of the node last read under number; none for a number no node was read under.
std::string CVostraPdfParser::NodeInheritedEntries(std::uint32_t number)
{
    const SourceSpan* span = m_nodeSpans.Find(number);
    if (span == nullptr)
        return {};
    return InheritedEntries(ObjectStartText(span->start, span->length));
}

// The node the source's catalog names as its root when one was read under that number, else the last
// node read without a parent; 0 when there is neither.
std::uint32_t CVostraPdfParser::OldRootNumber()
{
    if (m_catalogStart != 0)
    {
        const std::uint32_t named = CatalogPagesNumber(ObjectStartText(m_catalogStart, m_catalogLength));
        if (named != 0 && m_nodeSpans.Contains(named))
            return named;
    }
    return m_lastParentlessNode;
}

void CVostraPdfParser::WriteCatalog(std::uint32_t rootNumber)
{
    PutObject(m_catalogNumber, TargetPosition(), false);
    if (m_catalogStart != 0)
    {
        const std::string bytes = ObjectStartText(m_catalogStart, m_catalogLength);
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
