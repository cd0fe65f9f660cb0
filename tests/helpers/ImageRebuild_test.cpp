// The image rebuild end to end: the pages sorvane-page-images draws, written by the image PDF writer, come out
// as large as the source's pages, and a page of text keeps sorvane-page-images's compressed rows as they are.
#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "HelperTestSupport.h"
#include "ImagePdfWriter.h"
#include "PageImageExtractor.h"
#include "PdfFixtures.h"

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
        CImagePdfWriter writer;
        writer.m_imageFiles = {m_folder / "pages" / "page-0001.png"};
        const fs::path output = m_folder / "out.pdf";
        ASSERT_EQ(writer.WriteImagePdf(output), 1);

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

        // Mostly paper: the lossless rows are the smaller, stored as sorvane-page-images compressed them (a part of its
        // PNG file), and a reader with the PNG predictors gets a grey page with paper and ink from them.
        QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/");
        QPDFObjectHandle dict = image.getDict();
        EXPECT_EQ(dict.getKey("/Filter").unparse(), "[ /FlateDecode ]");
        EXPECT_EQ(dict.getKey("/DecodeParms").getArrayItem(0).getKey("/Predictor").getIntValue(), 15);
        const auto raw = image.getRawStreamData();
        const std::string rows(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        EXPECT_NE(fixtures::ReadFile(m_folder / "pages" / "page-0001.png").find(rows), std::string::npos);
        const auto decoded = image.getStreamData(qpdf_dl_generalized);
        const std::string pixels(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
        EXPECT_EQ(pixels.size(), static_cast<std::size_t>(dict.getKey("/Width").getIntValue()) *
                                     dict.getKey("/Height").getIntValue());
        EXPECT_NE(pixels.find('\xFF'), std::string::npos);
        EXPECT_NE(pixels.find_first_not_of('\xFF'), std::string::npos);
        EXPECT_FALSE(pdf.anyWarnings());
        fs::remove_all(m_folder / "pages");
    }
}

} // namespace
