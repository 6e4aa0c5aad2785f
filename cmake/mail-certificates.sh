#!/bin/sh
# Makes the mail sender's TLS files in folder $1: sorvexroot.pem (a root made here, whose key
# is thrown away at once, so that it can sign nothing else), sorvex.crt (a client certificate
# signed by it) and sorvex.key (its key, encrypted with the suite's fixed password, which is
# in every copy of the suite and so protects nothing).
set -eu
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/root.key" -out "$work/root.pem" \
  -days 3650 -subj "/CN=Sorvane mail root" 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes256 -pass pass:QuillTandemFox \
  -out "$work/client.key" 2>/dev/null
openssl req -new -key "$work/client.key" -passin pass:QuillTandemFox -out "$work/client.csr" \
  -subj "/CN=Sorvane mail client" 2>/dev/null
openssl x509 -req -in "$work/client.csr" -CA "$work/root.pem" -CAkey "$work/root.key" \
  -CAcreateserial -out "$work/client.crt" -days 3650 2>/dev/null
mkdir -p "$out"
cp "$work/root.pem" "$out/sorvexroot.pem"
cp "$work/client.crt" "$out/sorvex.crt"
install -m 0644 "$work/client.key" "$out/sorvex.key"
