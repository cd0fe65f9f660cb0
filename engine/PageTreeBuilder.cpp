#include "PageTreeBuilder.h"

#include "InheritedEntries.h"
#include "PdfBytes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::size_t kPieceSize = 65536;
constexpr std::size_t kCatalogBytes = 65536;
// Numbers the page-tree plan handles between two stop checks.
constexpr std::size_t kPlanStopCheckItems = 4096;

std::string Decimal(std::uint64_t value)
{
    return std::to_string(value);
}

// Streams the characters of a /Kids array text: drops '[', CR and LF, deletes "0 R" in one left-to-right
// pass, and splits at spaces and backslashes into fields read as decimal numbers.
class CKidsTextReader
{
public:
    explicit CKidsTextReader(std::vector<std::uint32_t>& kids) : m_kids(kids) {}

    void Put(char c)
    {
        if (c == '[' || c == '\r' || c == '\n')
            return;
        m_pending[m_pendingLength++] = c;
        static constexpr char kReference[] = {'0', ' ', 'R'};
        for (;;)
        {
            if (std::equal(m_pending, m_pending + m_pendingLength, kReference))
            {
                if (m_pendingLength == 3)
                    m_pendingLength = 0;
                return;
            }
            Emit(m_pending[0]);
            std::memmove(m_pending, m_pending + 1, --m_pendingLength);
            if (m_pendingLength == 0)
                return;
        }
    }

    void Finish()
    {
        for (std::size_t i = 0; i < m_pendingLength; ++i)
            Emit(m_pending[i]);
        m_pendingLength = 0;
        EndField();
    }

private:
    void Emit(char c)
    {
        if (c == ' ' || c == '\\')
        {
            EndField();
            return;
        }
        m_fieldUsed = true;
        switch (m_state)
        {
        case State::Leading:
            if (IsCSpace(c))
                return;
            m_state = State::Digits;
            if (c == '+' || c == '-')
            {
                m_negative = c == '-';
                return;
            }
            [[fallthrough]];
        case State::Digits:
            if (c >= '0' && c <= '9')
                m_value = std::min<std::int64_t>(m_value * 10 + (c - '0'), std::int64_t{1} << 40);
            else
                m_state = State::Done;
            return;
        case State::Done:
            return;
        }
    }

    void EndField()
    {
        const std::int64_t value = m_negative ? -m_value : m_value;
        if (m_fieldUsed && IsObjectNumber(value))
            m_kids.push_back(static_cast<std::uint32_t>(value));
        m_fieldUsed = false;
        m_state = State::Leading;
        m_negative = false;
        m_value = 0;
    }

    enum class State
    {
        Leading,
        Digits,
        Done
    };
    std::vector<std::uint32_t>& m_kids;
    char m_pending[3] = {};
    std::size_t m_pendingLength = 0;
    bool m_fieldUsed = false;
    State m_state = State::Leading;
    bool m_negative = false;
    std::int64_t m_value = 0;
};
} // namespace

bool CPageTreeBuilder::NumberList::Add(std::uint32_t number)
{
    if (!present.TryEmplace(number).second)
        return false;
    items.push_back(number);
    return true;
}

// The page-tree nodes met in the copy give their kids and parents.
void CPageTreeBuilder::ReadNodes()
{
    m_report.StartProgressPhase();
    const std::size_t count = m_found.nodes.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            m_report.ShowProgress(static_cast<int>(i * 100 / count));
        if (m_report.StopRequested())
            return;
        const PendingNode& node = m_found.nodes[i];
        // A node without /Parent (or naming 0) is the old root: it is dropped, but its /Kids were read.
        if (!FindKids(node.start, node.length, node.number) && node.parent != 0)
            PutNode(node.number, node.parent);
        m_nodeSpans[node.number] = {node.start, node.length};
    }
}

