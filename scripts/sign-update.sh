#!/usr/bin/env bash
# Publishing a release for Kestrin, the updater.
#
#   sign-update.sh keygen PRIVATE_KEY
#       Makes a fresh Ed25519 key pair: the private key goes to PRIVATE_KEY
#       (mode 0600, never overwritten); the public key is printed in the form
#       that the updater's setting Update/PublicKey takes.
#
#   sign-update.sh sign RELEASE_FOLDER PRIVATE_KEY
#       RELEASE_FOLDER holds new_softinfo.ini and every file that it has the
#       updater fetch, side by side (a file is found by the last segment of
#       its GetURL). Writes or refreshes each fetched file's SHA256 and Size
#       lines in new_softinfo.ini, signs the manifest into
#       new_softinfo.ini.sig, and checks that signature with the public key
#       before it ends. A manifest naming a file that is not in the folder
#       is refused and nothing is changed.
#
#   sign-update.sh public-key PRIVATE_KEY
#       Prints the Update/PublicKey value of an existing private key.
set -euo pipefail

MANIFEST=new_softinfo.ini
work=
# The largest manifest the updater takes (kMaxManifestBytes).
MAX_MANIFEST_BYTES=$((256 * 1024))

die() {
    echo "sign-update.sh: $*" >&2
    exit 1
}

usage() {
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
    exit 2
}

command -v openssl >/dev/null || die "openssl is needed (Debian package openssl)"

check_key() {
    local key=$1
    [[ -f $key ]] || die "no private key file $key"
    openssl pkey -in "$key" -noout -text 2>/dev/null | head -n1 | grep -qi 'ED25519' ||
        die "$key is no Ed25519 private key"
}

# The base64 text of the 32 raw bytes of the key's public half: the last
# 32 bytes of its DER form.
public_key() {
    openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0
    echo
}

keygen() {
    local key=$1
    [[ ! -e $key ]] || die "$key exists; a key is never overwritten"
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$key") ||
        die "openssl could not make the key"
    chmod 600 "$key"
    echo "Private key: $key (keep it off the update host)" >&2
    echo "Public key for Update/PublicKey:" >&2
    public_key "$key"
}

# One line per file entry of the manifest, read as the updater reads it:
# "ENTRY<TAB>URL<TAB>ACTION", ENTRY being the "[F0001]" part of the key.
entries() {
    awk '
    function trim(s) { sub(/^[ \t\r\n]+/, "", s); sub(/[ \t\r\n]+$/, "", s); return s }
    {
        line = trim($0)
        if (line == "" || line ~ /^[;#]/) next
        cut = match(line, /[;#]/)
        if (cut > 0) line = trim(substr(line, 1, cut - 1))
        sep = match(line, /[\t=]/)
        if (sep > 0) { key = trim(substr(line, 1, sep - 1)); value = trim(substr(line, sep + 1)) }
        else { key = line; value = "" }
        if (key in seen) next            # the first of a repeated key counts
        seen[key] = 1
        if (key ~ /^\[.+[0-9][0-9][0-9][0-9]\]GetURL$/) {
            entry = substr(key, 1, length(key) - 6)
            url[entry] = value
            order[++count] = entry
        } else if (key ~ /^\[.+[0-9][0-9][0-9][0-9]\]Action$/) {
            action[substr(key, 1, length(key) - 6)] = value
        }
    }
    END {
        for (i = 1; i <= count; i++)
            printf "%s\t%s\t%s\n", order[i], url[order[i]], action[order[i]]
    }' "$1"
}

sign() {
    local folder=${1%/} key=$2
    local manifest=$folder/$MANIFEST
    [[ -d $folder ]] || die "no release folder $folder"
    [[ -f $manifest ]] || die "no $MANIFEST in $folder"
    check_key "$key"

    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT

    # The SHA256 and Size of every fetched file, or a refusal.
    local entry url action name path missing=0
    : >"$work/sums"
    while IFS=$'\t' read -r entry url action; do
        [[ -n $url && -n $action && $action != RemoveContent ]] || continue
        name=${url##*/}
        path=$folder/$name
        if [[ -z $name || $name == . || $name == .. || ! -f $path ]]; then
            echo "sign-update.sh: $MANIFEST names $name ($entry), which is not in $folder" >&2
            missing=1
            continue
        fi
        printf '%s\t%s\t%s\n' "$entry" "$(sha256sum <"$path" | cut -d' ' -f1)" \
            "$(stat -c %s "$path")" >>"$work/sums"
    done < <(entries "$manifest")
    [[ $missing -eq 0 ]] || die "nothing was changed"

    # Each entry's old SHA256 and Size lines go; new ones follow its GetURL
    # line, with that line's own line end.
    awk -v sums="$work/sums" '
    function trim(s) { sub(/^[ \t\r\n]+/, "", s); sub(/[ \t\r\n]+$/, "", s); return s }
    function keyof(l,   sep) {
        l = trim(l)
        if (l == "" || l ~ /^[;#]/) return ""
        sep = match(l, /[;#]/)
        if (sep > 0) l = substr(l, 1, sep - 1)
        sep = match(l, /[\t=]/)
        return trim(sep > 0 ? substr(l, 1, sep - 1) : l)
    }
    BEGIN {
        while ((getline row < sums) > 0) {
            split(row, f, "\t")
            sha[f[1]] = f[2]
            size[f[1]] = f[3]
        }
    }
    {
        key = keyof($0)
        if (key ~ /\](SHA256|Size)$/) {
            entry = key
            sub(/(SHA256|Size)$/, "", entry)
            if (entry in sha) next
        }
        print
        if (key ~ /\]GetURL$/) {
            entry = substr(key, 1, length(key) - 6)
            if ((entry in sha) && !(entry in done)) {
                done[entry] = 1
                eol = /\r$/ ? "\r" : ""
                print entry "SHA256=" sha[entry] eol
                print entry "Size=" size[entry] eol
            }
        }
    }' "$manifest" >"$work/manifest"

    local bytes
    bytes=$(stat -c %s "$work/manifest")
    [[ $bytes -le $MAX_MANIFEST_BYTES ]] ||
        die "$MANIFEST would be $bytes bytes; the updater takes at most $MAX_MANIFEST_BYTES"

    openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/manifest" -out "$work/sig" ||
        die "openssl could not sign"
    # The signature is checked with the public half before anything moves.
    openssl pkey -in "$key" -pubout -out "$work/public.pem"
    openssl pkeyutl -verify -rawin -pubin -inkey "$work/public.pem" -in "$work/manifest" \
        -sigfile "$work/sig" >/dev/null || die "the new signature does not verify"

    cat "$work/manifest" >"$manifest"
    cat "$work/sig" >"$manifest.sig"
    # And once more as published.
    openssl pkeyutl -verify -rawin -pubin -inkey "$work/public.pem" -in "$manifest" \
        -sigfile "$manifest.sig" >/dev/null || die "the published signature does not verify"
    echo "Signed $manifest ($(wc -l <"$work/sums") file(s) hashed) into $manifest.sig" >&2
    echo "Public key for Update/PublicKey:" >&2
    public_key "$key"
}

case ${1:-} in
keygen)
    [[ $# -eq 2 ]] || usage
    keygen "$2"
    ;;
sign)
    [[ $# -eq 3 ]] || usage
    sign "$2" "$3"
    ;;
public-key)
    [[ $# -eq 2 ]] || usage
    check_key "$2"
    public_key "$2"
    ;;
*)
    usage
    ;;
esac
