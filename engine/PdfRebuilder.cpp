#include "PdfRebuilder.h"

namespace
{
constexpr CRgb kBlue{0, 0, 255};
// Paths this long are beyond what the desktop platform's file calls take without a prefix.
constexpr std::size_t kLongPathLength = 256;
} // namespace

CPdfRebuilder::CPdfRebuilder()
    : m_target(m_source), m_scanner(m_report), m_copier(m_source, m_target, m_scanner, m_found, m_report),
      m_pageTree(m_source, m_target, m_found, m_report)
{
}

bool CPdfRebuilder::RepairFile(const std::filesystem::path& source, const std::filesystem::path& target,
                               IStatusCell* status, IProgressCell* progress, std::wstring& message)
{
    m_report.Attach(status, progress, m_stop, m_onStopCheck);
    if (m_report.StopRequested())
        return false;
    m_report.SetColour(kBlue);
    m_report.SetStatus(L"Opening File..");

    if (!m_source.Open(source))
    {
        message = L"Unable to open source file";
        return false;
    }
    // Creating the target truncates it: never when it is the source itself.
    if (m_source.IsSameFileAs(target) || !m_target.Create(target))
    {
        message = target.native().size() >= kLongPathLength ? L"Unable to create target file : Long file name"
                                                            : L"Unable to create target file";
        return false;
    }
    m_report.SetStatus(L"Opening File done..");
    m_source.ReadLength();
    m_target.WriteHeader();

    if (m_report.StopRequested())
    {
        m_target.Finish();
        return false;
    }
    // Step 1 copies the objects as the scan passes them; step 2 reads the page-tree nodes it met.
    m_report.SetStatus(L"Step 1 of 5");
    m_copier.CopyObjects();

    if (m_report.StopRequested())
    {
        m_target.Finish();
        return false;
    }
    m_report.SetStatus(L"Step 2 of 5");
    m_pageTree.ReadNodes();
    m_target.Finish();

    if (m_report.StopRequested())
        return false;
    m_report.SetStatus(L"Step 3 of 5");
    try
    {
        m_pageTree.Build();
        m_target.Flush();
    }
    catch (...)
    {
        // The page tree is written on a best-effort basis; whether pages exist decides the outcome.
        m_target.DropBuffered();
    }

    if (m_found.pages.empty() || !m_found.objects.OffsetsAtMost(m_offsetLimit))
    {
        const bool tooLarge = !m_found.pages.empty();
        m_target.Discard();
        CEngineFile::Delete(target);
        message = tooLarge ? L"Target file too large" : L"No data found";
        return false;
    }

    m_report.SetStatus(L"Step 4 of 5");
    m_target.WriteXref(m_found.objects, m_pageTree.CatalogNumber(), m_report);
    m_target.WriteTrailer(m_scanner.Tokens().trailer, m_found.objects, m_pageTree.CatalogNumber());
    m_target.Finish();
    m_source.Close();
    m_target.Close();

    return !m_report.StopRequested();
}
