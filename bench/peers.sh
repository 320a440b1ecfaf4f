#!/bin/bash
# The side-by-side benchmark's peers from Debian's packages, unpacked into a
# folder (default build-rel/peers): vsftpd, pure-ftpd and proftpd-core
# conflict with each other as installed packages, so they are unpacked side
# by side instead; their libraries and pyftpdlib are installed as usual.
#   bash bench/peers.sh [DIR]
set -euo pipefail
dir=$(realpath -m "${1:-build-rel/peers}")
apt-get install -y python3-pyftpdlib libwrap0 libsodium23 libhiredis0.14 libmemcached11 \
    libmemcachedutil2 libpcre2-posix3 libcap2 libpam-modules >/dev/null
mkdir -p "$dir/debs"
(cd "$dir/debs" && apt-get download vsftpd pure-ftpd proftpd-core >/dev/null)
for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$dir"
done
echo "peers in $dir/usr/sbin: $(ls "$dir/usr/sbin" | tr '\n' ' ')"
