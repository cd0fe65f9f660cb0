/*
 * Gives pages back to content streams that lost theirs. AddPagesForOrphanContent gathers every
 * indirect reference in the file's objects and trailer; a stream nobody references, whose
 * dictionary has only content-stream keys and whose decoded data scans as page content, is an
 * orphan. Orphans are sorted into file order through FilePositions, and each gets a new page
 * appended to the page tree, with the most common MediaBox from CommonMediaBox and empty
 * resources, up to maxPages. DecodedContent falls back to inflating what is left of broken Flate
 * data, so a cut stream still counts.
 */
#include "OrphanContentPages.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "BoundedData.h"
#include "ContentStreamScan.h"
#include "InflateSalvage.h"

namespace
{

// Keys a content stream's dictionary may have; anything else (a /Type, a /Subtype, a font program's
// /Length1) marks a stream of another kind.
bool HasOnlyContentKeys(QPDFObjectHandle dictionary)
{
    // /DL is the decoded length; these four are the only keys accepted.
    static const std::set<std::string> kKeys = {"/Length", "/Filter", "/DecodeParms", "/DL"};
    for (const std::string& key : dictionary.getKeys())
        if (kKeys.count(key) == 0)
            return false;
    return true;
}

// Every object an indirect reference inside `object` names (not following the references).
void CollectReferences(QPDFObjectHandle object, std::set<QPDFObjGen>& referenced, int depth = 0)
{
    // The cap bounds recursion on deeply nested direct arrays and dictionaries.
    if (depth > 64)
        return; // direct nesting this deep is hostile; what lies below stays unknown
    // A stream's references sit in its dictionary; its data is not searched.
    if (object.isStream())
        object = object.getDict();
    if (object.isArray())
    {
        for (QPDFObjectHandle item : object.aitems())
        {
            // References are recorded but not followed: the caller visits every object itself, so
            // each is scanned once.
            if (item.isIndirect())
                referenced.insert(item.getObjGen());
            else
                CollectReferences(item, referenced, depth + 1);
        }
    }
    else if (object.isDictionary())
    {
        for (auto& [key, value] : object.ditems())
        {
            if (value.isIndirect())
                referenced.insert(value.getObjGen());
            else
                CollectReferences(value, referenced, depth + 1);
        }
    }
}

// The stream's decoded data, or the part that inflates when its compressed data breaks off; false
// when it is neither readable nor plain FlateDecode, or past the budget.
bool DecodedContent(QPDFObjectHandle stream, std::size_t budget, std::string& data, bool& brokenOff)
{
    brokenOff = false;
    try
    {
        BoundedData decoded(budget);
        // With qpdf_dl_generalized, qpdf decodes the generalized filters; a false result or an
        // overrun means the data did not decode whole within the budget.
        if (stream.pipeStreamData(&decoded, nullptr, 0, qpdf_dl_generalized, true) && !decoded.Over())
        {
            data = decoded.Data();
            return true;
        }
        // Past the budget gives up; any other failure, thrown or returned, falls through to the
        // raw Flate salvage below.
        if (decoded.Over())
            return false;
    }
    catch (const std::exception&)
    {
    }
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    // A one-element filter array is treated as the filter name it holds.
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    if (!filter.isNameAndEquals("/FlateDecode") || !stream.getDict().getKey("/DecodeParms").isNull())
        return false;
    const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    InflatedData inflated = InflateWhatIsLeft(
        std::string_view(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), budget);
    if (inflated.overBudget)
        return false;
    data = std::move(inflated.data);
    // brokenOff tells ScanContent the data stops mid-stream, so a cut last operator is not held
    // against it.
    brokenOff = !inflated.complete;
    return true;
}

// Where each object sits in the file, for file order: an object in an object stream sits at its
// stream, after the objects before it there.
std::map<QPDFObjGen, std::pair<long long, int>> FilePositions(QPDF& pdf)
{
    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    std::map<QPDFObjGen, std::pair<long long, int>> positions;
    for (const auto& [object, entry] : table)
    {
        // Type 1 sits at its byte offset; its index -1 sorts it before objects stored inside a
        // stream at that same offset.
        if (entry.getType() == 1)
            positions[object] = {entry.getOffset(), -1};
        else if (entry.getType() == 2)
        {
            const auto stream = table.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
            // When the holding stream's offset is unknown, its objects sort as if at the start of
            // the file.
            const long long offset =
                stream != table.end() && stream->second.getType() == 1 ? stream->second.getOffset() : 0;
            positions[object] = {offset, entry.getObjStreamIndex()};
        }
    }
    return positions;
}

// Picks the MediaBox most used by page dictionaries, then by tree nodes when no page has one, else
// 612 by 792 points (8.5 by 11 inches).
QPDFObjectHandle CommonMediaBox(std::vector<QPDFObjectHandle>& objects)
{
    std::map<std::string, std::pair<int, QPDFObjectHandle>> pageBoxes;
    std::map<std::string, std::pair<int, QPDFObjectHandle>> treeBoxes;
    for (QPDFObjectHandle object : objects)
    {
        if (!object.isDictionary())
            continue;
        QPDFObjectHandle box = object.getKey("/MediaBox");
        if (!box.isRectangle())
            continue;
        QPDFObjectHandle type = object.getKey("/Type");
        auto& boxes = type.isNameAndEquals("/Page") ? pageBoxes : treeBoxes;
        if (!type.isNameAndEquals("/Page") && !type.isNameAndEquals("/Pages"))
            continue;
        // Boxes are grouped by their text, and the first handle seen for each text is kept.
        auto& [count, value] = boxes[box.unparseResolved()];
        if (count++ == 0)
            value = box;
    }
    for (const auto* boxes : {&pageBoxes, &treeBoxes})
        if (!boxes->empty())
        {
            // On a tie, max_element keeps the first, i.e. the box whose text sorts lowest.
            const auto most = std::max_element(boxes->begin(), boxes->end(),
                                               [](const auto& a, const auto& b)
                                               { return a.second.first < b.second.first; });
            // A shallow copy keeps the chosen box from sharing its array with the page it came
            // from.
            return QPDFObjectHandle(most->second.second).shallowCopy();
        }
    return QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, 612, 792));
}

} // namespace

