#!/usr/bin/env python3
"""Writes a firmware file (.tf3) around random bytes, the bytes themselves (FILE.bin), and
prints the image's size and CRC-16/XMODEM (binascii.crc_hqx from 0), as the module checks it.

usage: make_firmware.py FILE SIZE SEED [HWTYPE]
"""
import binascii
import random
import sys


def main():
    path, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    hwtype = sys.argv[4] if len(sys.argv) > 4 else "Kestrel4_S_RUVU"
    data = random.Random(seed).randbytes(size)
    with open(path + ".bin", "wb") as image:
        image.write(data)
    lines = [
        "TF3,%d,1" % size,
        "HWTYPE=%s" % hwtype,
        "VERSION=V8.01.0.9001",
        "DATE=2026-12-01",
        "NOTE=random test image, seed %d" % seed,
        data.hex().upper(),
    ]
    with open(path, "w", newline="\r\n") as firmware:
        firmware.write("\n".join(lines) + "\n")
    print(size, binascii.crc_hqx(data, 0))


if __name__ == "__main__":
    main()
