#!/usr/bin/env bash
# Signing the Windows packages, with a certificate made here (a test CA and a code-signing
# certificate from it, its key under a password given through WINDOWS_SIGNING_PASSWORD):
# the executable signed from the PEM chain and key, the installer and its uninstaller by
# makensis from the PKCS#12 file, from a copy of the staged install. Every signature verifies
# with the test CA and fails with another CA; the signed installer installs under Wine and
# the files it writes (program and uninstaller) carry their signatures; it uninstalls.
#
# usage: windows_installer_signing.sh INSTALLER.nsi STAGED_INSTALL WINE_PREFIX SIGN_SCRIPT
# Exits 77 (skipped) without Wine, makensis, osslsigncode or the staged install.
set -euo pipefail
source "$(dirname "$0")/../shell/fixed_layout.sh"
nsi=$(realpath "$1") stage=$(realpath "$2") prefix=$(realpath -m "$3") sign=$(realpath "$4")
deadline_s=${E2E_DEADLINE_S:-60}
started=$SECONDS

for tool in makensis osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool"; exit 77; }
done
[ -f "$nsi" ] && [ -d "$stage" ] || { echo "SKIPPED: no staged install (cmake --build <build> --target packages)"; exit 77; }
source "$(dirname "$0")/../shell/harness.sh"
unset WINEPATH
source "$(dirname "$0")/../shell/wine.sh"

step "a test CA and a code-signing certificate from it"
cd "$work"
export WINDOWS_SIGNING_PASSWORD="test password $RANDOM"
pass=(-passout env:WINDOWS_SIGNING_PASSWORD)
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 \
  -subj "/CN=Vorudazo Moltiva test signing CA" \
  -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign 2>>openssl.log
openssl req -newkey rsa:2048 -keyout signer.key "${pass[@]}" -out signer.csr \
  -subj "/CN=Vorudazo Moltiva test signer" 2>>openssl.log
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 \
  -extfile signer.ext -out signer.pem 2>>openssl.log
cat signer.pem ca.pem >chain.pem
openssl pkcs12 -export -in signer.pem -inkey signer.key -passin env:WINDOWS_SIGNING_PASSWORD \
  -certfile ca.pem -out signer.p12 "${pass[@]}"
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 1 \
  -subj "/CN=Another CA" 2>>openssl.log

verify() { # FILE: verified with the test CA, refused with another
  osslsigncode verify -CAfile ca.pem -in "$1" >"$work/verify.out" 2>&1 ||
    fail "${1##*/} does not verify: $(cat "$work/verify.out")"
  grep -E '^(Signature verification|Number of verified signatures)' "$work/verify.out" |
    sed "s|^|  ${1##*/}: |"
  ! osslsigncode verify -CAfile other.pem -in "$1" >/dev/null 2>&1 ||
    fail "${1##*/} verifies with a CA that did not sign it"
}

step "the executable, from the PEM chain and key"
cp -r "$stage" stage
bash "$sign" --cert chain.pem --key signer.key stage/vorudazo-moltiva.exe
verify stage/vorudazo-moltiva.exe

step "the installer and its uninstaller, by makensis, from the PKCS#12 file"
# Signatures do not depend on the compression: the fast one here (a seventh of LZMA's time).
makensis -V2 -INPUTCHARSET UTF8 "-XSetCompressor /FINAL zlib" \
  -DSTAGE="$work/stage" -DOUTFILE="$work/signed-setup.exe" \
  "-DSIGN_COMMAND=\"bash\" \"$sign\" \"--cert\" \"$work/signer.p12\"" "$nsi" >makensis.log 2>&1 ||
  fail "makensis failed"
verify signed-setup.exe

step "the signed installer installs signed files"
target="$prefix/drive_c/Signed"
rm -rf "$target"
"$wine" "$work/signed-setup.exe" /S '/D=C:\Signed' >install.log 2>&1 || fail "the signed installer failed"
"$wineserver" -w
verify "$target/uninstall.exe"
verify "$target/vorudazo-moltiva.exe"
"$wine" "$target/uninstall.exe" /S >uninstall.log 2>&1 || fail "the signed uninstaller failed"
"$wineserver" -w
[ ! -e "$target" ] || fail "left behind: $(find "$target" | head)"
echo "signing checks passed in $((SECONDS - started)) s"
