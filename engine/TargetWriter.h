#pragma once
#include "EngineFile.h"
#include "ObjectTable.h"
#include "RunReport.h"
#include "SourceReader.h"
#include "TokenScanner.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The target of one repair, written through a buffer: positions are logical, counting what is still
// buffered. Besides the bytes others put (copied objects, page-tree nodes) it composes the header line,
// the cross-reference table and the trailer. What was written can be taken back (Rewind); the file is
// then cut where it ends when finished. Write errors throw CFileError; the destructor finishes and closes
// what is open, swallowing errors, and deletes nothing.
class CTargetWriter
{
public:
    explicit CTargetWriter(CSourceReader& source) : m_source(source) {}
    ~CTargetWriter();
    CTargetWriter(const CTargetWriter&) = delete;
    CTargetWriter& operator=(const CTargetWriter&) = delete;

    bool Create(const std::filesystem::path& path) { return m_target.CreateReadWrite(path); }
    void Close() { m_target.Close(); }

    // How far everything copied and every inherited entry may take the target: twice the source and a
    // little more.
    static constexpr std::uint64_t kOutputSlack = 1 << 20;
    std::uint64_t OutputLimit() const { return 2 * m_source.Length() + kOutputSlack; }

    std::uint64_t Position() const { return m_target.Position() + m_buffer.size(); }
    void WriteBytes(const void* bytes, std::size_t count);
    void WriteAscii(std::string_view text) { WriteBytes(text.data(), text.size()); }
    void CopySourceRange(std::uint64_t position, std::uint64_t length);
    void Flush();
    void Finish();                     // flushed, and cut where it ends when something was taken back
    void DropBuffered();               // what is still buffered is not written
    void Discard();                    // nothing more is written; the file is closed
    void Rewind(std::uint64_t offset); // the target continues at offset, dropping what came after

    void WriteHeader(); // the source's version line when it is a known one, else %PDF-1.4
    // Entries for every object of the table and free entries between; a stop leaves the table out or
    // ends it early. The table's size is one past the catalog's number (0: none numbered).
    void WriteXref(const CObjectTable& objects, std::uint32_t catalogNumber, CRunReport& report);
    void WriteTrailer(const TrailerTokens& tokens, const CObjectTable& objects, std::uint32_t catalogNumber);

private:
    std::string InfoText(std::uint64_t infoPosition, const CObjectTable& objects) const;

    CSourceReader& m_source;
    CEngineFile m_target;
    std::string m_buffer;
    bool m_rewound = false;
    std::uint64_t m_startXref = 0;
    std::uint64_t m_size = 0;
};
