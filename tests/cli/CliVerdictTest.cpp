// The verdicts on the command line: recover says what its check found and
// which clusters the fragment search took; recover --all says it on each
// line and counts it; ls --verify adds it as a column.
#include "cli/ExitCodes.h"
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Fragmented.h"
#include "volume/Messages.h"

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// ALPHA.PNG (12 clusters) written around BETA.PNG (5), both deleted:
// ALPHA at 2-7 and 13-18, BETA at 8-12.
struct AroundEachOther {
    AroundEachOther()
    {
        // The first six clusters of ALPHA go in, then BETA, then the other six. alpha and beta are
        // ready by now, as members are initialized before the constructor's body.
        WriteAround(image, "/ALPHA.PNG", alpha, 6 * 512, "/BETA.PNG", beta);
        // With both deleted, nothing marks BETA's clusters as in use. Reading ALPHA's 12 clusters
        // straight on from 2 would take 2-13 and so swallow BETA's 8-12.
        image.Delete("/ALPHA.PNG").Delete("/BETA.PNG");
    }
    FatImage image{ClusterPerSectorFloppy()};
    // The cluster numbers in the tests depend on these sizes: a change of picture that alters 12
    // or 5 clusters shifts the expected runs.
    std::string alpha = PngFile(40, 48, 11), beta = PngFile(30, 25, 12);
};

} // namespace

TEST(CliVerdicts, RecoverSaysTheVerdictAndTheRunsTheSearchFound)
{
    const AroundEachOther volume;
    const TempDir out;
    const std::string image = volume.image.Path().string();
    struct Case {
        std::vector<std::string> options;
        std::string verdict; // recover's last line on stderr, after "kestrine-cli: ?LPHA.PNG: "
        bool identical;
    };
    // The same file with the fragment search and without it. The second verdict stops before the
    // byte number, which the test leaves open.
    const Case cases[] = {
        {{}, "verified (PNG), clusters 2-7,13-18 found by the fragment search", true},
        {{"--plain"}, "damaged at byte ", false},
    };
    for (const Case& c : cases) {
        // The number of options makes the names differ, alpha0.png and alpha1.png; a second run
        // onto the same name would be refused without --force.
        const fs::path target = out.Path() / ("alpha" + std::to_string(c.options.size()) + ".png");
        std::vector<std::string> args{"recover", "-o", target.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {image, "?LPHA.PNG"});
        const CliRun r = RunCliCapture(args);
        EXPECT_EQ(r.code, c.identical ? cli::kExitDone : cli::kExitDamaged) << r.err;
        EXPECT_EQ(r.out, target.string() + "\n");
        const std::string said =
            std::string("kestrine-cli: ") + kRecoveredMessage + "\nkestrine-cli: ?LPHA.PNG: " + c.verdict;
        // Compared as a prefix, because the damaged verdict goes on with its position.
        EXPECT_EQ(r.err.substr(0, said.size()), said) << r.err;
        // Checked both ways: the searched file must equal the original, and the plain one must
        // differ from it.
        EXPECT_EQ(ReadWholeFile(target) == volume.alpha, c.identical);
    }
    // To standard output: the found bytes there, the verdict on stderr.
    const CliRun piped = RunCliCapture({"recover", "-o", "-", image, "?ETA.PNG"});
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_TRUE(piped.out == volume.beta);
    // BETA lies in one piece at 8-12, so its verdict names no clusters.
    EXPECT_EQ(piped.err,
              std::string("kestrine-cli: ") + kRecoveredMessage + "\nkestrine-cli: ?ETA.PNG: verified (PNG)\n");
}

TEST(CliVerdicts, RecoverAllCountsThemAndLsVerifyAddsAColumn)
{
    const AroundEachOther volume;
    const TempDir out;
    const std::string image = volume.image.Path().string();
    const CliRun all = RunCliCapture({"recover", "--all", "-o", out.Path().string(), image});
    EXPECT_EQ(all.code, 0) << all.err;
    // The whole output is compared, so the order of the two files counts as well: BETA comes
    // before ALPHA.
    EXPECT_EQ(all.out, "?ETA.PNG  " + std::to_string(volume.beta.size()) +
                           " bytes  recovered  verified (PNG)\n"
                           "?LPHA.PNG  " +
                           std::to_string(volume.alpha.size()) +
                           " bytes  recovered  verified (PNG), clusters 2-7,13-18 found by the fragment search\n"
                           "2 recovered, 0 partially destroyed, 0 failed; 2 verified, 0 damaged, 0 unchecked\n");
    EXPECT_TRUE(ReadWholeFile(out.Path() / "?LPHA.PNG") == volume.alpha);

    // A folder of its own keeps this run clear of the files the first one wrote.
    const CliRun plain = RunCliCapture({"recover", "--all", "--plain", "-o", (out.Path() / "plain").string(), image});
    EXPECT_NE(plain.out.find("?LPHA.PNG  " + std::to_string(volume.alpha.size()) + " bytes  recovered  damaged at"),
              std::string::npos)
        << plain.out;
    // BETA is contiguous and still verifies without the search; ALPHA is the one that comes out
    // damaged.
    EXPECT_NE(plain.out.find("; 1 verified, 1 damaged, 0 unchecked\n"), std::string::npos) << plain.out;

    // The column comes last but for the address, and only with --verify.
    const CliRun tsv = RunCliCapture({"ls", "--tsv", "--verify", image});
    EXPECT_EQ(tsv.code, 0) << tsv.err;
    std::istringstream lines(tsv.out);
    std::string header, beta, alpha;
    std::getline(lines, header);
    std::getline(lines, beta);
    std::getline(lines, alpha);
    // Cutting from the last tab drops the address, whose value is not checked here, and leaves the
    // verdict at the end of the row. The header keeps its address column.
    beta.erase(beta.rfind('\t'));
    alpha.erase(alpha.rfind('\t'));
    EXPECT_TRUE(header.ends_with("\tlong_state\tcluster_inferred\tverdict\taddress")) << header;
    EXPECT_TRUE(beta.ends_with("\tverified (PNG)")) << beta;
    EXPECT_TRUE(alpha.ends_with("\tverified (PNG), clusters 2-7,13-18 found by the fragment search")) << alpha;
    // Without --verify the word must not appear anywhere, neither in the header nor in a row.
    EXPECT_EQ(RunCliCapture({"ls", "--tsv", image}).out.find("verdict"), std::string::npos);
    const CliRun table = RunCliCapture({"ls", "--verify", image});
    // The newline in the searched text shows that Verdict is the last column of the table, unlike
    // in the TSV.
    EXPECT_NE(table.out.find("Condition    Verdict\n"), std::string::npos) << table.out;
}
