#!/usr/bin/env bash
# Regenerates the test-only TLS material: a private CA and a certificate for 127.0.0.1,
# localhost and store.moltiva.test (a name the tests give loopback addresses) signed by it,
# valid from 2020 to 2120 so that no machine clock falls outside.
# The keys serve tests on the loopback interface only and are committed on purpose.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir "$tmp/db"
touch "$tmp/db/index.txt"
cat > "$tmp/ca.cnf" <<CNF
[ca]
default_ca = test_ca
[test_ca]
database = $tmp/db/index.txt
new_certs_dir = $tmp/db
rand_serial = yes
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost,DNS:store.moltiva.test
authorityKeyIdentifier = keyid
CNF
sign() { # csr, out, extensions, [-selfsign -keyfile key | -cert ca -keyfile key]
  local csr=$1 out=$2 ext=$3
  shift 3
  openssl ca -batch -config "$tmp/ca.cnf" -notext -startdate 20200101000000Z \
    -enddate 21200101000000Z -extensions "$ext" -in "$csr" -out "$out" "$@" 2>/dev/null
}

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out test_ca.key
openssl req -new -key test_ca.key -subj "/CN=Moltiva Test CA" -out "$tmp/ca.csr"
sign "$tmp/ca.csr" test_ca.pem ca_ext -selfsign -keyfile test_ca.key

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out server.key
openssl req -new -key server.key -subj "/CN=localhost" -out "$tmp/server.csr"
sign "$tmp/server.csr" server.pem server_ext -cert test_ca.pem -keyfile test_ca.key

openssl verify -CAfile test_ca.pem server.pem
