#!/usr/bin/env bash
# The ARM builds: the Linux binary cross-compiled for 64-bit ARM (aarch64) and 32-bit ARM
# (armhf), every unit and end-to-end test of each run under qemu-user, and each one's Debian
# package checked by lintian. The targets' own C libraries, from Debian's multiarch
# packages, give the tests their iconv modules; their C++ libraries let dpkg-shlibdeps find
# the package's dependencies.
set -euo pipefail

for arch in arm64 armhf; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    unset APT_UPDATED  # the new architecture's package lists are still to be fetched
  fi
done
ensure_packages cmake python3 googletest libcli11-dev qemu-user strace lintian dpkg-dev file \
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf \
  libc6:arm64 libc6:armhf libstdc++6:arm64 libstdc++6:armhf
# The export's gettext templates are checked on the host with GNU gettext and polib.
ensure_packages gettext python3-polib

# The code-page and locale cases run in the locales the native stage uses.
ensure_packages locales
locale -a | grep -x 'en_US.iso88591' >/dev/null || localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
locale -a | grep -x 'ja_JP.eucjp' >/dev/null || localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP

for target in aarch64-linux-gnu:arm64 arm-linux-gnueabihf:armhf; do
  triplet=${target%:*}
  arch=${target#*:}
  echo "-- $triplet"
  cmake -S . -B "build-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/$triplet.cmake" -DQUARRIN_BUILD_TESTS=ON
  cmake --build "build-$arch" -j "$(nproc)"
  ctest --test-dir "build-$arch" --output-on-failure -j "$(nproc)"
  cmake --build "build-$arch" --target package
  lintian --fail-on error --info "build-$arch/quarrin_1.0_$arch.deb"
done