bool CPageTreeBuilder::FindKids(std::uint64_t start, std::uint64_t length, std::uint32_t number)
{
    const std::uint64_t sourceLength = m_source.Length();
    if (start >= sourceLength || start + length > sourceLength)
        return false;
    bool noParent = false;
    bool kidsFound = false;
    const std::uint64_t fullPieces = length / kPieceSize;
    const auto rest = static_cast<std::size_t>(length % kPieceSize);
    if (m_pieceBuffer.size() < kPieceSize)
        m_pieceBuffer.resize(kPieceSize);
    auto examine = [&](std::uint64_t offsetInNode, std::size_t size)
    {
        const std::size_t got = m_source.ReadAt(start + offsetInNode, m_pieceBuffer.data(), size);
        const std::string_view piece(reinterpret_cast<const char*>(m_pieceBuffer.data()), got);
        if (!noParent && piece.find("/Parent") == std::string_view::npos)
            noParent = true;
        if (!kidsFound)
        {
            const std::size_t kids = piece.find("/Kids");
            if (kids != std::string_view::npos && offsetInNode + kids > 0)
            {
                kidsFound = true;
                ParseKids(start + offsetInNode + kids, length, number);
            }
        }
    };
    for (std::uint64_t piece = 0; piece < fullPieces && !kidsFound; ++piece)
        examine(piece * kPieceSize, kPieceSize);
    // The last, partial piece is still examined for /Parent once the kids are read.
    if (rest > 0 && !(noParent && kidsFound))
        examine(length - rest, rest);
    return noParent;
}

void CPageTreeBuilder::ParseKids(std::uint64_t position, std::uint64_t length, std::uint32_t nodeNumber)
{
    // First pass: the first '[' and the first ']' of the text (which ends at a zero byte or after length
    // bytes). Only an array whose ']' follows its '[', or a ']' with no '[' at all, is read.
    std::uint64_t open = UINT64_MAX;
    std::uint64_t close = UINT64_MAX;
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPieceSize)));
    for (std::uint64_t done = 0; done < length;)
    {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, chunk.size()));
        const std::size_t got = m_source.Read(position + done, chunk.data(), want);
        bool textEnds = got < want;
        for (std::size_t i = 0; i < got; ++i)
        {
            const unsigned char c = chunk[i];
            if (c == 0)
            {
                textEnds = true;
                break;
            }
            if (c == '[' && open == UINT64_MAX)
                open = done + i;
            else if (c == ']' && close == UINT64_MAX)
                close = done + i;
            // Once the ']' is known, a '[' before it settles the matter; otherwise any later '[' does.
            if (close != UINT64_MAX && open != UINT64_MAX)
            {
                textEnds = true;
                break;
            }
        }
        done += got;
        if (textEnds)
            break;
    }
    if (close == UINT64_MAX || (open != UINT64_MAX && close < open))
        return;
    const std::uint64_t from = open != UINT64_MAX ? open : 0;
    const std::uint64_t to = open != UINT64_MAX ? close : close + 1;

    std::vector<std::uint32_t> kids;
    CKidsTextReader reader(kids);
    for (std::uint64_t done = from; done < to;)
    {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - done, chunk.size()));
        const std::size_t got = m_source.Read(position + done, chunk.data(), want);
        if (got == 0)
            break;
        for (std::size_t i = 0; i < got; ++i)
            reader.Put(static_cast<char>(chunk[i]));
        done += got;
    }
    reader.Finish();

    auto& indexes = m_kidsByParent[nodeNumber];
    for (std::size_t index : indexes)
        m_kidPairs[index].alive = false;
    indexes.clear();
    for (std::uint32_t kid : kids)
    {
        indexes.push_back(m_kidPairs.size());
        m_kidPairs.push_back({nodeNumber, kid, true});
    }
}

void CPageTreeBuilder::PutNode(std::uint32_t number, std::uint32_t parent)
{
    const auto [index, added] = m_nodeIndex.TryEmplace(number, m_nodes.size());
    if (!added)
    {
        m_nodes[*index].parent = parent;
        return;
    }
    m_nodes.push_back({number, parent});
}

