#!/usr/bin/env bash
# Signs one Windows executable in place (Authenticode, SHA-256) with osslsigncode:
#   sign.sh --cert CERT.p12 [--timestamp URL] FILE.exe              a PKCS#12 file
#   sign.sh --cert CHAIN.pem --key KEY.pem [--timestamp URL] FILE.exe   PEM chain and key
# The password of the PKCS#12 file or of the key comes from WINDOWS_SIGNING_PASSWORD, never
# from the command line, where any local user's process list would show it; unset, the
# file or key has none. --timestamp names an RFC 3161 time-stamping server, so that the
# signature outlives the certificate.
set -euo pipefail
usage() { echo "usage: $0 --cert FILE [--key KEY.pem] [--timestamp URL] FILE.exe" >&2; exit 2; }
cert="" key="" timestamp=""
while [ $# -gt 1 ]; do
  case $1 in
    --cert) cert=$2 ;;
    --key) key=$2 ;;
    --timestamp) timestamp=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ $# -eq 1 ] && [ -n "$cert" ] || usage
file=$1
signed="$file.signed"

args=(sign -h sha256 -n "Vorudazo Moltiva" -in "$file" -out "$signed")
if [ -n "$key" ]; then
  args+=(-certs "$cert" -key "$key")
else
  args+=(-pkcs12 "$cert")
fi
[ -z "$timestamp" ] || args+=(-ts "$timestamp")
rm -f "$signed"
if [ -n "${WINDOWS_SIGNING_PASSWORD+set}" ]; then
  osslsigncode "${args[@]}" -readpass <(printf '%s' "$WINDOWS_SIGNING_PASSWORD") >/dev/null
else
  osslsigncode "${args[@]}" >/dev/null
fi
mv -f "$signed" "$file"
echo "signed ${file##*/}"
