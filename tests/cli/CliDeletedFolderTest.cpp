// kestrine-cli through deleted folders: paths that pass through them,
// --into-deleted for ls --recursive and recover --all --recursive, the
// entries inside that still look live, and the folders that no longer open.
#include "cli/ExitCodes.h"
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/HighWord.h"
#include "volume/Messages.h"

#include <gtest/gtest.h>

#include <map>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Every file below `folder`, by its path relative to it, with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_directory() ? "<dir>" : ReadWholeFile(entry);
    return files;
}

// A tree of folders that fit one cluster each, deleted with mdeltree: two
// levels under a long name, one folder with no long name, one empty one.
struct DeletedTree {
    DeletedTree()
    {
        image.MakeDir("/Old stuff").Copy("/Old stuff/Letter one.txt", PatternContent(700, 1));
        image.MakeDir("/Old stuff/Inner").Copy("/Old stuff/Inner/Deep note.txt", PatternContent(1500, 2));
        image.Copy("/Old stuff/Inner/Photo.jpg", PatternContent(3000, 3)).MakeDir("/Old stuff/Empty folder");
        image.MakeDir("/DATA").Copy("/DATA/Numbers.bin", PatternContent(300, 4));
        image.Copy("/KEEP.TXT", "live");
        image.DeleteTree("/Old stuff").DeleteTree("/DATA");
    }
    FatImage image{ClusterPerSectorFloppy()};
    std::map<std::string, std::string> expected{
        {"Old stuff", "<dir>"},
        {"Old stuff/Letter one.txt", PatternContent(700, 1)},
        {"Old stuff/Inner", "<dir>"},
        {"Old stuff/Inner/Deep note.txt", PatternContent(1500, 2)},
        {"Old stuff/Inner/Photo.jpg", PatternContent(3000, 3)},
        {"Old stuff/Empty folder", "<dir>"},
        {"_ATA", "<dir>"}, // no long name: the lost first character becomes '_'
        {"_ATA/Numbers.bin", PatternContent(300, 4)},
    };
};

} // namespace

TEST(CliDeletedFolder, RecoverAllIntoDeletedBringsTheTreeBackWholeWithItsFolderNames)
{
    const DeletedTree tree;
    TempDir out;
    const fs::path folder = out.Path() / "rescued";
    const CliRun r = RunCliCapture(
        {"recover", "--all", "--recursive", "--into-deleted", "-o", folder.string(), tree.image.Path().string()});
    // Photo.jpg holds a pattern, not a JPEG: damaged, and said so.
    EXPECT_EQ(r.code, cli::kExitDamaged) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(WithoutVerdicts(r.out), "_ATA/Numbers.bin  300 bytes  recovered\n"
                                      "Old stuff/Letter one.txt  700 bytes  recovered\n"
                                      "Old stuff/Inner/Deep note.txt  1500 bytes  recovered\n"
                                      "Old stuff/Inner/Photo.jpg  3000 bytes  recovered\n"
                                      "4 recovered, 0 partially destroyed, 0 failed\n"
                                      "1 file(s) came back damaged: their verdicts above say from which byte on their "
                                      "bytes are not their own\n");
    EXPECT_TRUE(treeOf(folder) == tree.expected);

    // Without --into-deleted the deleted folders stay shut, as by default.
    const fs::path before = out.Path() / "before";
    const CliRun live =
        RunCliCapture({"recover", "--all", "--recursive", "-o", before.string(), tree.image.Path().string()});
    EXPECT_EQ(WithoutVerdicts(live.out), "0 recovered, 0 partially destroyed, 0 failed\n");
    EXPECT_FALSE(fs::exists(before / "Old stuff") || fs::exists(before / "_ATA"));
}

