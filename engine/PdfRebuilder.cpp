#include "PdfRebuilder.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr CRgb kBlue{0, 0, 255};
constexpr std::size_t kWriteBufferSize = 1 << 20;
constexpr std::size_t kReadCacheSize = 1 << 18;
// Objects at least this long go from file to file without passing through the write buffer.
constexpr std::uint64_t kDirectCopyLength = 1 << 16;
// Paths this long are beyond what the desktop platform's file calls take without a prefix.
constexpr std::size_t kLongPathLength = 256;
} // namespace

bool CPdfRebuilder::CNumberList::Add(std::uint32_t number)
{
    if (!present.TryEmplace(number).second)
        return false;
    items.push_back(number);
    return true;
}

CPdfRebuilder::CPdfRebuilder() = default;

CPdfRebuilder::~CPdfRebuilder()
{
    // What was written stays on disk; a failure now has nobody left to tell.
    try
    {
        if (m_target.IsOpen())
            FinishTarget();
    }
    catch (const CFileError&)
    {
    }
    m_target.Close();
    m_source.Close();
}

bool CPdfRebuilder::StopRequested()
{
    if (m_onStopCheck)
        m_onStopCheck();
    return m_stop.stop_requested();
}

void CPdfRebuilder::SetStatus(const std::wstring& englishText)
{
    if (m_pStatusCell != nullptr)
        m_pStatusCell->SetText(englishText);
}

void CPdfRebuilder::ShowProgress(int percentage)
{
    if (percentage == m_lastShown)
        return;
    if (m_pProgressCell != nullptr)
        m_pProgressCell->SetValue(percentage);
    m_lastShown = percentage;
}

bool CPdfRebuilder::RepairFile(const std::filesystem::path& source, const std::filesystem::path& target,
                               IStatusCell* status, IProgressCell* progress, std::wstring& message)
{
    if (StopRequested())
        return false;
    m_pStatusCell = status;
    m_pProgressCell = progress;
    if (m_pStatusCell != nullptr)
        m_pStatusCell->SetTextColour(kBlue);
    SetStatus(L"Opening File..");

    if (!m_source.OpenRead(source))
    {
        message = L"Unable to open source file";
        return false;
    }
    // Creating the target truncates it: never when it is the source itself.
    if (m_source.IsSameFileAs(target) || !m_target.CreateReadWrite(target))
    {
        message = target.native().size() >= kLongPathLength ? L"Unable to create target file : Long file name"
                                                            : L"Unable to create target file";
        return false;
    }
    SetStatus(L"Opening File done..");
    m_sourceLength = m_source.Length();
    WriteHeader();

    if (StopRequested())
    {
        FinishTarget();
        return false;
    }
    // Step 1 copies the objects as the scan passes them; step 2 reads the page-tree nodes it met.
    SetStatus(L"Step 1 of 5");
    ScanTokens();

    if (StopRequested())
    {
        FinishTarget();
        return false;
    }
    SetStatus(L"Step 2 of 5");
    ReadObjects();
    FinishTarget();

    if (StopRequested())
        return false;
    SetStatus(L"Step 3 of 5");
    try
    {
        BuildPageTree();
        FlushTarget();
    }
    catch (...)
    {
        // The page tree is written on a best-effort basis; whether pages exist decides the outcome.
        m_writeBuffer.clear();
    }

    if (m_pages.empty() || !OffsetsFitXref())
    {
        const bool tooLarge = !m_pages.empty();
        DiscardTarget();
        CEngineFile::Delete(target);
        message = tooLarge ? L"Target file too large" : L"No data found";
        return false;
    }

    SetStatus(L"Step 4 of 5");
    WriteXref();
    WriteTrailer();
    FinishTarget();
    m_source.Close();
    m_target.Close();

    return !StopRequested();
}

void CPdfRebuilder::WriteBytes(const void* bytes, std::size_t count)
{
    m_writeBuffer.append(static_cast<const char*>(bytes), count);
    if (m_writeBuffer.size() >= kWriteBufferSize)
        FlushTarget();
}

void CPdfRebuilder::WriteText(const std::wstring& text)
{
    std::string bytes(text.size(), '\0');
    std::transform(text.begin(), text.end(), bytes.begin(),
                   [](wchar_t c) { return static_cast<char>(static_cast<std::uint32_t>(c) & 0xFF); });
    WriteBytes(bytes.data(), bytes.size());
}

void CPdfRebuilder::WriteAscii(std::string_view text)
{
    WriteBytes(text.data(), text.size());
}

void CPdfRebuilder::CopySourceRange(std::uint64_t position, std::uint64_t length)
{
    if (m_windowData != nullptr && position >= m_windowStart && position - m_windowStart <= m_windowLength &&
        length <= m_windowLength - (position - m_windowStart))
    {
        // Already in memory from the scan.
        const unsigned char* bytes = m_windowData + (position - m_windowStart);
        if (length < kDirectCopyLength)
        {
            WriteBytes(bytes, static_cast<std::size_t>(length));
            return;
        }
        FlushTarget();
        m_target.Write(bytes, static_cast<std::size_t>(length));
        return;
    }
    if (length < kDirectCopyLength)
    {
        char buffer[kDirectCopyLength];
        const std::size_t got = ReadSource(position, buffer, static_cast<std::size_t>(length));
        WriteBytes(buffer, got);
        return;
    }
    FlushTarget();
    m_target.CopyFrom(m_source, position, length);
}

void CPdfRebuilder::FlushTarget()
{
    if (m_writeBuffer.empty())
        return;
    // Emptied first: after a failed write the file position already counts what did reach the disk.
    std::string pending;
    pending.swap(m_writeBuffer);
    m_target.Write(pending.data(), pending.size());
    pending.clear();
    m_writeBuffer.swap(pending); // keeps the allocation
}

void CPdfRebuilder::FinishTarget()
{
    FlushTarget();
    if (m_targetRewound)
        m_target.Truncate(m_target.Position());
}

void CPdfRebuilder::Rewind(std::uint64_t offset)
{
    const std::uint64_t flushed = m_target.Position();
    if (offset >= flushed)
    {
        m_writeBuffer.resize(static_cast<std::size_t>(offset - flushed));
        return;
    }
    m_writeBuffer.clear();
    m_target.Seek(offset);
    m_targetRewound = true;
}

void CPdfRebuilder::DiscardTarget()
{
    m_writeBuffer.clear();
    m_target.Close();
}

std::size_t CPdfRebuilder::ReadSource(std::uint64_t position, void* into, std::size_t count)
{
    if (m_windowData != nullptr && position >= m_windowStart && position - m_windowStart <= m_windowLength &&
        count <= m_windowLength - (position - m_windowStart))
    {
        std::memcpy(into, m_windowData + (position - m_windowStart), count);
        return count;
    }
    if (count > kReadCacheSize / 2)
        return m_source.ReadAt(position, into, count);
    const bool inside =
        position >= m_readCacheStart && position - m_readCacheStart + count <= m_readCacheLength;
    if (!inside)
    {
        if (m_readCache.size() < kReadCacheSize)
            m_readCache.resize(kReadCacheSize);
        m_readCacheLength = m_source.ReadAt(position, m_readCache.data(), kReadCacheSize);
        m_readCacheStart = position;
    }
    const std::uint64_t offset = position - m_readCacheStart;
    if (offset >= m_readCacheLength)
        return 0;
    const std::size_t available = std::min<std::size_t>(count, m_readCacheLength - offset);
    std::memcpy(into, m_readCache.data() + offset, available);
    return available;
}
