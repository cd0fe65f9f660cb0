#include "PageTreeCheck.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>
#include <set>

namespace
{
struct CTreeWalk
{
    QPDF* qpdf = nullptr;
    std::map<QPDFObjGen, QPDFXRefEntry> xref;
    std::set<QPDFObjGen> nodes;
    std::set<QPDFObjGen> pages;
    std::string problem;

    // The pages beneath node, or -1 with problem set.
    long long Walk(QPDFObjectHandle node, const QPDFObjectHandle* parent, int depth)
    {
        const std::string name = node.getObjGen().unparse(' ');
        if (depth > 100000)
            return Fail("tree deeper than any file holds at " + name);
        if (!nodes.insert(node.getObjGen()).second)
            return Fail("node " + name + " reached twice");
        QPDFObjectHandle up = node.getKey("/Parent");
        if (parent == nullptr ? !up.isNull() : !up.isIndirect() || up.getObjGen() != parent->getObjGen())
            return Fail("node " + name + " names another /Parent than the node listing it");
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray())
            return Fail("node " + name + " has no /Kids array");
        long long count = 0;
        for (QPDFObjectHandle kid : kids.getArrayAsVector())
        {
            // Written means in use in the cross-reference table, however the object itself reads.
            const auto entry = kid.isIndirect() ? xref.find(kid.getObjGen()) : xref.end();
            if (entry == xref.end() || entry->second.getType() != 1)
                return Fail("node " + name + " lists a kid that is no object of the file");
            // Reading the kid for the first time tells whether libqpdf finds it damaged.
            qpdf->getWarnings();
            const bool dictionary = kid.isDictionary();
            const bool damaged = !qpdf->getWarnings().empty();
            // A node may carry an inherited entry that was damaged in the source; it is still a node.
            if (dictionary && kid.getKey("/Type").isNameAndEquals("/Pages"))
            {
                const long long below = Walk(kid, &node, depth + 1);
                if (below < 0)
                    return -1;
                count += below;
                continue;
            }
            const std::string kidName = kid.getObjGen().unparse(' ');
            if (!pages.insert(kid.getObjGen()).second)
                return Fail("page " + kidName + " listed twice");
            // A page is copied as it stands; what a reader makes of one it can only read with complaints
            // (which /Parent of two, a dictionary at all) is beyond the tree's reach.
            if (!dictionary || damaged)
            {
                ++count;
                continue;
            }
            QPDFObjectHandle pageParent = kid.getKey("/Parent");
            if (pageParent.isDictionary() && pageParent.getKey("/Type").isNameAndEquals("/Pages") &&
                pageParent.getObjGen() != node.getObjGen())
                return Fail("page " + kidName + " listed by " + name + " but names another node");
            ++count;
        }
        QPDFObjectHandle written = node.getKey("/Count");
        if (!written.isInteger() || written.getIntValue() != count)
            return Fail("node " + name + " /Count differs from its " + std::to_string(count) + " pages");
        return count;
    }

    long long Fail(const std::string& what)
    {
        problem = what;
        return -1;
    }
};
} // namespace

std::string PageTreeProblem(const std::string& pdf)
{
    try
    {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.setAttemptRecovery(false);
        qpdf.processMemoryFile("repaired", pdf.data(), pdf.size());
        QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
        if (!root.isIndirect() || !root.isDictionary())
            return "the catalog names no page tree";
        CTreeWalk walk;
        walk.qpdf = &qpdf;
        walk.xref = qpdf.getXRefTable();
        const long long pages = walk.Walk(root, nullptr, 0);
        if (pages < 0)
            return walk.problem;
        const auto read = QPDFPageDocumentHelper(qpdf).getAllPages().size();
        if (static_cast<long long>(read) != pages)
            return "libqpdf reads " + std::to_string(read) + " pages, the tree counts " +
                   std::to_string(pages);
        return {};
    }
    catch (const std::exception& error)
    {
        return std::string("libqpdf cannot read the file: ") + error.what();
    }
}
