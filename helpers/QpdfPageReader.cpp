/*
 * Opens a PDF with libqpdf, from a path or from memory, and returns its page count with a "qpdf:
 * ..." message for each warning and for any exception that stopped the reading.
 */
#include "QpdfPageReader.h"

#include <exception>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

namespace
{

std::string QpdfMessage(const std::exception& error)
{
    if (const auto* qpdfError = dynamic_cast<const QPDFExc*>(&error))
        return "qpdf: " + qpdfError->getMessageDetail();
    return std::string("qpdf: ") + error.what();
}

} // namespace

QpdfReading ReadPagesWithQpdf(const char* path, const unsigned char* data, std::size_t size, bool recovery)
{
    QpdfReading reading;
    QPDF pdf;
    try
    {
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(recovery);
        if (path != nullptr)
            pdf.processFile(path);
        else
            pdf.processMemoryFile("candidate", reinterpret_cast<const char*>(data), size);
        // Reached only when reading succeeded; after an exception `pages` stays empty.
        reading.pages = static_cast<int>(pdf.getAllPages().size());
    }
    catch (const std::exception& error)
    {
        reading.messages.push_back(QpdfMessage(error));
    }
    // The QPDF object outlives the try block, so warnings noted before a failure are still
    // collected.
    for (const QPDFExc& warning : pdf.getWarnings())
        reading.messages.push_back(QpdfMessage(warning));
    return reading;
}
