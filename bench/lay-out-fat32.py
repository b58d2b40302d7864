#!/usr/bin/env python3
"""Lays out benchmark content on a FAT32 image made by mkfs.fat, byte by
byte, where mtools would take minutes (60,000 names in one folder) or
cannot place clusters as wanted (free clusters alternating with used ones).

  lay-out-fat32.py IMAGE big-directory ENTRIES
      /BIG with ENTRIES files of one cluster each, every third deleted.
  lay-out-fat32.py IMAGE alternating CLUSTERS EXPECTED
      /ALT.BIN, deleted, CLUSTERS clusters long, written in every other
      cluster around the one-cluster live files of /FILL; its content is
      also written to EXPECTED, to check the recovered file against.
"""
import struct
import sys

EOC = 0x0FFFFFFF


class Fat32:
    def __init__(self, path):
        self.f = open(path, "r+b")
        boot = self.f.read(512)
        (self.bps, self.spc, self.reserved, self.nfats) = struct.unpack_from("<HBHB", boot, 11)
        self.fatsize, _, _, self.root = struct.unpack_from("<IHHI", boot, 36)
        self.cluster_bytes = self.bps * self.spc
        self.data = (self.reserved + self.nfats * self.fatsize) * self.bps
        self.fat = {}

    def offset(self, cluster):
        return self.data + (cluster - 2) * self.cluster_bytes

    def write(self, at, data):
        self.f.seek(at)
        self.f.write(data)

    def link(self, cluster, value):
        self.fat[cluster] = value

    def flush(self):
        # Every FAT copy, in runs of consecutive entries.
        for copy in range(self.nfats):
            base = (self.reserved + copy * self.fatsize) * self.bps
            run_start, run = None, bytearray()
            for c in sorted(self.fat):
                if run_start is not None and c != run_start + len(run) // 4:
                    self.write(base + run_start * 4, run)
                    run_start, run = None, bytearray()
                if run_start is None:
                    run_start = c
                run += struct.pack("<I", self.fat[c])
            if run:
                self.write(base + run_start * 4, run)
        self.f.close()


def entry(name11, attr=0x20, cluster=0, size=0, deleted=False):
    e = bytearray(32)
    e[0:11] = name11
    e[11] = attr
    struct.pack_into("<HHHH", e, 20, cluster >> 16, 0x6000, 0x5863, cluster & 0xFFFF)
    struct.pack_into("<I", e, 28, size)
    if deleted:
        e[0] = 0xE5
    return bytes(e)


def root_slot(fs, index):
    # mkfs.fat leaves the root cluster empty but for the label.
    return fs.offset(fs.root) + (1 + index) * 32


def directory(fs, first, slots):
    clusters = (len(slots) * 32 + fs.cluster_bytes - 1) // fs.cluster_bytes
    for i in range(clusters):
        fs.link(first + i, first + i + 1 if i + 1 < clusters else EOC)
    fs.write(fs.offset(first), b"".join(slots))
    return clusters


def big_directory(fs, entries):
    first = fs.root + 1
    clusters = (( entries + 2) * 32 + fs.cluster_bytes - 1) // fs.cluster_bytes
    files = first + clusters
    slots = [entry(b".          ", 0x10, first), entry(b"..         ", 0x10, 0)]
    for i in range(entries):
        deleted = i % 3 == 0
        if not deleted:
            fs.link(files + i, EOC)
        slots.append(entry(b"F%07dTXT" % i, 0x20, files + i, 100, deleted))
    directory(fs, first, slots)
    fs.write(root_slot(fs, 0), entry(b"BIG        ", 0x10, first))


def alternating(fs, clusters, expected):
    fill = fs.root + 1
    slots = [entry(b".          ", 0x10, fill), entry(b"..         ", 0x10, 0)]
    start = fill + (((clusters + 2) * 32 + fs.cluster_bytes - 1) // fs.cluster_bytes)
    content = bytearray()
    for k in range(clusters):
        piece = b"ALT cluster %08d " % k
        data = (piece * (fs.cluster_bytes // len(piece) + 1))[:fs.cluster_bytes]
        content += data
        fs.write(fs.offset(start + 2 * k), data)                     # free, the deleted file's
        fs.link(start + 2 * k + 1, EOC)                               # used, a live file's
        fs.write(fs.offset(start + 2 * k + 1), b"L" * fs.cluster_bytes)
        slots.append(entry(b"L%07dTXT" % k, 0x20, start + 2 * k + 1, fs.cluster_bytes))
    directory(fs, fill, slots)
    fs.write(root_slot(fs, 0), entry(b"FILL       ", 0x10, fill))
    fs.write(root_slot(fs, 1), entry(b"ALT     BIN", 0x20, start, len(content), deleted=True))
    with open(expected, "wb") as out:
        out.write(content)


def main():
    fs = Fat32(sys.argv[1])
    if fs.fatsize == 0 or struct.unpack_from("<H", open(sys.argv[1], "rb").read(512), 22)[0] != 0:
        sys.exit("lay-out-fat32.py: not a FAT32 image")
    if sys.argv[2] == "big-directory":
        big_directory(fs, int(sys.argv[3]))
    elif sys.argv[2] == "alternating":
        alternating(fs, int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(__doc__)
    fs.flush()


if __name__ == "__main__":
    main()
