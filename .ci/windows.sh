#!/usr/bin/env bash
# The Windows build: quarrin.exe cross-compiled with MinGW-w64, then every unit and
# command-line test under Wine.
set -euo pipefail
# CLI11 is header-only: the cross build takes the host's headers.
ensure_packages cmake python3 g++-mingw-w64-x86-64-posix googletest libcli11-dev wine wine64 locales
# The export's gettext templates are checked on the host with GNU gettext and polib.
ensure_packages gettext python3-polib

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-win -j "$(nproc)"
ctest --test-dir build-win --output-on-failure -j "$(nproc)"

for exe in quarrin.exe export/quarrin-export.exe; do
  # One self-contained file: nothing to load but the system's own libraries.
  imports=$(x86_64-w64-mingw32-objdump -p "build-win/$exe" | awk '/DLL Name:/ {print $3}')
  echo "$exe imports:" $imports
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
      *) echo "$exe needs $dll next to it" >&2; exit 1 ;;
    esac
  done

  # The application manifest is inside: long paths, the supported systems, no code page of
  # its own.
  python3 tests/manifest_check.py "build-win/$exe"
done
