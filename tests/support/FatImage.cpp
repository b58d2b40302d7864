/*
 * Builds FAT images by running external tools, and opens them as mounted volumes. Changes to an
 * image go through RunTool, which spawns a program, waits for it and throws on failure, so a
 * chained call goes on only after the one before it succeeded. A FatImage keeps its image and the
 * content files for Copy in one TempDir, deleted with it. Mounting puts the image path in a
 * one-drive table and hands FAT an opener that creates a SectorService on it.
 */
#include "tests/support/FatImage.h"

#include "platform/dos/SectorService.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace kestrine::test {

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so it needs a writable buffer, which then holds the real
    // name.
    std::string tmpl = (fs::temp_directory_path() / "kestrine-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ReadWholeFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RunTool(const std::vector<std::string>& argv)
{
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    TempDir logs;
    // Output goes to files rather than pipes, so a tool that prints a lot cannot block on a full
    // pipe while waitpid waits for it.
    const std::string outPath = (logs.Path() / "out").string(), errPath = (logs.Path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A tool that asks a question reads end of file here instead of waiting for an answer.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // Searches PATH for a name without a slash, and returns the error number instead of setting
    // errno.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot run " + argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string cmd;
        for (const std::string& a : argv)
            cmd += a + " ";
        throw std::runtime_error(cmd + "failed: " + ReadWholeFile(errPath) + ReadWholeFile(outPath));
    }
    return ReadWholeFile(outPath);
}

namespace {

// mkfs.fat's arguments for `options`, up to the image's path.
std::vector<std::string> mkfsArguments(const FatImageOptions& options, bool create)
{
    // --invariant puts constants in place of random and time-based values such as the volume ID,
    // so the same options give a repeatable format.
    std::vector<std::string> argv = {"mkfs.fat", "--invariant"};
    if (create)
        argv.push_back("-C");
    for (const std::string& argument : {std::string("-F"), std::to_string(options.fatBits), std::string("-S"),
                                        std::to_string(options.sectorSize), std::string("-n"), options.label})
        argv.push_back(argument);
    if (options.sectorsPerCluster != 0) {
        argv.push_back("-s");
        argv.push_back(std::to_string(options.sectorsPerCluster));
    }
    return argv;
}

} // namespace

FatImage& FatImage::QuickFormat()
{
    // Without -C mkfs.fat formats the existing file and takes the size from it, so no size is
    // passed.
    std::vector<std::string> argv = mkfsArguments(options_, false);
    argv.push_back(image_.string());
    RunTool(argv);
    return *this;
}

FatImage::FatImage(const FatImageOptions& options) : image_(dir_.Path() / "volume.img"), options_(options)
{
    std::vector<std::string> argv = mkfsArguments(options, true);
    argv.push_back(image_.string());
    // mkfs.fat counts this in 1024-byte blocks: 1440 makes a file of 1,474,560 bytes.
    argv.push_back(std::to_string(options.sizeKiB));
    RunTool(argv);
}

FatImage& FatImage::Copy(const std::string& dosPath, const std::string& content)
{
    const fs::path local = dir_.Path() / ("content-" + std::to_string(++fileCounter_));
    // The temporary stream closes at the end of this statement, so the content is written out
    // before mcopy reads the file.
    std::ofstream(local, std::ios::binary) << content;
    return CopyFile(dosPath, local);
}

FatImage& FatImage::CopyFile(const std::string& dosPath, const fs::path& local)
{
    // -o overwrites an existing name without asking; "::" stands for the image given with -i.
    RunTool({"mcopy", "-o", "-i", image_.string(), local.string(), "::" + dosPath});
    return *this;
}

FatImage& FatImage::MakeDir(const std::string& dosPath)
{
    RunTool({"mmd", "-i", image_.string(), "::" + dosPath});
    return *this;
}

FatImage& FatImage::Delete(const std::string& dosPath)
{
    RunTool({"mdel", "-i", image_.string(), "::" + dosPath});
    return *this;
}

FatImage& FatImage::DeleteTree(const std::string& dosPath)
{
    RunTool({"mdeltree", "-i", image_.string(), "::" + dosPath});
    return *this;
}

std::vector<std::uint8_t> FatImage::Bytes() const
{
    const std::string s = ReadWholeFile(image_);
    return {s.begin(), s.end()};
}

namespace {

DriveTable tableOf(const fs::path& image, char letter)
{
    Drive d;
    d.Letter = letter;
    d.Backing = image.string();
    return DriveTable({d});
}

} // namespace

DriveTable FatImage::Table(char letter) const { return tableOf(image_, letter); }

DiskServiceOpener FatImage::Opener(char letter) const
{
    DriveTable table = Table(letter);
    // The table is copied into the opener, which therefore does not refer back to this object; the
    // image file itself is still deleted with the FatImage.
    return [table] { return std::make_unique<SectorService>(table); };
}

std::unique_ptr<FAT> FatImage::Mount(char letter) const { return std::make_unique<FAT>(letter, Opener(letter)); }

std::unique_ptr<FAT> MountImageFile(const fs::path& image, char letter)
{
    DriveTable table = tableOf(image, letter);
    return std::make_unique<FAT>(letter, [table] { return std::make_unique<SectorService>(table); });
}

fs::path MakeDemoImage(const fs::path& folder)
{
    const fs::path image = folder / "demo.img";
    RunTool({std::string(KESTRINE_SOURCE_DIR) + "/scripts/make-demo-image", image.string()});
    return image;
}

void PrintTo(const FatImageOptions& options, std::ostream* os)
{
    *os << "FAT" << options.fatBits << ", " << options.sizeKiB << " KiB, " << options.sectorSize << "-byte sectors, "
        << options.sectorsPerCluster << " per cluster";
}

std::string PatternContent(std::size_t length, unsigned seed)
{
    std::string s(length, '\0');
    // The multiplier is odd, so different seeds give different starting states. The same seed
    // repeats the same bytes, which lets a test rebuild the content it expects.
    std::uint32_t x = 2463534242u ^ (seed * 0x9E3779B9u);
    for (std::size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x & 0xFF);
    }
    return s;
}

} // namespace kestrine::test
