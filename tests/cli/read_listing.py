#!/usr/bin/env python3
"""Reads a listing kestrine-cli wrote with Python's own readers and prints
what they found, one record per line as JSON, for the tests to compare:

    read_listing.py csv|json|dfxml FILE [IMAGE]

csv: each row as an object keyed by the header (csv.DictReader).
json: each line parsed by json.loads (the file must be UTF-8 throughout).
dfxml: each <fileobject> as an object of its child elements' texts, its
byte runs as a list of attribute objects and its digests by type
(xml.etree.ElementTree); with IMAGE, also "content": the bytes its byte
runs give, read from the image at img_offset as a DFXML consumer reads
them (as Latin-1 text, one character per byte).
"""
import csv
import json
import sys
import xml.etree.ElementTree as ET


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def read_json(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")  # strict: invalid UTF-8 fails the test
    return [json.loads(line) for line in text.split("\n") if line]


def read_dfxml(path, image=None):
    root = ET.parse(path).getroot()
    if root.tag != "dfxml":
        raise SystemExit("root element is " + root.tag)
    records = []
    for obj in root.iter("fileobject"):
        record = {}
        for child in obj:
            if child.tag == "byte_runs":
                record["byte_runs"] = [dict(run.attrib) for run in child.iter("byte_run")]
            elif child.tag == "hashdigest":
                record["hash_" + child.get("type")] = child.text or ""
            else:
                record[child.tag] = child.text or ""
        if image is not None and "byte_runs" in record:
            content = b""
            with open(image, "rb") as f:
                for run in record["byte_runs"]:
                    if int(run["file_offset"]) != len(content):
                        raise SystemExit("byte runs leave a gap in " + record["filename"])
                    f.seek(int(run["img_offset"]))
                    content += f.read(int(run["len"]))
            record["content"] = content.decode("latin-1")
        records.append(record)
    meta = {
        "program": root.findtext("creator/program"),
        "image_filename": root.findtext("source/image_filename"),
        "volume_offset": root.find("volume").get("offset") if root.find("volume") is not None else None,
    }
    return [meta] + records


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "dfxml":
        records = read_dfxml(path, sys.argv[3] if len(sys.argv) > 3 else None)
    else:
        records = {"csv": read_csv, "json": read_json}[kind](path)
    for record in records:
        print(json.dumps(record, ensure_ascii=True, sort_keys=True))


main()
