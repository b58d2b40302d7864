#!/usr/bin/env python3
"""Writes the content checks' sample files into the folder given: ZIP
archives by Python's zipfile, PDF files and MP4 files by a few lines that
follow those formats' layout, and MP3 files by lame from a WAV written
here. Content is pseudo-random from fixed seeds, so every run makes the
same files. The build runs it once; the tests read what it wrote."""
import io
import math
import subprocess
import random
import struct
import sys
import wave
import zipfile
import zlib
from pathlib import Path

out = Path(sys.argv[1])
rng = random.Random(1507)


def noise(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def prose(n):
    words = [b"cluster", b"sector", b"volume", b"deleted", b"entry", b"fragment", b"card", b"image"]
    text = b""
    while len(text) < n:
        text += rng.choice(words) + b" " + str(rng.randrange(10000)).encode() + b"\n"
    return text[:n]


# ZIP: twelve members of 6-10 KB, stored (random bytes, which do not
# compress) and deflated (text) in turn.
def members():
    for i in range(12):
        size = 6000 + rng.randrange(4000)
        if i % 2:
            yield f"data/part{i}.bin", noise(size), zipfile.ZIP_STORED
        else:
            yield f"text/part{i}.txt", prose(size), zipfile.ZIP_DEFLATED


with zipfile.ZipFile(out / "archive.zip", "w") as z:
    for name, data, method in members():
        z.writestr(zipfile.ZipInfo(name, (2024, 5, 1, 12, 0, 0)), data, compress_type=method)

# Written to a stream that cannot seek, zipfile puts each member's sizes
# and CRC in a data descriptor after its data.
class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


sink = Unseekable()
with zipfile.ZipFile(sink, "w", compression=zipfile.ZIP_DEFLATED) as z:
    for i in range(4):
        with z.open(f"streamed{i}.txt", "w") as m:
            m.write(prose(5000))
(out / "streamed.zip").write_bytes(bytes(sink.data))

# ZIP64 records for members that would not need them.
with zipfile.ZipFile(out / "zip64.zip", "w", compression=zipfile.ZIP_DEFLATED) as z:
    for i in range(3):
        with z.open(f"wide{i}.txt", "w", force_zip64=True) as m:
            m.write(prose(4000))

# A member compressed by bzip2, which the check does not inflate.
with zipfile.ZipFile(out / "bzip2.zip", "w") as z:
    z.writestr("text.txt", prose(3000), compress_type=zipfile.ZIP_BZIP2)


# PDF: pages whose content streams are deflated, a classic cross-reference
# table, and an incremental update that adds an object and a second table
# pointing back to the first through /Prev.
def pdf(pages, xref_stream=False, update=False):
    body = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}

    def obj(num, content):
        offsets[num] = len(body)
        body.extend(b"%d 0 obj\n" % num + content + b"\nendobj\n")

    kids = " ".join(f"{3 + 2 * i} 0 R" for i in range(pages))
    obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    obj(2, f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>".encode())
    for i in range(pages):
        page, content = 3 + 2 * i, 4 + 2 * i
        obj(page, f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {content} 0 R >>".encode())
        text = b"".join(b"BT /F1 9 Tf 20 %d Td (%s) Tj ET\n" % (700 - 10 * k, prose(60).replace(b"\n", b" "))
                        for k in range(60))
        data = zlib.compress(text)
        obj(content, b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
    size = 3 + 2 * pages
    if xref_stream:
        # A cross-reference stream: type 1 entries (offset, generation 0)
        # in fields of 1, 4 and 1 bytes, deflated.
        offsets[size] = len(body)
        rows = b"\x00\x00\x00\x00\x00\xff" + b"".join(b"\x01" + struct.pack(">I", offsets[n]) + b"\x00"
                                                      for n in range(1, size + 1))
        data = zlib.compress(rows)
        start = len(body)
        body.extend(b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 1] /Root 1 0 R /Length %d /Filter /FlateDecode >>"
                    b"\nstream\n" % (size, size + 1, len(data)) + data + b"\nendstream\nendobj\n")
        body.extend(b"startxref\n%d\n%%%%EOF\n" % start)
        return bytes(body)
    start = len(body)
    body.extend(b"xref\n0 %d\n0000000000 65535 f \n" % size)
    for n in range(1, size):
        body.extend(b"%010d 00000 n \n" % offsets[n])
    body.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, start))
    if update:
        offsets[size] = len(body)
        body.extend(b"%d 0 obj\n<< /Producer (an update) >>\nendobj\n" % size)
        second = len(body)
        body.extend(b"xref\n%d 1\n%010d 00000 n \ntrailer\n<< /Size %d /Root 1 0 R /Info %d 0 R /Prev %d >>\n"
                    b"startxref\n%d\n%%%%EOF\n" % (size, offsets[size], size + 1, size, start, second))
    return bytes(body)


