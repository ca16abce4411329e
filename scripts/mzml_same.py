"""Two indexed mzML files of the same run written on different systems: equal byte for byte but
for the source files' location URIs (each names the run's absolute path on its own system), and
each file's index offsets and checksum right for its own bytes.

    python3 scripts/mzml_same.py NATIVE.mzML OTHER.mzML
"""
import hashlib
import re
import sys

LOCATION = re.compile(rb'location="[^"]*"')
OFFSET = re.compile(rb'<offset idRef="([^"]*)">(\d+)</offset>')


def check_index(path, data):
    """The offsets point at their elements, the checksum is the SHA-1 of what precedes it."""
    problems = []
    for ref, offset in OFFSET.findall(data):
        at = int(offset)
        element = data[at:at + 200]
        if not (element.startswith(b"<spectrum ") or element.startswith(b"<chromatogram ")) or \
                b'id="' + ref + b'"' not in element:
            problems.append(f"{path}: offset {at} of {ref.decode()} is not its element")
    listed = re.search(rb"<indexListOffset>(\d+)</indexListOffset>", data)
    if listed is None or not data[int(listed.group(1)):].startswith(b"<indexList "):
        problems.append(f"{path}: indexListOffset does not point at <indexList>")
    checksum = re.search(rb"<fileChecksum>([0-9a-f]{40})</fileChecksum>", data)
    end = data.find(b"<fileChecksum>") + len(b"<fileChecksum>")
    if checksum is None or hashlib.sha1(data[:end]).hexdigest().encode() != checksum.group(1):
        problems.append(f"{path}: fileChecksum is not the SHA-1 of the document")
    return problems


def body(data):
    """The document before its index, with the location URIs left out."""
    return LOCATION.sub(b'location=""', data[:data.find(b"<indexList ")])


def main(native_path, other_path):
    native = open(native_path, "rb").read()
    other = open(other_path, "rb").read()
    problems = check_index(native_path, native) + check_index(other_path, other)
    if body(native) != body(other):
        problems.append("the documents differ beyond the location URIs")
    if len(OFFSET.findall(native)) != len(OFFSET.findall(other)):
        problems.append("the indexes list different elements")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
