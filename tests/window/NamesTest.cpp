// Names and times in the window, on images written by mtools: 8.3 names in
// their code page and lower-case flags in the list, the code page chosen
// in the View menu and kept for the next window, and a recovered file that
// keeps its entry's name and times.
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"

#include <QAction>
#include <QTest>

#include <sys/stat.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTime = "2024-03-05 14:05:32";

void fillFloppy(FatImage& image)
{
    PutFile(image, "/café.txt", "coffee", kTime); // CAF\x90.TXT, lower-case flags, no long name
    PutFile(image, "/winter.txt", "snow", kTime); // WINTER.TXT, lower-case flags
    PutFile(image, "/SÃO.TXT", "saint", kTime);   // mtools writes code page 850: S\xC7O, ╟ in 437
    image.Delete("/winter.txt");
}

} // namespace

class NamesTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase() { StartFloppy(fillFloppy); }
    void namesInTheirCodePageAndCaseAndTheCodePageIsKept();
    void aRecoveredFileKeepsItsNameAndTimes();

private:
};

void NamesTest::namesInTheirCodePageAndCaseAndTheCodePageIsKept()
{
    {
        const OpenedWindow window(*floppy_);
        QCOMPARE(RowLines(*window.list->Model()),
                 Texts({"2|?INTER.TXT|?inter.txt|1KB|3|05.03.2024 14:05|Recoverable",
                        "0|CAFÉ.TXT|café.txt|1KB|2|05.03.2024 14:05", "0|S╟O.TXT||1KB|4|05.03.2024 14:05",
                        "0|TEST||0KB|0|14.03.2015 09:26"}));
        Control<QAction>(window.form.get(), "mnuCodePage850")->trigger();
        QCOMPARE(window.list->Model()->Row(RowOf(*window.list->Model(), "S\xC7O.TXT")).ShortText,
                 std::string("SÃO.TXT"));
    }
    // The next window reads the names as the last one was set to.
    const OpenedWindow next(*floppy_);
    QVERIFY(Control<QAction>(next.form.get(), "mnuCodePage850")->isChecked());
    QCOMPARE(next.list->Model()->Row(RowOf(*next.list->Model(), "S\xC7O.TXT")).ShortText, std::string("SÃO.TXT"));
    Control<QAction>(next.form.get(), "mnuCodePage437")->trigger();
    QCOMPARE(next.list->Model()->Row(RowOf(*next.list->Model(), "S\xC7O.TXT")).ShortText, std::string("S╟O.TXT"));
    QVERIFY(messages_->Messages().empty());
}

void NamesTest::aRecoveredFileKeepsItsNameAndTimes()
{
    const OpenedWindow window(*floppy_);
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "?inter.txt");
    DoubleClickRow(*window.list, "?INTER.TXT");
    QCOMPARE(answers.Offered(), Texts({"?inter.txt"}));
    // Looked at before the file is read, which may move its access time.
    struct stat st {};
    QCOMPARE(::stat((out.Path() / "?inter.txt").c_str(), &st), 0);
    // The test runs in UTC, as mtools wrote the times; FAT keeps even seconds.
    QCOMPARE(st.st_mtim.tv_sec, std::time_t{1709647532});
    QCOMPARE(st.st_atim.tv_sec, std::time_t{1709596800}); // the access date, at midnight
    QCOMPARE(ReadWholeFile(out.Path() / "?inter.txt"), std::string("snow"));
}

QTEST_MAIN(NamesTest)
#include "NamesTest.moc"
