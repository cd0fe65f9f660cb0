// What flushing a staged file before its rename costs: a report-sized file written through StagedFile
// and a candidate-sized file copied with CopyStaged, each with and without the flush, rounds
// interleaved; prints the median milliseconds of each.
//   sorvane-staged-file-run FOLDER [ROUNDS] [CANDIDATE_MIB]
#include "StagedFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

double Milliseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool WriteReport(const fs::path& target, const std::string& json, Durability durability)
{
    StagedFile staged(target, durability);
    if (!staged.IsReady())
        return false;
    std::ofstream(staged.Path(), std::ios::binary) << json;
    return staged.Commit();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS] [CANDIDATE_MIB]\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
    const std::size_t mebibytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 20;

    // A report of a few candidates is about 4 KB; the candidate's bytes vary so that no layer can
    // tell one copy from the next.
    const std::string json(4096, 'r');
    const fs::path source = folder / "bench-source.pdf";
    {
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < mebibytes; ++i)
        {
            for (std::size_t at = 0; at < block.size(); at += 64)
                block[at] = static_cast<char>(i * 31 + at);
            out << block;
        }
    }
    const Durability kinds[] = {Durability::LostOnCrash, Durability::SurvivesCrash};
    std::vector<double> report[2], candidate[2];
    for (int round = 0; round < rounds; ++round)
        for (int kind = 0; kind < 2; ++kind)
        {
            auto start = std::chrono::steady_clock::now();
            if (!WriteReport(folder / "repair-report.json", json, kinds[kind]))
                return 1;
            report[kind].push_back(Milliseconds(std::chrono::steady_clock::now() - start));
            start = std::chrono::steady_clock::now();
            if (CopyStaged(source, folder / "bench_Rep1.pdf", kinds[kind]) != StageOutcome::Written)
                return 1;
            candidate[kind].push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        }
    std::printf("%-28s %12s %12s\n", "median ms", "not flushed", "flushed");
    std::printf("%-28s %12.3f %12.3f\n", "report (4 KB)", Median(report[0]), Median(report[1]));
    std::printf("%-28s %12.3f %12.3f\n", ("candidate (" + std::to_string(mebibytes) + " MiB)").c_str(),
                Median(candidate[0]), Median(candidate[1]));
    fs::remove(source);
    fs::remove(folder / "repair-report.json");
    fs::remove(folder / "bench_Rep1.pdf");
    return 0;
}