// Indexes that answer the tree rules' questions without scanning the lists; built once the tables are
// sorted and no longer change.
struct CPageTreeBuilder::TreeIndex
{
    CNumberSet pageNumbers;
    CNumberSet pageParents;
    CNumberMap<std::vector<std::uint32_t>> kidsOf;        // live pairs, in order
    CNumberMap<std::vector<std::uint32_t>> nodesByParent; // node-record order
    CNumberMap<std::vector<std::uint32_t>> pagesByParent; // page-record order
    CNumberMap<std::vector<std::uint32_t>> pairHolders;   // kid -> the nodes whose /Kids name it, in order
    CNumberMap<std::uint32_t> nodeParent;

    // Every number's own kids as the written tree takes them (/Kids first, /Parent when /Kids gives
    // none), and for each kid the numbers whose own kids hold it.
    CNumberMap<std::vector<std::uint32_t>> ownKids;
    CNumberMap<std::vector<std::uint32_t>> ownListers;

    bool IsPage(std::uint32_t number) const { return pageNumbers.Contains(number); }
    const std::vector<std::uint32_t>& Find(const CNumberMap<std::vector<std::uint32_t>>& map,
                                           std::uint32_t number) const
    {
        static const std::vector<std::uint32_t> kNone;
        const auto* found = map.Find(number);
        return found != nullptr ? *found : kNone;
    }
    const std::vector<std::uint32_t>& OwnKids(std::uint32_t number) const { return Find(ownKids, number); }
    bool OwnKidsHold(std::uint32_t number, std::uint32_t kid) const
    {
        const auto& listers = Find(ownListers, kid);
        return std::find(listers.begin(), listers.end(), number) != listers.end();
    }
};

// The tree as it will be written. Every node written has exactly one place: under the parent chosen
// for it, which lists it, or under the new root; every page listed stands under one node only. So each
// /Kids entry names an object whose /Parent points back (pages keep their own /Parent, which names the
// listing node whenever it names a node at all), and every /Count is the sum of what stands below.
struct CPageTreeBuilder::TreePlan
{
    NumberList nodes;                            // every number written as a node, in writing order
    CNumberMap<std::uint32_t> parent;            // node -> its parent (the new root's number at the top)
    CNumberMap<std::uint32_t> pageHome;          // page -> the node listing it
    CNumberMap<std::vector<std::uint32_t>> kids; // node -> what it lists
    CNumberMap<std::uint64_t> count;             // node -> pages beneath it
    std::vector<std::uint32_t> rootKids;
    std::uint64_t rootCount = 0;
};

void CPageTreeBuilder::Build()
{
    auto byNumber = [](const auto& left, const auto& right) { return left.number < right.number; };
    std::stable_sort(m_found.pages.begin(), m_found.pages.end(), byNumber);
    std::stable_sort(m_nodes.begin(), m_nodes.end(), byNumber);
    m_nodeIndex = {};
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        m_nodeIndex.TryEmplace(m_nodes[i].number, i);
    KeepCatalog();
    m_entryReadsLeft = m_target.OutputLimit();

    TreeIndex index;
    const std::uint32_t highestNumber = BuildTreeIndex(index);
    // Fresh numbers lie above every number a node could be written under, so the new root and catalog
    // never share a number with a node.
    m_rootNumber = highestNumber + 1;
    m_catalogNumber = highestNumber + 2;
    // Planning a tree of many thousand nodes takes a while: a stop is answered between its parts, and
    // WriteParentNodes answers one that came during the plan before it writes anything.
    if (m_report.StopRequested())
        return;

    NumberList topNodes;
    FindTopNodes(topNodes);
    if (m_report.StopRequested())
        return;
    TreePlan plan;
    PlanTree(index, topNodes, plan);
    WriteParentNodes(plan);
    if (m_report.StopRequested())
        return;
    WritePagesNode(plan.rootKids, m_rootNumber, 0, true, plan.rootCount);
    WriteCatalog(m_rootNumber);
}

