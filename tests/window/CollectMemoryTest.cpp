// Undelete of a large file gathers its clusters into a temporary file, not
// into memory: the process's peak resident memory grows by far less than
// the file, and the saved file is still the deleted one byte for byte. A
// test program of its own, so that no earlier test has raised the peak.
#include "tests/window/WindowTestSupport.h"
#include "volume/Messages.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/MessageBox.h"

#include <QTest>

#include <fstream>
#include <sys/resource.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kFileMiB = 64;

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The file's bytes, one MiB at a time: never all of them in memory.
std::string piece(std::size_t index) { return PatternContent(kMiB, static_cast<unsigned>(index) + 7); }

} // namespace

class CollectMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void aLargeFileIsGatheredInBoundedMemory();
};

void CollectMemoryTest::aLargeFileIsGatheredInBoundedMemory()
{
    TempDir local;
    {
        std::ofstream file(local.Path() / "big.bin", std::ios::binary);
        for (std::size_t i = 0; i < kFileMiB; ++i)
            file << piece(i);
    }
    FatImage image({32, 100000, 512, 1, "TEST"});
    image.CopyFile("/BIG.BIN", local.Path() / "big.bin").Delete("/BIG.BIN");
    fs::remove(local.Path() / "big.bin");

    const MessageRecorder messages;
    OpenedWindow w(image);
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "big.bin");
    const long before = peakResidentKiB();
    DoubleClickRow(*w.list, "?IG.BIN");
    const long grown = peakResidentKiB() - before;
    QCOMPARE(messages.Messages().size(), std::size_t{1});
    QCOMPARE(messages.Messages().front().text, QString::fromLatin1(kRecoveredMessage));
    // A buffer the size of the file would be 64 MiB.
    QVERIFY2(grown < 24 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));

    std::ifstream saved(out.Path() / "big.bin", std::ios::binary);
    std::string bytes(kMiB, '\0');
    for (std::size_t i = 0; i < kFileMiB; ++i) {
        saved.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        QVERIFY2(saved.gcount() == static_cast<std::streamsize>(kMiB) && bytes == piece(i),
                 qPrintable(QString::number(i)));
    }
    QVERIFY(saved.peek() == std::ifstream::traits_type::eof());
}

QTEST_MAIN(CollectMemoryTest)
#include "CollectMemoryTest.moc"
