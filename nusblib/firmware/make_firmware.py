#!/usr/bin/env python3
"""Writes the adapter firmware images that NUSBLib carries, and firmware.rc.

The images here are placeholders in the adapter's load-record format: each
is an array of 68-byte records (16-bit little-endian load address, length
0..64, 64 data bytes with unused ones 0xFF, one padding byte 0), ended by an
all-zero record, with the record count of the real image. The first record
names the firmware and the hardware generation, which is what the adapter
stand-in of the tests reads; the rest is filler. Real adapters need the
maker's images: put them in place of these files, same names, and rebuild.

Run from anywhere: python3 nusblib/firmware/make_firmware.py
"""
import os
import struct

RECORD_BYTES = 68
DATA_BYTES = 64
UNUSED_BYTE = 0xFF
RESOURCES_PER_GENERATION = 0x100  # resource id = generation * 256 + firmware

# firmware number: (name, records of the generation-1 image, of the generation-2 image)
FIRMWARES = {
    0: ("loader", 39, 39),
    1: ("N-Bus", 133, 128),
    2: ("K-Line", 117, 113),
    3: ("neutral UART", 78, 81),
    4: ("K-Line variant", 117, 113),
    5: ("firmware 5", 117, 121),
    6: ("K-Line block mode", 117, 113),
    99: ("firmware 99", 135, 137),
}


def record(address, data):
    assert len(data) <= DATA_BYTES
    body = bytes(data) + bytes([UNUSED_BYTE]) * (DATA_BYTES - len(data))
    return struct.pack("<HB", address, len(data)) + body + b"\x00"


def filler(firmware, generation, index):
    # A fixed pseudo-random sequence per record, so the files never change
    # from one run of this script to the next.
    state = (firmware * 7919 + generation * 104729 + index * 1299709) & 0xFFFFFFFF
    out = []
    for _ in range(DATA_BYTES):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((state >> 16) & 0xFF)
    return out


def image(firmware, generation, records):
    name = FIRMWARES[firmware][0]
    tag = ("NUSB firmware %d generation %d: %s" % (firmware, generation, name)).encode("ascii")
    parts = [record(0, tag)]
    for index in range(1, records - 1):
        parts.append(record(index * DATA_BYTES, filler(firmware, generation, index)))
    parts.append(bytes(RECORD_BYTES))
    blob = b"".join(parts)
    assert len(blob) == records * RECORD_BYTES
    return blob


def file_name(firmware, generation):
    return "fw%02d_gen%d.bin" % (firmware, generation)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rc_lines = [
        "// Written by make_firmware.py: the adapter firmware images, resource id",
        "// = hardware generation * 256 + firmware number.",
        "",
    ]
    for firmware, (_, records1, records2) in sorted(FIRMWARES.items()):
        for generation, records in ((1, records1), (2, records2)):
            name = file_name(firmware, generation)
            with open(os.path.join(here, name), "wb") as f:
                f.write(image(firmware, generation, records))
            rc_lines.append('%d RCDATA "%s"' % (generation * RESOURCES_PER_GENERATION + firmware, name))
    with open(os.path.join(here, "firmware.rc"), "w", newline="\n") as f:
        f.write("\n".join(rc_lines) + "\n")


if __name__ == "__main__":
    main()
