#!/usr/bin/env bash
# The Windows build: quarrin.exe cross-compiled with MinGW-w64, then every unit and
# command-line test under Wine.
set -euo pipefail
ensure_packages cmake python3 g++-mingw-w64-x86-64-posix googletest wine wine64 locales
# The export's gettext templates are checked on the host with GNU gettext and polib.
ensure_packages gettext python3-polib

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-win -j "$(nproc)"
ctest --test-dir build-win --output-on-failure -j "$(nproc)"

# One self-contained file: nothing to load but the system's own libraries.
imports=$(x86_64-w64-mingw32-objdump -p build-win/quarrin.exe | awk '/DLL Name:/ {print $3}')
echo "quarrin.exe imports:" $imports
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
    *) echo "quarrin.exe needs $dll next to it" >&2; exit 1 ;;
  esac
done

# The application manifest is inside: long paths, the supported systems, no code page of its own.
python3 tests/manifest_check.py build-win/quarrin.exe
