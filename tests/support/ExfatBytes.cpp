/*
 * Edits an exFAT image in place through one file descriptor, with geometry taken from the boot
 * sector when the object is made. A path is resolved by walking from the root folder's chain,
 * gathering each folder's clusters and parsing their entries into sets. A set carries the image
 * offsets of its entries, so an edit can go back to the place it was read from. Nothing but the
 * geometry is cached: each lookup reads the image again, while a set fetched before an edit keeps
 * its old values. The set checksum is summed from the bytes in the image, so it has to be
 * rewritten after the other edits.
 */
#include "tests/support/ExfatBytes.h"

#include "format/ExfatLayout.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrine::test {

namespace {

constexpr std::size_t kEntry = 32;

// Low byte first: 0x1234 is stored as 34 12. at() throws std::out_of_range when the field does not
// fit the vector.
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v)
{
    bytes.at(at) = static_cast<std::uint8_t>(v);
    bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v)
{
    put16(bytes, at, static_cast<std::uint16_t>(v));
    put16(bytes, at + 2, static_cast<std::uint16_t>(v >> 16));
}

void put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t v)
{
    put32(bytes, at, static_cast<std::uint32_t>(v));
    put32(bytes, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Takes one to four bytes by the size of the code: 0xF6 falls in the second case and gives 0xC3
// 0xB6. Surrogates are not checked here; utf8 replaces or joins them before it calls.
void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(const std::vector<std::uint16_t>& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        // The bounds test stands before the look at the next unit, so a high surrogate at the very
        // end goes to the else branch.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The low half is then skipped, or it would be read again as a lone
            // surrogate.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    return out;
}

// "/A/B/c.txt" as {"A", "B", "c.txt"}.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        // Empty pieces are dropped, so "/" yields no components, which List takes as the root
        // folder, and "/A//B/" reads as "/A/B".
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

ExfatBytes::ExfatBytes(const fs::path& image) : image_(image)
{
    // Close-on-exec keeps the descriptor out of programs started while the image is open.
    fd_ = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + image.string() + ": " + std::strerror(errno));
    const std::vector<std::uint8_t> boot = read(0, 512);
    // A constructor that throws does not run the destructor, so the checks here close the
    // descriptor before they throw.
    if (std::memcmp(boot.data() + exfat::FileSystemName, exfat::kFileSystemName, 8) != 0) {
        ::close(fd_);
        throw std::runtime_error(image.string() + " is no exFAT volume");
    }
    // Both sizes are stored as powers of two: shifts of 9 and 3 mean 512-byte sectors and 512 << 3
    // = 4096-byte clusters.
    const unsigned sectorShift = le8(boot, exfat::BytesPerSectorShift);
    const unsigned clusterShift = le8(boot, exfat::SectorsPerClusterShift);
    // Sectors of 512 to 4096 bytes pass. The range is settled before either value is used as a
    // shift count.
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > exfat::kMaxClusterShift) {
        ::close(fd_);
        throw std::runtime_error(image.string() + " has sector or cluster sizes out of range");
    }
    sectorSize_ = 1u << sectorShift;
    clusterBytes_ = sectorSize_ << clusterShift;
    // The boot sector counts in sectors. Widening before the multiplication keeps places beyond 4
    // GiB from wrapping at 32 bits.
    fatOffset_ = std::uint64_t{le32(boot, exfat::FatOffset)} * sectorSize_;
    heapOffset_ = std::uint64_t{le32(boot, exfat::ClusterHeapOffset)} * sectorSize_;
    // chain and ClusterOffset test against this count, so it has to be set before the root folder
    // is walked.
    clusterCount_ = le32(boot, exfat::ClusterCount);
    rootCluster_ = le32(boot, exfat::FirstClusterOfRoot);

    // The allocation bitmap is named by an entry of the root folder.
    const std::vector<std::uint32_t> root = chain(rootCluster_);
    for (std::uint32_t cluster : root) {
        const std::vector<std::uint8_t> bytes = read(ClusterOffset(cluster), clusterBytes_);
        // An offset of 0 means not found yet, so the first bitmap entry wins. Only the bitmap's
        // start is kept: Allocated and SetAllocated count bytes straight on from it, which takes
        // the bitmap to be one contiguous run.
        for (std::size_t at = 0; at + kEntry <= bytes.size() && bitmapOffset_ == 0; at += kEntry)
            if (bytes[at] == exfat::kTypeAllocationBitmap)
                bitmapOffset_ = ClusterOffset(le32(bytes, at + exfat::EntryFirstCluster));
        if (bitmapOffset_ != 0)
            break;
    }
    if (bitmapOffset_ == 0) {
        ::close(fd_);
        throw std::runtime_error(image.string() + " has no allocation bitmap entry in its root folder");
    }
}

