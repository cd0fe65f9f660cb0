#pragma once
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

// What the tests ask of libqpdf, the reader that shares no code with the program: a file's page count,
// and a hand-made file rewritten with its objects in compressed object streams.

// Pages as libqpdf sees them (recovery on, warnings kept quiet); -1 when it cannot open the file.
inline int QpdfPageCountOfFile(const std::filesystem::path& file)
{
    try
    {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(file.c_str());
        return static_cast<int>(QPDFPageDocumentHelper(pdf).getAllPages().size());
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

// `classic` written again by libqpdf with object streams and a cross-reference stream; with
// compressStreams false, content streams stay readable in the bytes.
inline std::string WithObjectStreams(const std::string& classic, bool compressStreams = true)
{
    QPDF pdf;
    pdf.processMemoryFile("classic", classic.data(), classic.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(compressStreams);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}