int AddPagesForOrphanContent(QPDF& pdf, std::size_t inflateBudget, int maxPages)
{
    std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
    std::set<QPDFObjGen> referenced;
    for (QPDFObjectHandle object : objects)
        CollectReferences(object, referenced);
    // The trailer's references, such as /Root, keep their targets from counting as orphans.
    CollectReferences(pdf.getTrailer(), referenced);

    const auto positions = FilePositions(pdf);
    std::vector<std::pair<std::pair<long long, int>, QPDFObjectHandle>> orphans;
    for (QPDFObjectHandle object : objects)
    {
        if (!object.isStream() || referenced.count(object.getObjGen()) != 0 ||
            !HasOnlyContentKeys(object.getDict()))
            continue;
        std::string data;
        bool brokenOff = false;
        if (!DecodedContent(object, inflateBudget, data, brokenOff) ||
            !LooksLikePageContent(ScanContent(data, brokenOff)))
            continue;
        const auto position = positions.find(object.getObjGen());
        // An object missing from the cross-reference table sorts to the front.
        orphans.emplace_back(position == positions.end() ? std::pair<long long, int>{0, 0} : position->second,
                             object);
    }
    if (orphans.empty())
        return 0;
    // stable_sort keeps getAllObjects order among orphans at the same position.
    std::stable_sort(orphans.begin(), orphans.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // A page tree to append to, should the catalog have lost its own.
    QPDFObjectHandle root = pdf.getRoot();
    if (!root.getKey("/Pages").isDictionary())
    {
        QPDFObjectHandle tree = QPDFObjectHandle::parse("<< /Type /Pages /Kids [ ] /Count 0 >>");
        // Orphans need a tree to be added to, so a missing or non-dictionary /Pages is replaced by
        // an empty indirect one.
        root.replaceKey("/Pages", pdf.makeIndirectObject(tree));
    }
    QPDFObjectHandle mediaBox = CommonMediaBox(objects);
    QPDFPageDocumentHelper pages(pdf);
    int added = 0;
    for (auto& [position, content] : orphans)
    {
        if (added >= maxPages)
            break;
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        // Each page gets its own copy of the box, so editing one page's box leaves the others
        // alone.
        page.replaceKey("/MediaBox", mediaBox.shallowCopy());
        page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
        page.replaceKey("/Contents", content);
        // false appends the page after the existing ones, preserving the file order sorted above.
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        ++added;
    }
    // Returns the pages added, 0 when no orphan qualified.
    return added;
}
