// Hostile inputs end cleanly: output, memory and the page-tree work stay bounded by what the file holds.
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Page(std::uint32_t number, std::uint32_t parent)
{
    return std::to_string(number) + " 0 obj\n<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R >>\nendobj";
}

TEST(EngineBounds, HeadersSharingOneEndobjStopAtTwiceTheSourcePlusOneMebibyte)
{
    // Each header copies everything up to the shared endobj: about 20 MB without the cap.
    std::string source = "%PDF-1.4\n" + Page(1, 2) + "\n";
    for (int number = 3; number < 2003; ++number)
        source += std::to_string(number) + " 0 obj\n";
    source += "(" + std::string(2000, 's') + ")\nendobj\ntrailer\n<< >>\n%%EOF\n";
    CEngineHarness harness;
    const CRunResult run = harness.Run(source);
    ASSERT_TRUE(run.ok);
    // The cap bounds the copied objects; the tree, table and trailer come on top.
    EXPECT_LE(run.output.size(), 2 * source.size() + (1u << 20) + 64 * 1024);
    EXPECT_GT(run.output.size(), 1u << 20); // objects are skipped one by one, not all after the first
    // The copies are garbage by nature (headers inside headers); the page and its tree still stand.
    EXPECT_NE(run.output.find("\n" + Page(1, 2) + "\n"), std::string::npos);
    EXPECT_NE(run.output.find("/Kids [ 1 0 R ]\r\n/Count 1 "), std::string::npos);
}

TEST(EngineBounds, DeepPageTreeCountsEveryLevel)
{
    // A chain 3,000 nodes deep with one page at the bottom; every node counts that page.
    constexpr std::uint32_t kDepth = 3000;
    std::string source = "%PDF-1.4\n";
    for (std::uint32_t level = 0; level < kDepth; ++level)
    {
        const std::uint32_t number = 10 + level;
        source += std::to_string(number) + " 0 obj\n<< /Type /Pages /Kids [" + std::to_string(number + 1) +
                  " 0 R]" + (level > 0 ? " /Parent " + std::to_string(number - 1) + " 0 R" : std::string()) +
                  " >>\nendobj\n";
    }
    source += Page(10 + kDepth, 10 + kDepth - 1) + "\ntrailer\n<< >>\n%%EOF\n";
    CEngineHarness harness;
    const CRunResult run = harness.Run(source);
    ASSERT_TRUE(run.ok);
    const std::uint32_t root = 10 + kDepth + 1;
    for (std::uint32_t number : {11u, 1500u, 10 + kDepth - 1})
    {
        const std::string node = std::to_string(number) + " 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ " +
                                 std::to_string(number + 1) + " 0 R ]\r\n/Count 1 \r\n/Parent " +
                                 std::to_string(number - 1) + " 0 R \r\n";
        EXPECT_NE(run.output.find(node), std::string::npos) << number;
    }
    EXPECT_NE(run.output.find(std::to_string(root) +
                              " 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ 10 0 R ]\r\n/Count 1 "),
              std::string::npos);
}

// Peak resident memory, in kilobytes, of a child process that repairs the file; -1 when it fails.
long RepairPeakKilobytes(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::wstring message;
        CPdfRebuilder rebuilder;
        const bool ok = rebuilder.RepairFile(source, target, nullptr, nullptr, message);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage
    {
    };
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

TEST(EngineBounds, TokenListsStayBoundedByTheObjects)
{
    // 48 MB of /Page tokens inside one string: eight million tokens, two objects.
    CEngineHarness harness;
    const auto source = harness.Folder() / "tokens.pdf";
    {
        std::ofstream out(source, std::ios::binary);
        out << "%PDF-1.4\n" << Page(1, 2) << "\n2 0 obj\n(";
        const std::string chunk = []
        {
            std::string text;
            for (int i = 0; i < 65536; ++i)
                text += "/Page ";
            return text;
        }();
        for (int i = 0; i < 128; ++i)
            out << chunk;
        out << ")\nendobj\ntrailer\n<< >>\n%%EOF\n";
    }
    const auto small =
        harness.WriteSource("%PDF-1.4\n" + Page(1, 2) + "\ntrailer\n<< >>\n%%EOF\n", "small.pdf");
    const long baseline = RepairPeakKilobytes(small, harness.Folder() / "small-target.pdf");
    const long peak = RepairPeakKilobytes(source, harness.Folder() / "target.pdf");
    ASSERT_GE(baseline, 0);
    ASSERT_GE(peak, 0);
    // Eight million positions would take 64 MB; the read and write buffers take a few.
    EXPECT_LT(peak - baseline, 16 * 1024) << "kilobytes above a tiny file's repair";
}
} // namespace