(out / "document.pdf").write_bytes(pdf(8))
(out / "updated.pdf").write_bytes(pdf(8, update=True))
(out / "xrefstream.pdf").write_bytes(pdf(8, xref_stream=True))


# MP4: ftyp, moov (mvhd and a track whose chunk offset tables point into
# mdat) and mdat, in the order a phone writes them for streaming, moov
# before mdat. `wide` gives mdat a 64-bit size and the track co64.
def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, payload):
    return box(kind, b"\x00\x00\x00\x00" + payload)


def mp4(chunks, wide=False):
    ftyp = box(b"ftyp", b"isom\x00\x00\x02\x00isomiso2mp41")
    frames = [noise(300 + rng.randrange(500)) for _ in range(chunks)]

    def moov(mdat_at):
        header = 16 if wide else 8
        offsets, at = [], mdat_at + header
        for f in frames:
            offsets.append(at)
            at += len(f)
        if wide:
            table = full_box(b"co64", struct.pack(">I", len(offsets)) + b"".join(struct.pack(">Q", o) for o in offsets))
        else:
            table = full_box(b"stco", struct.pack(">I", len(offsets)) + b"".join(struct.pack(">I", o) for o in offsets))
        sizes = full_box(b"stsz", struct.pack(">II", 0, len(frames)) + b"".join(struct.pack(">I", len(f)) for f in frames))
        stbl = box(b"stbl", full_box(b"stsd", struct.pack(">I", 0)) + sizes + table)
        minf = box(b"minf", full_box(b"vmhd", b"\x00" * 8) + stbl)
        mdia = box(b"mdia", full_box(b"mdhd", b"\x00" * 20) + minf)
        trak = box(b"trak", full_box(b"tkhd", b"\x00" * 80) + mdia)
        return box(b"moov", full_box(b"mvhd", b"\x00" * 96) + trak)

    payload = b"".join(frames)
    first = moov(0)
    m = moov(len(ftyp) + len(first))
    assert len(m) == len(first)
    if wide:
        mdat = struct.pack(">I", 1) + b"mdat" + struct.pack(">Q", 16 + len(payload)) + payload
    else:
        mdat = box(b"mdat", payload)
    return ftyp + m + mdat


(out / "movie.mp4").write_bytes(mp4(400))
(out / "wide.mp4").write_bytes(mp4(60, wide=True))

# Two seconds of a tone with noise, for lame.
with wave.open(str(out / "tone.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.05)) + rng.randrange(-2000, 2000))
                           for i in range(88200)))

# Constant bitrate with an ID3v2 tag at the front and an ID3v1 tag at the
# end (lame writes both when given tag fields); and variable bitrate with
# no tags and no Xing header frame.
wav = str(out / "tone.wav")
subprocess.run(["lame", "--quiet", "-b", "128", "--tt", "Tone", "--ta", "Kestrine", "--add-id3v2", wav,
                str(out / "tone.mp3")], check=True)
subprocess.run(["lame", "--quiet", "-V", "4", "-t", wav, str(out / "vbr.mp3")], check=True)
(out / "made").write_text("")