TEST(CliDeletedFolder, LsGoesIntoDeletedFoldersByPathAndWithIntoDeleted)
{
    const DeletedTree tree;
    const std::string image = tree.image.Path().string();

    // By its caption, its long name, or a mix of both; one level down and two.
    for (const char* path : {"/OLDSTU~1/INNER", "/Old stuff/inner", "\\old STUFF\\Inner\\"}) {
        const CliRun r = RunCliCapture({"ls", "--tsv", image, path});
        EXPECT_EQ(r.code, 0) << path << r.err;
        EXPECT_NE(r.out.find("/OLDSTU~1/INNER\tdeleted-file\tDEEPNO~1.TXT\tDeep note.txt\t1500\t"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("/OLDSTU~1/INNER\tdeleted-file\tPHOTO.JPG\tPhoto.jpg\t3000\t"), std::string::npos);
    }
    const CliRun data = RunCliCapture({"ls", image, "/?ATA"});
    EXPECT_EQ(data.code, 0) << data.err;
    EXPECT_NE(data.out.find("NUMBERS.BIN  Numbers.bin"), std::string::npos) << data.out;

    // A recursive listing enters them only when asked to.
    const CliRun shut = RunCliCapture({"ls", "--recursive", image});
    EXPECT_EQ(shut.out.find("/OLDSTU~1"), std::string::npos) << shut.out;
    const CliRun open = RunCliCapture({"ls", "--recursive", "--into-deleted", "--tsv", image});
    EXPECT_EQ(open.code, 0) << open.err;
    for (const char* line :
         {"/\tdeleted-dir\tOLDSTU~1\tOld stuff\t", "/OLDSTU~1\tdeleted-dir\tINNER\tInner\t",
          "/OLDSTU~1\tdeleted-dir\tEMPTYF~1\tEmpty folder\t", "/OLDSTU~1/INNER\tdeleted-file\tPHOTO.JPG\tPhoto.jpg\t",
          "/?ATA\tdeleted-file\tNUMBERS.BIN\tNumbers.bin\t300\t"})
        EXPECT_NE(open.out.find(line), std::string::npos) << line << "\n" << open.out;

    // A file is recovered through a deleted folder's path like any other.
    const CliRun one = RunCliCapture({"recover", "-o", "-", image, "/Old stuff/Inner/Deep note.txt"});
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_TRUE(one.out == PatternContent(1500, 2));

    EXPECT_EQ(RunCliCapture({"ls", "--into-deleted", image}).code, 1); // goes with --recursive
    EXPECT_EQ(RunCliCapture({"recover", "--all", "--into-deleted", image}).code, 1);
}

TEST(CliDeletedFolder, AFolderWhoseFirstClusterWasTakenIsRefusedAndSkipped)
{
    struct Case {
        bool deleteTheNewFile;
        const char* message;
    };
    for (const Case& c : {Case{false, kDeletedFolderLostMessage}, Case{true, kDeletedFolderOverwrittenMessage}}) {
        SCOPED_TRACE(c.message);
        FatImage image(ClusterPerSectorFloppy());
        image.MakeDir("/KEEP").MakeDir("/GONE").Copy("/GONE/A.TXT", "a").DeleteTree("/GONE");
        image.Copy("/KEEP/NEW.BIN", PatternContent(200, 7)); // takes the folder's first cluster
        if (c.deleteTheNewFile)
            image.Delete("/KEEP/NEW.BIN");

        const CliRun ls = RunCliCapture({"ls", image.Path().string(), "/?ONE"});
        EXPECT_EQ(ls.code, 4);
        EXPECT_EQ(ls.err, std::string("kestrine-cli: /?ONE: /?ONE: ") + c.message + "\n");

        // A walk leaves it (saying why, when its row said Recoverable) and
        // goes on; nothing of it is recreated.
        TempDir out;
        const CliRun all = RunCliCapture(
            {"recover", "--all", "--recursive", "--into-deleted", "-o", out.Path().string(), image.Path().string()});
        EXPECT_EQ(all.code, 0) << all.err << all.out;
        EXPECT_FALSE(fs::exists(out.Path() / "_ONE"));
        EXPECT_EQ(all.err.find(c.message) != std::string::npos, c.deleteTheNewFile) << all.err;
    }
}

TEST(CliDeletedFolder, EntriesThatStillLookLiveInsideAreListedReadAndRecoveredAsDeleted)
{
    const FolderDeletedAlone tree;
    const std::string image = tree.image.Path().string();

    // Listed with a condition, under their own first letters.
    const CliRun ls = RunCliCapture({"ls", "--recursive", "--into-deleted", "--tsv", image});
    EXPECT_EQ(ls.code, 0) << ls.err;
    for (const char* line : {"/?IR1\tdeleted-file\tMULT2.DAT\t\t1800\t3\t", "/?IR1\tdeleted-dir\tDIR2\t\t0\t8\t",
                             "/?IR1/DIR2\tdeleted-file\tFRAG3.DAT\t\t1300\t9\t"}) {
        const std::size_t at = ls.out.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << ls.out;
        EXPECT_NE(ls.out.substr(at, ls.out.find('\n', at) - at).find("\tRecoverable\t"), std::string::npos);
    }
    EXPECT_EQ(ls.out.find("\tfile\tMULT2.DAT"), std::string::npos) << ls.out;

    // A path through the deleted folder, and recover and cat of each file.
    const CliRun inner = RunCliCapture({"ls", "--tsv", image, "/?IR1/DIR2"});
    EXPECT_EQ(inner.code, 0) << inner.err;
    EXPECT_NE(inner.out.find("/?IR1/DIR2\tdeleted-file\tFRAG3.DAT\t"), std::string::npos) << inner.out;
    for (const auto& [path, bytes] : {std::pair{"/?IR1/MULT2.DAT", tree.mult2}, {"/?IR1/DIR2/FRAG3.DAT", tree.frag3}}) {
        SCOPED_TRACE(path);
        const CliRun recovered = RunCliCapture({"recover", "-o", "-", image, path});
        EXPECT_EQ(recovered.code, 0) << recovered.err;
        EXPECT_TRUE(recovered.out == bytes);
        const CliRun cat = RunCliCapture({"cat", image, path});
        EXPECT_EQ(cat.code, 0) << cat.err;
        EXPECT_TRUE(cat.out == bytes);
    }

    TempDir out;
    const CliRun all =
        RunCliCapture({"recover", "--all", "--recursive", "--into-deleted", "-o", out.Path().string(), image});
    EXPECT_EQ(all.code, 0) << all.err;
    EXPECT_TRUE(ReadWholeFile(out.Path() / "_IR1" / "MULT2.DAT") == tree.mult2) << all.out;
    EXPECT_TRUE(ReadWholeFile(out.Path() / "_IR1" / "DIR2" / "FRAG3.DAT") == tree.frag3) << all.out;
}

TEST(CliDeletedFolder, AnEntryInsideWhoseFirstClusterALaterFileTookIsLost)
{
    FolderDeletedAlone tree;
    tree.image.Copy("/KEEP/NEW.TXT", "new"); // the lowest free cluster: MULT2.DAT's first
    const std::string image = tree.image.Path().string();

    const CliRun ls = RunCliCapture({"ls", "--tsv", image, "/?IR1"});
    EXPECT_EQ(ls.code, 0) << ls.err;
    const std::size_t at = ls.out.find("/?IR1\tdeleted-file\tMULT2.DAT\t\t1800\t3\t");
    ASSERT_NE(at, std::string::npos) << ls.out;
    EXPECT_NE(ls.out.substr(at, ls.out.find('\n', at) - at).find("\tLost\t"), std::string::npos) << ls.out;

    EXPECT_NE(RunCliCapture({"recover", "-o", "-", image, "/?IR1/MULT2.DAT"}).code, 0);
    const CliRun frag = RunCliCapture({"recover", "-o", "-", image, "/?IR1/DIR2/FRAG3.DAT"});
    EXPECT_EQ(frag.code, 0) << frag.err;
    EXPECT_TRUE(frag.out == tree.frag3);
}