ExfatBytes::~ExfatBytes()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::uint64_t ExfatBytes::ClusterOffset(std::uint32_t cluster) const
{
    // Cluster numbers start at 2, so cluster 5 lies three clusters into the heap and the highest
    // valid number is clusterCount_ + 1. Testing for less than 2 first keeps the unsigned
    // subtraction from wrapping. Several callers use this method for its throw alone.
    if (cluster < 2 || cluster - 2 >= clusterCount_)
        throw std::out_of_range("cluster " + std::to_string(cluster) + " is outside the cluster heap");
    return heapOffset_ + std::uint64_t{cluster - 2} * clusterBytes_;
}

std::vector<std::uint8_t> ExfatBytes::read(std::uint64_t offset, std::size_t length) const
{
    std::vector<std::uint8_t> bytes(length);
    // pread takes its own offset, so no file position is shared between calls. A short read, as at
    // the end of the image, throws just as an error does, so callers get the full length or
    // nothing.
    const ssize_t got = ::pread(fd_, bytes.data(), length, static_cast<off_t>(offset));
    if (got != static_cast<ssize_t>(length))
        throw std::runtime_error("cannot read " + std::to_string(length) + " bytes at " + std::to_string(offset) +
                                 " of " + image_.string());
    return bytes;
}

void ExfatBytes::write(std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    // A partial write throws too, but the bytes already stored stay changed.
    const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write at " + std::to_string(offset) + " of " + image_.string());
}

// The FAT is indexed by the cluster number itself, without the heap's minus 2: the entry of
// cluster 5 is at byte 20. The range is not checked here; chain tests a number before it asks for
// its link.
std::uint32_t ExfatBytes::Fat(std::uint32_t cluster) const { return le32(read(fatOffset_ + 4ull * cluster, 4), 0); }

// Stores the value as given, checking neither it nor the cluster, so a test can write any link.
// LayChain checks its clusters before it calls this.
void ExfatBytes::SetFat(std::uint32_t cluster, std::uint32_t value)
{
    std::vector<std::uint8_t> bytes(4);
    put32(bytes, 0, value);
    write(fatOffset_ + 4ull * cluster, bytes);
}

bool ExfatBytes::Allocated(std::uint32_t cluster) const
{
    ClusterOffset(cluster); // checks the range
    // One bit for each cluster, from cluster 2 at the lowest bit of byte 0: cluster 12 is bit 10,
    // found in byte 1 at position 2.
    return (read(bitmapOffset_ + (cluster - 2) / 8, 1)[0] >> ((cluster - 2) % 8) & 1) != 0;
}

void ExfatBytes::SetAllocated(std::uint32_t cluster, bool allocated)
{
    ClusterOffset(cluster);
    // The whole byte is read and written back so that the other seven clusters in it keep their
    // state.
    std::vector<std::uint8_t> byte = read(bitmapOffset_ + (cluster - 2) / 8, 1);
    const auto bit = static_cast<std::uint8_t>(1u << ((cluster - 2) % 8));
    byte[0] = static_cast<std::uint8_t>(allocated ? byte[0] | bit : byte[0] & ~bit);
    write(bitmapOffset_ + (cluster - 2) / 8, byte);
}

void ExfatBytes::SetAllocated(std::uint32_t first, std::uint32_t count, bool allocated)
{
    // With a count of 0 the last cluster would be first - 1, and the byte range below would be
    // worked out from a run that does not exist.
    if (count == 0)
        return;
    ClusterOffset(first);
    ClusterOffset(first + count - 1);
    // Only the bytes that cover the run are read and written back: first 5 and count 10 are bits 3
    // to 12, so bytes 0 and 1. Bits of those bytes outside the run keep their value, and the index
    // into the buffer is relative to `from`.
    const std::uint32_t from = (first - 2) / 8, to = (first - 2 + count - 1) / 8;
    std::vector<std::uint8_t> bytes = read(bitmapOffset_ + from, to - from + 1);
    for (std::uint32_t c = first - 2; c < first - 2 + count; ++c) {
        const auto bit = static_cast<std::uint8_t>(1u << (c % 8));
        std::uint8_t& byte = bytes[c / 8 - from];
        byte = static_cast<std::uint8_t>(allocated ? byte | bit : byte & ~bit);
    }
    write(bitmapOffset_ + from, bytes);
}

