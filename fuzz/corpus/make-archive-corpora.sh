#!/usr/bin/env bash
# Writes the seed files of the archive fuzz targets with the outside tools (gzip, zip, bsdtar,
# 7z, python3), so that each run starts from archives that other writers really make. The
# files are kept in the repository; run this again only to renew them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

headers=$here/fuzz_ArchiveHeaders
gunzip=$here/fuzz_GzipRestore
directory=$here/fuzz_ZipDirectory
mkdir -p "$headers" "$gunzip" "$directory"

cd "$work"
mkdir -p tree/sub
printf 'alpha alpha alpha\n' > tree/a.txt
printf 'x' > "tree/sub/Grüße – ü.txt"
: > tree/empty

# gzip: a name, no name, two members one after the other.
printf 'some text some text\n' > named.txt
gzip -N -k named.txt
gzip -n -c tree/a.txt > plain.gz
cat plain.gz named.txt.gz > members.gz
cp named.txt.gz "$headers/gzip-named.gz"
cp members.gz "$gunzip/gzip-members.gz"
cp named.txt.gz "$gunzip/gzip-named.gz"

# Every gzip header field that python writes, with an extra field, comment and header CRC.
python3 - "$headers/gzip-all-fields.gz" <<'EOF'
import struct, sys, zlib
body = zlib.compressobj(9, zlib.DEFLATED, -15)
data = b'fields\n'
raw = body.compress(data) + body.flush()
extra = b'AB' + struct.pack('<H', 3) + b'xyz'
head = b'\x1f\x8b\x08\x1e' + struct.pack('<I', 1600000000) + b'\x00\x03'
head += struct.pack('<H', len(extra)) + extra + b'name.txt\x00' + b'a comment\x00'
head += struct.pack('<H', zlib.crc32(head) & 0xFFFF)
open(sys.argv[1], 'wb').write(head + raw + struct.pack('<II', zlib.crc32(data), len(data)))
EOF

# zip: deflated and stored entries, UTF-8 names without the flag, the folder itself (bsdtar).
(cd tree && zip -q -r ../info.zip .)
(cd tree && zip -q -0 ../stored.zip a.txt)
(cd tree && zip -q ../one.zip a.txt)
(cd tree && bsdtar -c --format zip -f ../bsdtar.zip .)
(cd tree && 7z a -tzip -mem=AES128 -ppw -bd ../aes-pw.zip a.txt > /dev/null)
(cd tree && 7z a -tzip -mem=AES256 -ppassword -bd ../aes-password.zip a.txt > /dev/null)
python3 - "$work" <<'EOF'
import struct, sys, zipfile, zlib
work = sys.argv[1]
with zipfile.ZipFile(work + '/zip64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('big.bin', 'w', force_zip64=True) as f:
        f.write(b'x' * 300)
# A code page 437 name with a Unicode path field beside it; zipfile writes the name's bytes
# as they are given (as Latin-1 characters).
stored = 'Grüße.txt'.encode('cp437')
name = 'Grüße – ü.txt'.encode()
zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('latin-1'), self.flag_bits)
info = zipfile.ZipInfo(stored.decode('latin-1'))
info.extra = struct.pack('<HHBI', 0x7075, 5 + len(name), 1, zlib.crc32(stored)) + name
with zipfile.ZipFile(work + '/unicode-path.zip', 'w') as z:
    z.writestr(info, b'u')
EOF
cp one.zip "$headers/zip-deflated.zip"; cp stored.zip "$headers/zip-stored.zip"
cp zip64.zip unicode-path.zip "$headers/"
cp one.zip "$gunzip/zip-deflated.zip"; cp stored.zip "$gunzip/zip-stored.zip"
cp aes-password.zip "$gunzip/"
cp info.zip bsdtar.zip aes-pw.zip zip64.zip unicode-path.zip "$directory/"
