#pragma once
#include <filesystem>
#include <memory>

#include <qpdf/InputSource.hh>

// A file whose header line was lost starts with its first object at byte 0, and libqpdf takes an
// object at offset 0 for no object at all. Such a file is read as if its header were still there:
// the bytes of "%PDF-1.7\n" come first, then the file's own. That length is the common header line's,
// so offsets counted with the lost line point where they did. Read errors throw as libqpdf's own
// file source throws them.
class HeaderlessInput : public InputSource
{
public:
    explicit HeaderlessInput(std::shared_ptr<InputSource> file);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    std::shared_ptr<InputSource> m_file;
    qpdf_offset_t m_position = 0;
    qpdf_offset_t m_fileLength = -1; // found at the first seek from the end
};

// Whether the file lacks a "%PDF-" header in its first 1024 bytes, where readers look for it.
bool LacksPdfHeader(const std::filesystem::path& file);
