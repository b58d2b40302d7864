// kestrine-cli ls on the demo volume: the rows as the window lists them,
// paths, TSV, and failures part way.
#include "cli/ListingFields.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/DemoFixture.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestrine;
using namespace kestrine::test;

using CliLs = DemoVolumeTest;

TEST_F(CliLs, RootAsAnAlignedTable)
{
    const CliRun r = RunCliCapture({"ls", demo_});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Short Name    Name                   Size  Cluster  Modified          Condition\n"
                     "DOCS                                             8  04.03.2024 12:45\n"
                     "OLDSTU~1      Old stuff                         24  08.03.2024 18:00  Recoverable\n"
                     "PHOTOS        Photos                             4  03.03.2024 11:30\n"
                     "?AP.TMP                               1KB       14  06.03.2024 08:00  Recoverable\n"
                     "?EMO.TXT                              1KB       13  05.03.2024 14:05  Recoverable\n"
                     "DEMO                                  0KB        0  14.03.2015 09:26\n"
                     "DRAFT.TXT     Draft.txt               1KB       26  07.03.2024 16:20  Lost\n"
                     "HOLIDA~1.TXT  Holiday plan.txt        1KB        3  02.03.2024 10:15\n"
                     "KEEP.TXT                              1KB       15  06.03.2024 08:01\n"
                     "QUARTE~1.TXT  Quarterly report.txt    1KB       12  05.03.2024 14:00  Recoverable\n"
                     "README.TXT                            1KB        2  01.03.2024 09:00\n"
                     "THEFIN~1.TXT  The final version.txt   1KB       26  07.03.2024 16:30\n"
                     "TODO~1.TXT    To do.txt               1KB       27  07.03.2024 16:25\n"
                     "TRAVEL~1.TXT  Travel diary.txt        9KB       14  06.03.2024 08:02  Recoverable\n"
                     "14 object(s)\n");
}

// The walk lists a directory in full before going into its subdirectories, and names them by their
// short names in the dir column. The deleted OLDSTU~1 gets a row but is not entered, and the ".."
// entries that the table shows are left out here.
TEST_F(CliLs, WholeVolumeAsTsv)
{
    const CliRun r = RunCliCapture({"ls", "--recursive", "--tsv", demo_});
    ASSERT_EQ(r.code, 0) << r.err;
    // The columns added later follow the first eight, which stay as they
    // were; the address comes last.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
              "dir\tkind\tshort\tlong\tsize\tcluster\tmodified\tcondition\tcreated\tmtime\taccessed\tlong_state\t"
              "cluster_inferred\taddress\n"
              "/\tdir\tDOCS\t\t0\t8\t04.03.2024 12:45\t\t2024-03-04T12:45:00.00\t2024-03-04T12:45:00\t2024-03-04\t\t\t"
              "0:7\n");
    // A row with a long name fills long_state, which stays empty for DOCS above. Only the created
    // time carries hundredths, and accessed is a date alone.
    EXPECT_NE(r.out.find("\tQuarterly report.txt\t52\t12\t05.03.2024 14:00\tRecoverable\t2024-03-05T14:00:00.00\t"
                         "2024-03-05T14:00:00\t2024-03-05\tcomplete\t\t0:10\n"),
              std::string::npos)
        << r.out;
    // Comparing just the first eight columns keeps this list valid when columns are added after
    // them. Sizes are exact bytes here, such as 8640 where the table prints 9KB.
    EXPECT_EQ(FirstTsvFields(r.out),
              "dir\tkind\tshort\tlong\tsize\tcluster\tmodified\tcondition\n"
              "/\tdir\tDOCS\t\t0\t8\t04.03.2024 12:45\t\n"
              "/\tdeleted-dir\tOLDSTU~1\tOld stuff\t0\t24\t08.03.2024 18:00\tRecoverable\n"
              "/\tdir\tPHOTOS\tPhotos\t0\t4\t03.03.2024 11:30\t\n"
              "/\tdeleted-file\t?AP.TMP\t\t37\t14\t06.03.2024 08:00\tRecoverable\n"
              "/\tdeleted-file\t?EMO.TXT\t\t53\t13\t05.03.2024 14:05\tRecoverable\n"
              "/\tfile\tDEMO\t\t0\t0\t14.03.2015 09:26\t\n"
              "/\tdeleted-file\tDRAFT.TXT\tDraft.txt\t49\t26\t07.03.2024 16:20\tLost\n"
              "/\tfile\tHOLIDA~1.TXT\tHoliday plan.txt\t48\t3\t02.03.2024 10:15\t\n"
              "/\tfile\tKEEP.TXT\t\t57\t15\t06.03.2024 08:01\t\n"
              "/\tdeleted-file\tQUARTE~1.TXT\tQuarterly report.txt\t52\t12\t05.03.2024 14:00\tRecoverable\n"
              "/\tfile\tREADME.TXT\t\t108\t2\t01.03.2024 09:00\t\n"
              "/\tfile\tTHEFIN~1.TXT\tThe final version.txt\t54\t26\t07.03.2024 16:30\t\n"
              "/\tfile\tTODO~1.TXT\tTo do.txt\t26\t27\t07.03.2024 16:25\t\n"
              "/\tdeleted-file\tTRAVEL~1.TXT\tTravel diary.txt\t8640\t14\t06.03.2024 08:02\tRecoverable\n"
              "/DOCS\tdir\tOLD\t\t0\t9\t04.03.2024 12:45\t\n"
              "/DOCS\tdeleted-file\t?ETTER.TXT\t\t13\t11\t04.03.2024 12:45\tRecoverable\n"
              "/DOCS/OLD\tfile\tNOTES.TXT\t\t11\t10\t04.03.2024 12:45\t\n"
              "/PHOTOS\tdir\t2023SU~1\t2023 Summer\t0\t6\t03.03.2024 11:30\t\n"
              "/PHOTOS\tfile\tINDEX.TXT\t\t12\t5\t03.03.2024 11:30\t\n"
              "/PHOTOS/2023SU~1\tfile\tBEACH.TXT\t\t23\t7\t03.03.2024 11:30\t\n");
}

