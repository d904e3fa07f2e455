# Cross-builds the Linux binary for 32-bit ARM (ARMv7, hard float) with Debian's cross
# compiler (g++-arm-linux-gnueabihf):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
#
# When qemu-user is installed, the tests run under qemu-arm.
set(QUARRIN_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(QUARRIN_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
