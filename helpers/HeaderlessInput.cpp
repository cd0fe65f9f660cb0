/*
 * Presents a file as if a fixed header line stood before its first byte. m_position counts in this
 * joined view: positions below the header length read from the header text, and later ones read
 * from the wrapped source at the position less that length. read seeks the wrapped source anew on
 * each call, so the wrapped source's own position never matters. seek, rewind and unreadCh only
 * move m_position, and findAndSkipNextEOL does its work through read.
 */
#include "HeaderlessInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace
{
constexpr std::string_view kHeader = "%PDF-1.7\n";
constexpr auto kHeaderLength = static_cast<qpdf_offset_t>(kHeader.size());
} // namespace

HeaderlessInput::HeaderlessInput(std::shared_ptr<InputSource> file) : m_file(std::move(file)) {}

std::string const& HeaderlessInput::getName() const
{
    return m_file->getName();
}

qpdf_offset_t HeaderlessInput::tell()
{
    return m_position;
}

void HeaderlessInput::seek(qpdf_offset_t offset, int whence)
{
    qpdf_offset_t base = 0;
    if (whence == SEEK_CUR)
        base = m_position;
    else if (whence == SEEK_END)
    {
        if (m_fileLength < 0)
        {
            m_file->seek(0, SEEK_END);
            m_fileLength = m_file->tell();
        }
        // The end lies the header length beyond the wrapped file's end; the file's length is asked
        // for once and then kept.
        base = kHeaderLength + m_fileLength;
    }
    // Only a resulting position below 0 is refused.
    if (offset < -base)
        throw std::runtime_error(getName() + ": seek before the start of the file");
    m_position = base + offset;
}

void HeaderlessInput::rewind()
{
    m_position = 0;
}

size_t HeaderlessInput::read(char* buffer, size_t length)
{
    // last_offset, a member of InputSource, records where this read began.
    last_offset = m_position;
    size_t done = 0;
    if (m_position < kHeaderLength)
    {
        // Example: at position 5, asking for 10 bytes takes the header's last 4 bytes, then seeks
        // the file to 5 + 4 - 9 = 0 for the other 6.
        done = std::min(length, static_cast<size_t>(kHeaderLength - m_position));
        std::memcpy(buffer, kHeader.data() + m_position, done);
    }
    if (done < length)
    {
        m_file->seek(m_position + static_cast<qpdf_offset_t>(done) - kHeaderLength, SEEK_SET);
        done += m_file->read(buffer + done, length - done);
    }
    m_position += static_cast<qpdf_offset_t>(done);
    return done;
}

// This only steps back one byte: that byte is read again from the header or the file, so the
// character passed in is not needed.
void HeaderlessInput::unreadCh(char)
{
    if (m_position > 0)
        --m_position;
}

qpdf_offset_t HeaderlessInput::findAndSkipNextEOL()
{
    // As libqpdf's own sources do: the position of the next end of line, and the reading goes on
    // after the end-of-line bytes.
    char chunk[4096];
    while (true)
    {
        const qpdf_offset_t start = m_position;
        const size_t got = read(chunk, sizeof chunk);
        // At the end of the data no end of line was found, so the end's position is returned.
        if (got == 0)
            return m_position;
        const char* end = std::find_if(chunk, chunk + got, [](char c) { return c == '\r' || c == '\n'; });
        if (end == chunk + got)
            continue;
        const qpdf_offset_t eol = start + (end - chunk);
        // Reading restarts just after the end-of-line byte. Further CR and LF bytes are read, and
        // the first other byte is put back, so a pair like CR LF is skipped whole while the offset
        // returned is that of its first byte.
        m_position = eol + 1;
        char c = 0;
        while (read(&c, 1) == 1)
            if (c != '\r' && c != '\n')
            {
                unreadCh(c);
                break;
            }
        return eol;
    }
}

bool LacksPdfHeader(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char head[1024];
    in.read(head, sizeof head);
    const std::string_view text(head, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    // An empty or unreadable file gives false, since with no bytes there is nothing to judge.
    return !text.empty() && text.find("%PDF-") == std::string_view::npos;
}