// The catalog kept is the newest complete one: read whole within kCatalogBytes, a sound dictionary whose
// /Pages reference can be rewritten. Without one, the first catalog is kept but not copied.
void CPageTreeBuilder::KeepCatalog()
{
    if (m_found.catalogs.empty())
        return;
    SourceSpan kept = m_found.catalogs.front();
    for (auto span = m_found.catalogs.rbegin(); span != m_found.catalogs.rend(); ++span)
    {
        if (span->length <= kCatalogBytes && CatalogIsComplete(ObjectStartText(span->start, span->length)))
        {
            kept = *span;
            m_catalogComplete = true;
            break;
        }
    }
    m_catalogStart = kept.start;
    m_catalogLength = kept.length;
}

// Fills the index from the sorted tables; returns the highest number among pages, their parents,
// nodes, their parents and the object table.
std::uint32_t CPageTreeBuilder::BuildTreeIndex(TreeIndex& index) const
{
    std::uint32_t highestNumber = 0;
    for (const PageRecord& page : m_found.pages)
    {
        index.pageNumbers.TryEmplace(page.number);
        // 0 is never a parent: such a page has none.
        if (page.parent != 0)
        {
            index.pageParents.TryEmplace(page.parent);
            index.pagesByParent[page.parent].push_back(page.number);
        }
        highestNumber = std::max({highestNumber, page.number, page.parent});
    }
    for (const NodeRecord& node : m_nodes)
    {
        index.nodesByParent[node.parent].push_back(node.number);
        index.nodeParent.TryEmplace(node.number, node.parent);
        highestNumber = std::max({highestNumber, node.number, node.parent});
    }
    for (const ObjectEntry& object : m_found.objects.Entries())
        highestNumber = std::max(highestNumber, object.number);
    for (const KidPair& pair : m_kidPairs)
    {
        if (!pair.alive)
            continue;
        index.kidsOf[pair.parent].push_back(pair.kid);
        index.pairHolders[pair.kid].push_back(pair.parent);
    }
    // Own kids of every number that can have any.
    std::vector<std::uint32_t> candidates;
    for (const KidPair& pair : m_kidPairs)
    {
        if (pair.alive)
            candidates.push_back(pair.parent);
    }
    for (const NodeRecord& node : m_nodes)
        candidates.push_back(node.parent);
    for (const PageRecord& page : m_found.pages)
        candidates.push_back(page.parent);
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        // A stop leaves the index unfinished; Build answers it before the index is used.
        if (i % kPlanStopCheckItems == kPlanStopCheckItems - 1 && m_report.StopRequested())
            break;
        const std::uint32_t number = candidates[i];
        if (number == 0 || index.ownKids.Contains(number))
            continue;
        NumberList kids;
        if (!CollectKids(number, kids, KidRules::Kids, index))
            CollectKids(number, kids, KidRules::Parent, index);
        for (std::uint32_t kid : kids.items)
            index.ownListers[kid].push_back(number);
        index.ownKids[number] = std::move(kids.items);
    }
    return highestNumber;
}

// A number can be written as a node unless it is none (0), a page, or an object that was copied: writing a
// node under it would hide that object.
bool CPageTreeBuilder::CanBeNode(std::uint32_t number, const TreeIndex& index) const
{
    return number != 0 && !index.IsPage(number) && !m_found.objects.Contains(number);
}

