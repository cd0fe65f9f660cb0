// The image rebuild end to end: the pages Patchkin draws, written by the image PDF writer, come out
// as large as the source's pages.
#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "DClgAximage.h"
#include "HelperTestSupport.h"
#include "PageImageExtractor.h"
#include "PdfFixtures.h"
#include "WidePath.h"

namespace fs = std::filesystem;

namespace
{

using ImageRebuildTest = ScratchFolderTest;

TEST_F(ImageRebuildTest, PagesKeepTheSourcesSize)
{
    const struct
    {
        const char* name;
        const char* mediaBox;
        double width;
        double height;
    } cases[] = {
        {"A4", "[0 0 595.28 841.89]", 595.28, 841.89},
        {"Letter", "[0 0 612 792]", 612, 792},
        {"landscape A4", "[0 0 841.89 595.28]", 841.89, 595.28},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path input = Write("in.pdf", fixtures::OnePagePdf(c.mediaBox));
        ASSERT_TRUE(ExtractPageImages({input, m_folder / "pages"}).written);
        DClgAximage writer;
        writer.m_imageFiles = {WideFromPath(m_folder / "pages" / "page-0001.png")};
        const fs::path output = m_folder / "out.pdf";
        ASSERT_EQ(writer.WriteImagePdf(WideFromPath(output), L"", L""), 1);

        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(output.c_str());
        const auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        ASSERT_EQ(pages.size(), 1u);
        QPDFObjectHandle page = pages[0].getObjectHandle();
        auto box = page.getKey("/MediaBox").getArrayAsVector();
        ASSERT_EQ(box.size(), 4u);
        EXPECT_NEAR(box[2].getNumericValue(), c.width, 1.0);
        EXPECT_NEAR(box[3].getNumericValue(), c.height, 1.0);
        EXPECT_FALSE(pdf.anyWarnings());
        fs::remove_all(m_folder / "pages");
    }
}

} // namespace
