#!/usr/bin/env bash
# Certificates for the TLS tests, made with openssl into DIR (kept when they
# are there already):
#   ca.pem                 the test authority (ca-key.pem its key)
#   other-ca.pem           an authority that signed none of these
#   server-cert.pem/-key   for localhost and 127.0.0.1, valid until 2049
#   client-cert.pem/-key   a client certificate from the test authority
#   expired-cert.pem/-key  for localhost and 127.0.0.1, expired in 2020
#   other-name-cert.pem/-key  for db.example.com only
#   revoked-cert.pem/-key  for localhost and 127.0.0.1, listed in crl.pem
# usage: tls_certs.sh DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 64; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
# The marker names the set this script makes, so that a directory made by an
# older version is made again.
marker="$dir/complete-v2"
[[ -f "$marker" ]] && exit 0
command -v openssl >/dev/null || { echo "tls_certs.sh: openssl is not installed" >&2; exit 1; }
cd "$dir"

run() {
  "$@" >>"$dir/openssl.log" 2>&1 || { echo "tls_certs.sh: failed: $*" >&2; cat "$dir/openssl.log" >&2; exit 1; }
}

authority() {  # NAME SUBJECT
  run openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 9000 \
    -keyout "$1-key.pem" -out "$1.pem" -subj "/CN=$2"
}

# `openssl ca` is the one command of OpenSSL 3.0 that sets both ends of the
# validity, which the expired certificate needs.
issue() {  # NAME COMMON_NAME SUBJECT_ALT_NAMES START END
  local name=$1
  run openssl req -newkey rsa:2048 -nodes -keyout "$name-key.pem" -out "$name.csr" -subj "/CN=$2"
  cat >ca.cnf <<CNF
[ca]
default_ca = test_ca
[test_ca]
database = ca-db/index.txt
serial = ca-db/serial
new_certs_dir = ca-db
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[ext]
basicConstraints = CA:FALSE
subjectAltName = $3
CNF
  run openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca-key.pem -in "$name.csr" \
    -out "$name-cert.pem" -notext -extensions ext -startdate "$4" -enddate "$5"
  rm -f "$name.csr"
}

rm -rf ca-db
mkdir -p ca-db
: >ca-db/index.txt
echo 1000 >ca-db/serial
authority ca "rowhaul test CA"
authority other-ca "rowhaul other CA"
issue server localhost "DNS:localhost,IP:127.0.0.1" 20240101000000Z 20491231000000Z
issue client rowhaul-client "DNS:rowhaul-client" 20240101000000Z 20491231000000Z
issue expired localhost "DNS:localhost,IP:127.0.0.1" 20200101000000Z 20200102000000Z
issue other-name db.example.com "DNS:db.example.com" 20240101000000Z 20491231000000Z
issue revoked localhost "DNS:localhost,IP:127.0.0.1" 20240101000000Z 20491231000000Z
run openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca-key.pem -revoke revoked-cert.pem
run openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca-key.pem -gencrl -crldays 9000 \
  -out crl.pem
chmod 600 ./*-key.pem
touch "$marker"