// The chain from `first` while the FAT links valid clusters, no longer
// than the heap (so that a loop ends).
std::vector<std::uint32_t> ExfatBytes::chain(std::uint32_t first) const
{
    std::vector<std::uint32_t> clusters;
    // Whatever is no heap cluster ends the chain: 0 of a free entry, or the end mark, which is far
    // above the count. The tests run before Fat is asked, so its reads stay within the entries of
    // real clusters. A broken or looping chain raises no error; the caller gets what was gathered,
    // which is nothing when `first` is 0.
    for (std::uint32_t c = first; c >= 2 && c - 2 < clusterCount_ && clusters.size() < clusterCount_; c = Fat(c))
        clusters.push_back(c);
    return clusters;
}

std::vector<std::uint32_t> ExfatBytes::folderClusters(const EntrySet& folder) const
{
    // Without the flag the FAT is the authority. With it the FAT says nothing of the run, so the
    // clusters are counted from the data length, rounded up: 5000 bytes in 4096-byte clusters make
    // 2. Clusters uses this for files as well.
    if ((folder.flags & exfat::kNoFatChain) == 0)
        return chain(folder.firstCluster);
    std::vector<std::uint32_t> clusters;
    const std::uint64_t count = (folder.dataLength + clusterBytes_ - 1) / clusterBytes_;
    // The sum is 64 bits wide, so a first cluster of 0 or 1 wraps to a huge number and gives an
    // empty list. A run that would pass the end of the heap is cut there.
    for (std::uint64_t i = 0; i < count && folder.firstCluster + i - 2 < clusterCount_; ++i)
        clusters.push_back(static_cast<std::uint32_t>(folder.firstCluster + i));
    return clusters;
}

std::vector<ExfatBytes::EntrySet> ExfatBytes::listClusters(const std::vector<std::uint32_t>& clusters) const
{
    // The clusters are joined into one buffer so that a set crossing from one into the next is
    // parsed in one piece. The offsets are kept entry by entry, since neighbours in the buffer may
    // lie far apart in the image.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> offsets; // of each entry in the image
    for (std::uint32_t cluster : clusters) {
        const std::vector<std::uint8_t> one = read(ClusterOffset(cluster), clusterBytes_);
        bytes.insert(bytes.end(), one.begin(), one.end());
        for (std::uint32_t at = 0; at < clusterBytes_; at += kEntry)
            offsets.push_back(ClusterOffset(cluster) + at);
    }
    std::vector<EntrySet> sets;
    for (std::size_t i = 0; i < offsets.size();) {
        const std::size_t at = i * kEntry;
        const std::uint8_t type = bytes[at];
        if (type == exfat::kTypeEndOfDirectory)
            break;
        const std::size_t count = bytes[at + exfat::SecondaryCount];
        // The in-use bit is masked out on both sides, so 0x85 and 0x05 both count as a File entry
        // and deleted sets are listed too. The test that the set fits in the folder comes before
        // the look at its second entry, which might otherwise lie past the buffer.
        if ((type & ~exfat::kTypeInUse) != (exfat::kTypeFile & ~exfat::kTypeInUse) ||
            count < exfat::kMinSecondaryCount || i + count >= offsets.size() ||
            (bytes[at + kEntry] & ~exfat::kTypeInUse) != (exfat::kTypeStreamExtension & ~exfat::kTypeInUse)) {
            // Moves on by a single entry, so a set that starts right behind an entry of another
            // kind is still found.
            ++i;
            continue;
        }
        EntrySet set;
        // The count leaves out the File entry itself, hence count + 1 offsets. entries[1] is the
        // stream extension, which the editing methods rely on.
        set.entries.assign(offsets.begin() + static_cast<std::ptrdiff_t>(i),
                           offsets.begin() + static_cast<std::ptrdiff_t>(i + count + 1));
        set.deleted = (type & exfat::kTypeInUse) == 0;
        set.attributes = le16(bytes, at + exfat::FileAttributes);
        const std::size_t stream = at + kEntry;
        set.flags = bytes[stream + exfat::SecondaryFlags];
        set.firstCluster = le32(bytes, stream + exfat::EntryFirstCluster);
        set.dataLength = le64(bytes, stream + exfat::EntryDataLength);
        set.validDataLength = le64(bytes, stream + exfat::ValidDataLength);
        std::vector<std::uint16_t> units;
        const std::size_t length = bytes[stream + exfat::NameLength];
        // Names start at the third entry of the set. Stopping at the stored length leaves out the
        // padding: with the format's 15 units to an entry, a name of 20 takes 15 from the first
        // and 5 from the second. If the entries hold fewer units than the length claims, the name
        // is just shorter.
        for (std::size_t k = 2; k <= count && units.size() < length; ++k)
            for (std::size_t u = 0; u < exfat::kNameUnitsPerEntry && units.size() < length; ++u)
                units.push_back(le16(bytes, (i + k) * kEntry + exfat::FileNameText + 2 * u));
        set.name = utf8(units);
        sets.push_back(std::move(set));
        // Steps over the secondary entries as well, so none of them is tried as the start of a
        // set.
        i += count + 1;
    }
    return sets;
}

