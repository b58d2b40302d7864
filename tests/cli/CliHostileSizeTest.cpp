// kestrine-cli on entries whose size field claims more than the volume
// holds: a deleted FAT32 file of 3,000,000,000 bytes on a 39 MiB volume, a
// deleted exFAT FAT-chain file of 2^44 bytes and an exFAT file of 2^63 - 1
// bytes, deleted and live. Every command ends at once with the refusal, in
// bounded memory and without writing zeros past what the volume holds:
// each runs as its own process under limits of memory and of file size far
// below what the claims would take.
#include "tests/support/ExfatBytes.h"
#include "tests/support/ExfatImage.h"
#include "tests/support/FatImage.h"
#include "tests/support/HighWord.h"
#include "tests/support/Mounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

struct LimitedRun {
    int code; // the exit code, or 128 + the signal that ended it
    std::string out, err;
};

// Runs kestrine-cli with `args` in `dir`, its address space held to 1 GiB
// and each file it writes (standard output included, which goes to a file)
// to 64 MiB.
LimitedRun runLimited(const std::vector<std::string>& args, const fs::path& dir)
{
    // AddressSanitizer reserves terabytes of shadow memory at start, which
    // no address-space limit lets it have. Under it, each allocation is held
    // to the same 1 GiB instead, and one larger fails as it would here.
    std::string sanitizerOptions;
    if (kUnderAddressSanitizer) {
        const char* options = std::getenv("ASAN_OPTIONS");
        if (options != nullptr && *options != '\0')
            sanitizerOptions = std::string(options) + ":";
        sanitizerOptions += "max_allocation_size_mb=1024:allocator_may_return_null=1";
    }
    const fs::path out = dir / "stdout", err = dir / "stderr";
    std::vector<std::string> argv{KESTRINE_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
        const rlimit file{rlim_t{64} << 20, rlim_t{64} << 20};
        if (kUnderAddressSanitizer)
            ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
        else
            ::setrlimit(RLIMIT_AS, &memory);
        ::setrlimit(RLIMIT_FSIZE, &file);
        std::signal(SIGXFSZ, SIG_DFL);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, ReadWholeFile(out), ReadWholeFile(err)};
}

struct HostileEntry {
    std::string image;
    std::string path;   // as the commands name it
    std::string folder; // the directory recover --all is given
    std::uint64_t size;
    bool deleted;
};

// Every command that would write the file refuses it with the reason, exit
// code 4, writing nothing; `ls --verify` gives the reason as the verdict.
void expectRefusedEverywhere(const HostileEntry& entry)
{
    SCOPED_TRACE(entry.path);
    const std::string reason = "its size is larger than the volume (" + std::to_string(entry.size) + " bytes; ";
    TempDir dir;
    const fs::path into = dir.Path() / "into";
    fs::create_directory(into);
    std::vector<std::vector<std::string>> commands = {{"cat", entry.image, entry.path}};
    if (entry.deleted) {
        commands.push_back({"recover", "-o", into.string(), entry.image, entry.path});
        commands.push_back({"recover", "-o", "-", entry.image, entry.path});
    }
    for (const std::vector<std::string>& command : commands) {
        const LimitedRun r = runLimited(command, dir.Path());
        EXPECT_EQ(r.code, 4) << command[0] << " " << command[1] << ": " << r.err;
        EXPECT_EQ(r.err.rfind("kestrine-cli: " + entry.path + ": not written: " + reason + "its clusters hold ", 0), 0u)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << command[0] << " " << command[1];
    }
    EXPECT_TRUE(fs::is_empty(into));
    if (!entry.deleted)
        return;

    const fs::path all = dir.Path() / "all";
    const LimitedRun r = runLimited({"recover", "--all", "-o", all.string(), entry.image, entry.folder}, dir.Path());
    EXPECT_EQ(r.code, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("failed: not written: " + reason), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(all / fs::path(entry.path).filename())) << r.out;

    const LimitedRun listed = runLimited({"ls", "--verify", "--tsv", entry.image, entry.folder}, dir.Path());
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("\t" + reason), std::string::npos) << listed.out;
}

} // namespace

TEST(CliHostileSize, ADeletedFat32FileOfThreeBillionBytesIsRefusedAtOnce)
{
    FatImage image({32, 40000, 512, 1});
    image.Copy("/PHOTO.PNG", PatternContent(5000, 3)).Delete("/PHOTO.PNG");
    SetDeletedEntrySize(image, "PHOTO   PNG", 3'000'000'000u);
    expectRefusedEverywhere({image.Path().string(), "/?HOTO.PNG", "/", 3'000'000'000u, true});
}

TEST(CliHostileSize, ExfatSizesOfTwoToTheFortyFourAndTwoToTheSixtyThreeAreRefused)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable());
    TempDir dir;
    const fs::path image = dir.Path() / "card.img";
    MakeExfatImage(image, ExfatImageOptions{8192, 512, 4096, ""});
    FillExfat(image, 512, [](const fs::path& root) {
        fs::create_directory(root / "chain");
        fs::create_directory(root / "run");
        WriteFile(root / "chain" / "huge.bin", std::string(3 * 4096, 'c'));
        WriteFile(root / "run" / "endless.bin", std::string(4096, 'r'));
        WriteFile(root / "live.bin", std::string(4096, 'l'));
        fs::remove(root / "chain" / "huge.bin");
        fs::remove(root / "run" / "endless.bin");
    });
    constexpr std::uint64_t kLargest = (std::uint64_t{1} << 63) - 1;
    {
        ExfatBytes raw(image);
        const ExfatBytes::EntrySet huge = raw.Find("/chain/huge.bin");
        raw.LayChain("/chain/huge.bin", {huge.firstCluster, huge.firstCluster + 1, huge.firstCluster + 2});
        raw.SetDataLength("/chain/huge.bin", std::uint64_t{1} << 44);
        ASSERT_EQ(raw.Find("/run/endless.bin").flags & 0x02, 0x02) << "no FAT chain";
        raw.SetDataLength("/run/endless.bin", kLargest);
        raw.SetDataLength("/live.bin", kLargest);
    }
    expectRefusedEverywhere({image.string(), "/chain/huge.bin", "/chain", std::uint64_t{1} << 44, true});
    expectRefusedEverywhere({image.string(), "/run/endless.bin", "/run", kLargest, true});
    expectRefusedEverywhere({image.string(), "/live.bin", "/", kLargest, false});
}
