// kestrine-cli over an E01 and a split image: the same listings, the same
// recovered bytes and the same partitions as from the raw image they were
// made from; what libewf refuses is refused with its reason.
#include "tests/cli/CliRun.h"
#include "tests/support/ImageForms.h"
#include "tests/support/PartitionedImage.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// The same command over the raw image and another form of it: the same
// exit code, output and messages (the source's name aside).
void expectSame(std::vector<std::string> args, const fs::path& raw, const fs::path& form)
{
    // The image path goes last, so `args` must already hold the subcommand and its options. The
    // second run swaps only that last element, which leaves the rest of the two command lines
    // identical.
    args.push_back(raw.string());
    const CliRun fromRaw = RunCliCapture(args);
    args.back() = form.string();
    CliRun fromForm = RunCliCapture(args);
    // Only messages have the path swapped; output is compared as it stands. Each search starts
    // again from the front, so the loop ends only if the raw path does not contain the form's
    // path.
    for (std::size_t at; (at = fromForm.err.find(form.string())) != std::string::npos;)
        fromForm.err.replace(at, form.string().size(), raw.string());
    // Two commands that fail alike also pass here, so the tests check recovered bytes against
    // known content separately.
    EXPECT_EQ(fromForm.code, fromRaw.code) << fromForm.err;
    EXPECT_EQ(fromForm.out, fromRaw.out);
    EXPECT_EQ(fromForm.err, fromRaw.err);
}

} // namespace

TEST(CliImageForms, AnE01OrASplitImageListsAndRecoversAsTheRawImage)
{
    // All copies and deletions come before the forms are made, since each form captures the image
    // as it is at that moment.
    FatImage raw({16, 16384, 512, 4});
    raw.MakeDir("/DOCS")
        .Copy("/DOCS/KEEP.TXT", PatternContent(3000, 1))
        .Copy("/DOCS/Gone away.txt", PatternContent(70000, 2))
        .Copy("/OLD.BIN", PatternContent(700, 3))
        .Delete("/DOCS/Gone away.txt")
        .Delete("/OLD.BIN");
    const fs::path dir = raw.Folder();
    const fs::path renamed = dir / "evidence.img";
    // An E01 under an .img name has to be recognised by its content: taken for a raw image, it
    // would not give the same listings.
    fs::copy_file(MakeE01(raw.Path(), dir / "single"), renamed);
    // The order matters: the overwrite check below takes the split image as `forms[2]`.
    const fs::path forms[] = {
        MakeE01(raw.Path(), dir / "packed", 1 << 20, "deflate:fast"), // compressed
        renamed,
        MakeSplitRaw(raw.Path(), dir / "card", 1000000),
    };
    for (const fs::path& form : forms) {
        SCOPED_TRACE(form.filename().string());
        expectSame({"info"}, raw.Path(), form);
        expectSame({"ls", "--recursive", "--tsv"}, raw.Path(), form);
        const CliRun recovered = RunCliCapture({"recover", "-o", "-", form.string(), "/DOCS/Gone away.txt"});
        ASSERT_EQ(recovered.code, 0) << recovered.err;
        EXPECT_EQ(recovered.out, PatternContent(70000, 2));
    }

    // None of the files of the set is ever written over.
    const CliRun over =
        RunCliCapture({"recover", "--force", "-o", (dir / "card.002").string(), forms[2].string(), "/?LD.BIN"});
    // `--force` does not lift this refusal, which also covers a piece of the set that is named
    // only as the output.
    EXPECT_EQ(over.code, 5) << over.err;
    EXPECT_NE(over.err.find("the examined image " + (dir / "card.002").string()), std::string::npos) << over.err;
}

TEST(CliImageForms, TheirPartitionsAreTheRawImagesPartitions)
{
    // `Copy` and `Delete` take an index, the command a partition number: index 3, where SIX.TXT is
    // deleted, is `--partition 6` below.
    PartitionedImage card = MakeCardWithLogicals();
    card.Copy(0, "/A.TXT", PatternContent(2000, 1))
        .Copy(2, "/FIVE.TXT", PatternContent(3000, 2))
        .Copy(3, "/SIX.TXT", PatternContent(4000, 3))
        .Delete(3, "/SIX.TXT");
    const fs::path forms[] = {MakeE01(card.Path(), card.Folder() / "card", 4 << 20),
                              MakeSplitRaw(card.Path(), card.Folder() / "card", 3 << 20)};
    for (const fs::path& form : forms) {
        SCOPED_TRACE(form.filename().string());
        expectSame({"ls"}, card.Path(), form); // refused: three FAT partitions, listed
        for (const char* number : {"1", "5", "6"}) {
            SCOPED_TRACE(number);
            expectSame({"info", "--partition", number}, card.Path(), form);
            expectSame({"ls", "--recursive", "--tsv", "--partition", number}, card.Path(), form);
        }
        // Deleting a FAT entry overwrites the first byte of its short name, so SIX.TXT is asked
        // for as ?IX.TXT.
        const CliRun recovered = RunCliCapture({"recover", "--partition", "6", "-o", "-", form.string(), "/?IX.TXT"});
        ASSERT_EQ(recovered.code, 0) << recovered.err;
        EXPECT_EQ(recovered.out, PatternContent(4000, 3));
    }
}

TEST(CliImageForms, AnE01LibewfRefusesCannotBeOpened)
{
    FatImage raw({16, 16384, 512, 4});
    const fs::path cut = raw.Folder() / "cut.E01";
    // The shell receives both paths as `$0` and `$1`, so they need no quoting inside the script.
    // The first 100 bytes keep the E01 signature but not the image data.
    RunTool({"sh", "-c", "head -c 100 \"$0\" > \"$1\"", MakeE01(raw.Path(), raw.Folder() / "whole").string(),
             cut.string()});
    for (const char* command : {"info", "ls"}) {
        const CliRun r = RunCliCapture({command, cut.string()});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // `rfind` with position 0 matches only at the start, so the wording libewf adds after the
        // prefix is left open.
        EXPECT_EQ(r.err.rfind("kestrine-cli: " + cut.string() + ": libewf: libewf_handle_open: ", 0), 0u) << r.err;
    }
}