std::vector<ExfatBytes::EntrySet> ExfatBytes::List(const std::string& folder) const
{
    // The root folder has no entry set and so no flags to ask; it is read through the FAT.
    std::vector<std::uint32_t> clusters = chain(rootCluster_);
    std::string walked;
    for (const std::string& name : components(folder)) {
        walked += "/" + name;
        const EntrySet* found = nullptr;
        const std::vector<EntrySet> sets = listClusters(clusters);
        // The first folder of that name wins, live or deleted; a file of the same name before it
        // is passed over. `found` points into `sets`, so the clusters are taken from it before
        // this round ends.
        for (const EntrySet& set : sets)
            if (set.name == name && (set.attributes & kAttrDirectory) != 0) {
                found = &set;
                break;
            }
        if (found == nullptr)
            throw std::runtime_error("no folder " + walked + " in " + image_.string());
        clusters = folderClusters(*found);
    }
    return listClusters(clusters);
}

ExfatBytes::EntrySet ExfatBytes::Find(const std::string& path) const
{
    const std::size_t slash = path.find_last_of('/');
    // "/A/b.txt" splits into "/A" and "b.txt". For "/b.txt" the folder part is empty, which has no
    // components and so means the root, as "/" does.
    const std::string folder = slash == std::string::npos ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (EntrySet& set : List(folder))
        if (set.name == name)
            return set;
    throw std::runtime_error("no entry set " + path + " in " + image_.string());
}

std::vector<std::uint32_t> ExfatBytes::Clusters(const std::string& path) const
{
    const EntrySet set = Find(path);
    // The data length does not cut a chain: all that the FAT links is returned. Once the links are
    // cleared, a chained file yields its first cluster alone.
    if ((set.flags & exfat::kNoFatChain) == 0)
        return chain(set.firstCluster);
    return folderClusters(set);
}

std::uint16_t ExfatBytes::StoredChecksum(const EntrySet& set) const
{
    // Read from the image at the time of the call, since the set holds no copy of its checksum.
    return le16(read(set.Offset(), kEntry), exfat::SetChecksum);
}

std::uint16_t ExfatBytes::ComputeChecksum(const EntrySet& set) const
{
    std::uint16_t sum = 0;
    for (std::size_t e = 0; e < set.entries.size(); ++e) {
        std::vector<std::uint8_t> entry = read(set.entries[e], kEntry);
        // Set in the copy in memory only; the image keeps its type byte.
        entry[0] |= exfat::kTypeInUse;
        for (std::size_t b = 0; b < kEntry; ++b) {
            // The checksum field cannot take part in its own sum, so its two bytes in the first
            // entry are left out.
            if (e == 0 && (b == exfat::SetChecksum || b == exfat::SetChecksum + 1))
                continue;
            // Rotates the sum right by one bit and adds the byte: from 0x0003, byte 0x85 gives
            // 0x8000 + 0x0001 + 0x85 = 0x8086. The cast drops a carry out of 16 bits.
            sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + entry[b]);
        }
    }
    return sum;
}

