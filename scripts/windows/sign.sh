#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (SHA-256) through osslsigncode, with the
# code-signing certificate that the environment names:
#
#   TIKMARA_SIGN_PKCS12          the certificate and its key, a PKCS#12 (.p12/.pfx) file
#   TIKMARA_SIGN_PASSWORD        its password (may be empty)
#   TIKMARA_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp server, so that the
#                                signature outlives the certificate
#
#   scripts/windows/sign.sh FILE...
#
# The build (scripts/windows/build.sh) runs it on tikmara.exe before it is packed, and
# makensis on the installer and its uninstaller. The password reaches osslsigncode
# through a file only this user can read, removed on exit, never on a command line.
set -euo pipefail

[ $# -gt 0 ] || { echo "sign.sh: no file to sign" >&2; exit 2; }
: "${TIKMARA_SIGN_PKCS12:?sign.sh: TIKMARA_SIGN_PKCS12 names no certificate}"
[ -r "$TIKMARA_SIGN_PKCS12" ] || { echo "sign.sh: cannot read $TIKMARA_SIGN_PKCS12" >&2; exit 2; }
[ -n "${TIKMARA_SIGN_PASSWORD+set}" ] || { echo "sign.sh: TIKMARA_SIGN_PASSWORD is not set" >&2; exit 2; }
command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode is missing (Debian package osslsigncode)" >&2; exit 2; }

# The password file and the signed copies in a folder only this user can enter.
umask 077
private=$(mktemp -d "${TMPDIR:-/tmp}/tikmara-sign.XXXXXX")
trap 'rm -rf "$private"' EXIT
printf '%s' "$TIKMARA_SIGN_PASSWORD" >"$private/password"

timestamp=()
if [ -n "${TIKMARA_SIGN_TIMESTAMP_URL:-}" ]; then
    timestamp=(-ts "$TIKMARA_SIGN_TIMESTAMP_URL")
fi

for f in "$@"; do
    # Signed into a copy, which then replaces the file: a failed run leaves it unsigned.
    osslsigncode sign -pkcs12 "$TIKMARA_SIGN_PKCS12" -readpass "$private/password" \
        -h sha256 -n Tikmara "${timestamp[@]}" -in "$f" -out "$private/signed" >/dev/null \
        || { echo "sign.sh: signing $f failed" >&2; exit 1; }
    chmod --reference="$f" "$private/signed"
    mv -f "$private/signed" "$f"
    echo "sign.sh: signed $(basename "$f")"
done