TEST_F(CliLs, PathsMatchShortOrLongNamesIgnoringAsciiCase)
{
    // Between them these cover a missing leading slash, backslashes as separators, a trailing or
    // doubled separator, and short and long names in another case.
    const std::pair<std::string, std::string> found[] = {{"docs/old", "NOTES.TXT"},
                                                         {"\\DOCS\\OLD\\", "NOTES.TXT"},
                                                         {"//photos//2023 summer", "BEACH.TXT"},
                                                         {"Photos/2023SU~1", "BEACH.TXT"},
                                                         {"Old stuff", "?IST.TXT"}}; // a deleted directory that opens
    for (const auto& [dir, file] : found) {
        const CliRun r = RunCliCapture({"ls", demo_, dir});
        EXPECT_EQ(r.code, 0) << dir << ": " << r.err;
        EXPECT_NE(r.out.find(file), std::string::npos) << dir;
    }

    // Each message begins with the path as it was typed. README.TXT exists but is a file, so it
    // gets the same answer as a name that is not there. "." and ".." are refused even though
    // listings show a ".." row.
    const std::pair<std::string, std::string> refused[] = {
        {"/DOCS/NOPE", "/DOCS/NOPE: no directory \"NOPE\" in /DOCS"},
        {"README.TXT", "README.TXT: no directory \"README.TXT\" in /"},
        {"DOCS/..", "DOCS/..: \"..\" is not allowed in a path"},
        {"./DOCS", "./DOCS: \".\" is not allowed in a path"}};
    for (const auto& [dir, message] : refused) {
        const CliRun r = RunCliCapture({"ls", demo_, dir});
        // Code 4 tells a path that cannot be resolved from a disk that cannot be read, which gives
        // 3.
        EXPECT_EQ(r.code, 4) << dir;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kestrine-cli: " + message + "\n");
    }
}

// The live directory OLD stays, while the live file NOTES.TXT drops out of /DOCS/OLD. The ".." row
// counts as an object, hence 3 and 1, and its cluster is the parent's: 0 for the root, 8 for DOCS.
// Column widths are fitted to each listing, so they are narrower here than in the root's table.
TEST_F(CliLs, DeletedOnlyKeepsDirectoriesAndDeletedEntries)
{
    const CliRun r = RunCliCapture({"ls", "--deleted-only", "--recursive", demo_, "DOCS"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "/DOCS:\n"
                     "Short Name  Name  Size  Cluster  Modified          Condition\n"
                     " ..                           0  04.03.2024 12:45\n"
                     "OLD                           9  04.03.2024 12:45\n"
                     "?ETTER.TXT         1KB       11  04.03.2024 12:45  Recoverable\n"
                     "3 object(s)\n"
                     "\n"
                     "/DOCS/OLD:\n"
                     "Short Name  Name  Size  Cluster  Modified          Condition\n"
                     " ..                           8  04.03.2024 12:45\n"
                     "1 object(s)\n");
}

TEST_F(CliLs, AReadFailurePartWayKeepsWhatWasListed)
{
    // Cut the image at the first sector of the DOCS directory's cluster 8:
    // the root lists, DOCS cannot be read.
    const std::string cut = (folder_->Path() / "cut.img").string();
    // The cut is made on a copy because the other tests read demo_ itself.
    std::filesystem::copy_file(demo_, cut, std::filesystem::copy_options::overwrite_existing);
    // Cluster 2 begins at sector 98 and a cluster has 2 sectors, so cluster 8 begins at 98 + 6 * 2
    // = 110, which is byte 56320. The file now ends exactly there, and the error names the whole
    // cluster, 56320 to 56320 + 1023 = 57343.
    std::filesystem::resize_file(cut, (98 + 6 * 2) * 512);
    const CliRun r = RunCliCapture({"ls", "--recursive", cut});
    EXPECT_EQ(r.code, 3);
    // The heading for /DOCS is already printed when its read fails, so it stays in the output
    // after the complete root listing.
    EXPECT_NE(r.out.find("14 object(s)\n\n/DOCS:\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "kestrine-cli: " + cut +
                  ": /DOCS: Error reading disk at bytes 56320-57343 (the range reaches past the end of the drive)\n");
}

TEST(CliLsEscaping, ControlBytesBackslashesAndSlashes)
{
    using cli::EscapeField;
    // The backslash is doubled as well, so an escape written by EscapeField cannot be confused
    // with a backslash that was in the name.
    EXPECT_EQ(EscapeField("a\\b\tc\nd\re"), "a\\\\b\\tc\\nd\\re");
    // Control bytes without a short form, and 0x7F, become \x and two upper-case hex digits. An
    // escape sequence in a name therefore reaches the terminal as plain text.
    EXPECT_EQ(EscapeField(std::string("\x01\x1B[2J\x7F", 6)), "\\x01\\x1B[2J\\x7F");
    EXPECT_EQ(EscapeField("a/b"), "a/b");
    // A slash is left alone unless the caller asks for it to be escaped, which keeps a slash
    // inside a name distinct from a path separator.
    EXPECT_EQ(EscapeField("a/b", cli::Slash::Escape), "a\\x2Fb");
    // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
    EXPECT_EQ(EscapeField("Caf\xC3\xA9"), "Caf\xC3\xA9");
}