void CPageTreeBuilder::PlanTree(const TreeIndex& index, const NumberList& topNodes, TreePlan& plan) const
{
    // A stop ends the plan between its parts and every kPlanStopCheckItems nodes; what is planned then
    // is never written (WriteParentNodes answers the same stop before its first node).
    std::size_t itemsSinceCheck = 0;
    const auto stopped = [&]
    {
        if (++itemsSinceCheck < kPlanStopCheckItems)
            return false;
        itemsSinceCheck = 0;
        return m_report.StopRequested();
    };
    // The nodes phases A and B write: the parents the pages name, then the parents the nodes name.
    for (const PageRecord& page : m_found.pages)
    {
        if (CanBeNode(page.parent, index))
            plan.nodes.Add(page.parent);
        if (stopped())
            return;
    }
    for (const NodeRecord& node : m_nodes)
    {
        if (CanBeNode(node.parent, index))
            plan.nodes.Add(node.parent);
        if (stopped())
            return;
    }
    // Each node's parent: the first node written that holds it among its own kids, taken from the /Kids
    // arrays naming it, then from its own /Parent; else the new root.
    for (std::uint32_t node : plan.nodes.items)
    {
        std::vector<std::uint32_t> candidates = index.Find(index.pairHolders, node);
        if (const auto* named = index.nodeParent.Find(node))
            candidates.push_back(*named);
        std::uint32_t parent = m_rootNumber;
        for (std::uint32_t candidate : candidates)
        {
            if (candidate != node && plan.nodes.Contains(candidate) && index.OwnKidsHold(candidate, node))
            {
                parent = candidate;
                break;
            }
        }
        plan.parent[node] = parent;
        if (stopped())
            return;
    }
    // A chain of parents that comes back to itself is cut where it closes: that node moves to the root.
    {
        CNumberMap<unsigned char> state; // 1: on the current path, 2: known to reach the root
        std::vector<std::uint32_t> path;
        for (std::uint32_t node : plan.nodes.items)
        {
            path.clear();
            std::uint32_t walker = node;
            while (walker != m_rootNumber)
            {
                unsigned char& seen = state[walker];
                if (seen == 2)
                    break;
                if (seen == 1)
                {
                    plan.parent[path.back()] = m_rootNumber;
                    break;
                }
                seen = 1;
                path.push_back(walker);
                walker = plan.parent[walker];
            }
            for (std::uint32_t done : path)
                state[done] = 2;
            if (stopped())
                return;
        }
    }
    // Each copied page's home: the node its /Parent names when that is written; a page without a usable
    // parent stands in the first node written that holds it, else under the root. A page whose parent
    // does not hold it (deleted from its /Kids) stands nowhere.
    CNumberMap<std::size_t> writingOrder;
    for (std::size_t i = 0; i < plan.nodes.items.size(); ++i)
        writingOrder[plan.nodes.items[i]] = i;
    for (const ObjectEntry& object : m_found.objects.Entries())
    {
        if (object.kind != ObjectKind::Page)
            continue;
        std::uint32_t home = m_rootNumber;
        if (plan.nodes.Contains(object.pageParent))
            home = object.pageParent;
        else
        {
            std::size_t first = SIZE_MAX;
            for (std::uint32_t lister : index.Find(index.ownListers, object.number))
            {
                const auto* order = writingOrder.Find(lister);
                if (order != nullptr && *order < first)
                {
                    first = *order;
                    home = lister;
                }
            }
        }
        plan.pageHome[object.number] = home;
        if (stopped())
            return;
    }
    auto belongsTo = [&](std::uint32_t kid, std::uint32_t node)
    {
        if (const auto* home = plan.pageHome.Find(kid))
            return *home == node;
        const auto* parent = plan.parent.Find(kid);
        return parent != nullptr && *parent == node;
    };
    for (std::uint32_t node : plan.nodes.items)
    {
        std::vector<std::uint32_t>& kids = plan.kids[node];
        for (std::uint32_t kid : index.OwnKids(node))
        {
            if (belongsTo(kid, node))
                kids.push_back(kid);
        }
        if (stopped())
            return;
    }
    // The root: the old top nodes in their order, the other nodes placed there in writing order, then
    // the pages placed there in page order.
    CNumberSet placed;
    for (std::uint32_t top : OrderTopNodes(topNodes))
    {
        if (plan.nodes.Contains(top) && belongsTo(top, m_rootNumber) && placed.TryEmplace(top).second)
            plan.rootKids.push_back(top);
    }
    for (std::uint32_t node : plan.nodes.items)
    {
        if (belongsTo(node, m_rootNumber) && placed.TryEmplace(node).second)
            plan.rootKids.push_back(node);
    }
    for (const PageRecord& page : m_found.pages)
    {
        if (belongsTo(page.number, m_rootNumber) && placed.TryEmplace(page.number).second)
            plan.rootKids.push_back(page.number);
    }
    // Counts bottom-up without recursion: chains of nodes may be many thousands deep.
    struct Frame
    {
        std::uint32_t node;
        std::size_t nextKid;
    };
    std::vector<Frame> stack;
    auto countOf = [&](std::uint32_t kid) -> std::uint64_t
    {
        const auto* count = plan.count.Find(kid);
        return count != nullptr ? *count : 1; // a kid that is no node is a page
    };
    for (std::uint32_t top : plan.rootKids)
    {
        if (!plan.nodes.Contains(top))
            continue;
        stack.push_back({top, 0});
        while (!stack.empty())
        {
            Frame& frame = stack.back();
            const auto& kids = *plan.kids.Find(frame.node);
            if (frame.nextKid < kids.size())
            {
                const std::uint32_t kid = kids[frame.nextKid++];
                if (plan.nodes.Contains(kid))
                    stack.push_back({kid, 0});
                continue;
            }
            std::uint64_t pages = 0;
            for (std::uint32_t kid : kids)
                pages += countOf(kid);
            plan.count[frame.node] = pages;
            stack.pop_back();
            if (stopped())
                return;
        }
    }
    for (std::uint32_t kid : plan.rootKids)
        plan.rootCount += countOf(kid);
}