void ExfatBytes::RewriteChecksum(const std::string& path)
{
    const EntrySet set = Find(path);
    std::vector<std::uint8_t> bytes(2);
    // Sums what the image holds now, so an edit still in memory would be missed.
    put16(bytes, 0, ComputeChecksum(set));
    write(set.Offset() + exfat::SetChecksum, bytes);
}

void ExfatBytes::MarkInUse(const std::string& path)
{
    for (const std::uint64_t entry : Find(path).entries) {
        // Only the type byte is written back: 0x05 becomes 0x85 and 0x40 becomes 0xC0. When
        // several sets share the name, the first one in the folder is the one marked.
        std::vector<std::uint8_t> type = read(entry + exfat::EntryType, 1);
        type[0] |= exfat::kTypeInUse;
        write(entry + exfat::EntryType, type);
    }
}

void ExfatBytes::BreakSetChecksum(const std::string& path)
{
    const EntrySet set = Find(path);
    std::vector<std::uint8_t> bytes(2);
    // Starts from the right sum and not the stored one, so the result is wrong whatever stood
    // there, and a second call does not undo the first.
    put16(bytes, 0, static_cast<std::uint16_t>(ComputeChecksum(set) ^ 0x5A5A));
    write(set.Offset() + exfat::SetChecksum, bytes);
}

void ExfatBytes::BreakNameHash(const std::string& path)
{
    const EntrySet set = Find(path);
    const std::uint64_t at = set.entries[1] + exfat::NameHash;
    // Flips bits of the hash in place, so a second call on the same path brings the old hash back.
    std::vector<std::uint8_t> hash = read(at, 2);
    hash[0] ^= 0x5A;
    hash[1] ^= 0x5A;
    write(at, hash);
    RewriteChecksum(path);
}

void ExfatBytes::LayChain(const std::string& path, const std::vector<std::uint32_t>& clusters)
{
    if (clusters.empty())
        throw std::invalid_argument("LayChain needs at least one cluster");
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        ClusterOffset(clusters[i]); // checks the range
        // Clusters {5, 9, 7} give 5 the link 9, 9 the link 7, and 7 the end mark. The range is
        // checked one cluster at a time, so a bad number throws after the links before it were
        // written. The bitmap and the links of an older chain are left alone.
        SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : exfat::kEndOfChain);
    }
    const EntrySet set = Find(path);
    std::vector<std::uint8_t> stream = read(set.entries[1], kEntry);
    // While this flag stands, Clusters works out a run and never looks at the links just written.
    stream[exfat::SecondaryFlags] = static_cast<std::uint8_t>(stream[exfat::SecondaryFlags] & ~exfat::kNoFatChain);
    put32(stream, exfat::EntryFirstCluster, clusters.front());
    write(set.entries[1], stream);
    RewriteChecksum(path);
}

void ExfatBytes::SetDataLength(const std::string& path, std::uint64_t length)
{
    const EntrySet set = Find(path);
    std::vector<std::uint8_t> stream = read(set.entries[1], kEntry);
    // Both lengths get the same value, so the valid length cannot exceed the data length. No
    // cluster is marked or linked here; the bitmap and the FAT are the caller's to match.
    put64(stream, exfat::EntryDataLength, length);
    put64(stream, exfat::ValidDataLength, length);
    write(set.entries[1], stream);
    RewriteChecksum(path);
}

void ExfatBytes::WriteClusters(const std::vector<std::uint32_t>& clusters, const std::string& bytes)
{
    // Checked before the first write, so a refused call leaves the image as it was.
    if (bytes.size() > std::uint64_t{clusters.size()} * clusterBytes_)
        throw std::invalid_argument("WriteClusters was given more bytes than the clusters hold");
    for (std::size_t i = 0; i * clusterBytes_ < bytes.size(); ++i) {
        // The last piece may be short: 10000 bytes in 4096-byte clusters go out as 4096, 4096 and
        // 1808. The rest of that cluster and any surplus clusters keep their old bytes.
        const std::string piece = bytes.substr(i * clusterBytes_, clusterBytes_);
        write(ClusterOffset(clusters[i]), std::vector<std::uint8_t>(piece.begin(), piece.end()));
    }
}

} // namespace kestrine::test
