/*
 * Makes picture files with outside tools and lays file content out in two pieces on a FAT image.
 * The picture makers have a tool write into a temporary folder and return the bytes read back,
 * ready to be handed to the image writer.
 */
#include "tests/support/Fragmented.h"

namespace kestrine::test {

std::string PngFile(unsigned width, unsigned height, unsigned seed, unsigned idatBytes)
{
    // Random pixels hardly compress, so the size follows the dimensions: 64 x 64 gives 64 * (1 +
    // 192) = 12352 raw bytes, about 18 IDAT chunks of 700. A step of 0 makes range() raise.
    static constexpr const char* kWriter = R"(
import random, struct, sys, zlib
w, h, seed, step, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
r = random.Random(seed)
raw = b''.join(b'\0' + bytes(r.getrandbits(8) for _ in range(w * 3)) for _ in range(h))
data = zlib.compress(raw, 6)
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
for at in range(0, len(data), step):
    png += chunk(b'IDAT', data[at:at + step])
png += chunk(b'IEND', b'')
open(out, 'wb').write(png)
)";
    const TempDir dir;
    const std::filesystem::path out = dir.Path() / "image.png";
    RunTool({"python3", "-c", kWriter, std::to_string(width), std::to_string(height), std::to_string(seed),
             std::to_string(idatBytes), out.string()});
    return ReadWholeFile(out);
}

std::string JpegFile(unsigned width, unsigned height, unsigned seed)
{
    const TempDir dir;
    const std::filesystem::path out = dir.Path() / "picture.jpg";
    RunTool({"convert", "-seed", std::to_string(seed), "-size", std::to_string(width) + "x" + std::to_string(height),
             "plasma:fractal", "-quality", "90", out.string()});
    return ReadWholeFile(out);
}

void WriteAround(FatImage& image, const std::string& aPath, const std::string& a, std::size_t firstPiece,
                 const std::string& bPath, const std::string& b)
{
    // With 512-byte clusters, 1800 bytes of `a`, a first piece of 512 and 1300 bytes of `b`, `a`
    // takes cluster 2, `b` 3-5, and the rest of `a` 6-8.
    image.Copy(aPath, a.substr(0, firstPiece)).Copy(bPath, b).Copy(aPath, a);
}

} // namespace kestrine::test