// Phase A writes the nodes the pages name as parent, phase B those the nodes name, each node once; both
// end early on a stop.
void CPageTreeBuilder::WriteParentNodes(const TreePlan& plan)
{
    auto writeNode = [&](std::uint32_t number)
    {
        WritePagesNode(*plan.kids.Find(number), number, *plan.parent.Find(number), false,
                       *plan.count.Find(number));
    };

    CNumberSet written; // a number that is the parent of pages and of nodes is written once
    m_report.StartProgressPhase();
    for (std::size_t i = 0; i < m_found.pages.size(); ++i)
    {
        if (i > 0)
            m_report.ShowProgress(static_cast<int>(i * 100 / m_found.pages.size()));
        if (m_report.StopRequested())
            break;
        const std::uint32_t parent = m_found.pages[i].parent;
        if (plan.nodes.Contains(parent) && written.TryEmplace(parent).second)
            writeNode(parent);
    }
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
    {
        if (i > 0)
            m_report.ShowProgress(static_cast<int>(i * 100 / m_nodes.size()));
        if (m_report.StopRequested())
            break;
        const std::uint32_t parent = m_nodes[i].parent;
        if (plan.nodes.Contains(parent) && written.TryEmplace(parent).second)
            writeNode(parent);
    }
}

bool CPageTreeBuilder::CollectKids(std::uint32_t number, NumberList& kids, KidRules rules,
                                   const TreeIndex& index) const
{
    bool appended = false;
    if (rules == KidRules::Kids)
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
    if (rules == KidRules::Parent)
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

void CPageTreeBuilder::FindTopNodes(NumberList& topNodes) const
{
    // Where the upward walk from a number ends. A walk that runs into a /Parent cycle stops at the first
    // number it meets again; remembering results keeps long chains linear.
    CNumberMap<std::uint32_t> walkEnd;
    CNumberMap<std::size_t> onPath;
    std::vector<std::uint32_t> path;
    std::size_t steps = 0; // a stop is answered every kPlanStopCheckItems steps; Build then writes nothing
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
            if (++steps % kPlanStopCheckItems == 0 && m_report.StopRequested())
                return;
        }
        for (std::uint32_t number : path)
            walkEnd[number] = end;
        topNodes.Add(end);
    }
}

std::vector<std::uint32_t> CPageTreeBuilder::OrderTopNodes(const NumberList& topNodes) const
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

void CPageTreeBuilder::WritePagesNode(const std::vector<std::uint32_t>& kids, std::uint32_t number,
                                      std::uint32_t parent, bool root, std::uint64_t count)
{
    m_found.objects.Put(number, m_target.Position(), ObjectKind::Written);
    std::string text = Decimal(number) + " 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ ";
    for (std::uint32_t kid : kids)
        text += Decimal(kid) + " 0 R ";
    text += "]\r\n/Count " + Decimal(count) + " \r\n";
    if (!root)
        text += "/Parent " + Decimal(parent) + " 0 R \r\n";
    static constexpr std::string_view kEnd = ">>\r\nendobj\r\n";
    // The inherited entries fit in what the output limit leaves; the old root's move up to the new root,
    // because the pages below it draw with them.
    const std::uint64_t used = m_target.Position() + text.size() + kEnd.size();
    const std::uint64_t room = used < m_target.OutputLimit() ? m_target.OutputLimit() - used : 0;
    text += NodeInheritedEntries(root ? OldRootNumber() : number, room);
    text += kEnd;
    m_target.WriteAscii(text);
}

// The first kCatalogBytes of an object's text in the source: as far as the catalog and the nodes are read
// for their entries.
std::string CPageTreeBuilder::ObjectStartText(std::uint64_t start, std::uint64_t length) const
{
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCatalogBytes)), '\0');
    bytes.resize(m_source.ReadAt(start, bytes.data(), bytes.size()));
    return bytes;
}

// The inherited entries of the node last read under number, from as much of its text as room and what
// is left of the reading allowance take; none for a number no node was read under.
std::string CPageTreeBuilder::NodeInheritedEntries(std::uint32_t number, std::uint64_t room)
{
    const SourceSpan* span = m_nodeSpans.Find(number);
    if (span == nullptr)
        return {};
    const std::uint64_t length = std::min({span->length, room, m_entryReadsLeft});
    m_entryReadsLeft -= length;
    std::string text(static_cast<std::size_t>(length), '\0');
    text.resize(m_source.ReadAt(span->start, text.data(), text.size()));
    return InheritedEntries(text);
}

// The node the kept catalog names as its root, when one was read under that number; 0 otherwise.
std::uint32_t CPageTreeBuilder::OldRootNumber()
{
    if (!m_catalogComplete)
        return 0;
    const std::uint32_t named = CatalogPagesNumber(ObjectStartText(m_catalogStart, m_catalogLength));
    return m_nodeSpans.Contains(named) ? named : 0;
}

void CPageTreeBuilder::WriteCatalog(std::uint32_t rootNumber)
{
    m_found.objects.Put(m_catalogNumber, m_target.Position(), ObjectKind::Written);
    if (m_catalogComplete)
    {
        const std::string bytes = ObjectStartText(m_catalogStart, m_catalogLength);
        const std::size_t obj = bytes.find("obj");
        const std::size_t pages = obj != std::string::npos ? bytes.find("/Pages", obj) : std::string::npos;
        const std::size_t reference = pages != std::string::npos ? bytes.find('R', pages) : std::string::npos;
        if (reference != std::string::npos)
        {
            // Every other entry of the old catalog stays; only its number and its /Pages change.
            m_target.WriteAscii(Decimal(m_catalogNumber) + " 0 obj");
            m_target.WriteAscii(std::string_view(bytes).substr(obj + 3, pages - obj - 3));
            m_target.WriteAscii("/Pages " + Decimal(rootNumber) + " 0 R");
            m_target.WriteAscii(std::string_view(bytes).substr(reference + 1));
            m_target.WriteAscii("\r\n");
            return;
        }
    }
    m_target.WriteAscii(Decimal(m_catalogNumber) + " 0 obj\r\n<< \r\n/Type /Catalog \r\n/Pages " +
                        Decimal(rootNumber) + " 0 R\r\n>> \r\nendobj\r\n");
}
