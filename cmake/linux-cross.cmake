# What the toolchain files of the Linux cross builds share. The including file sets
# QUARRIN_TRIPLET (the GNU triplet of Debian's cross compiler), CMAKE_SYSTEM_PROCESSOR and
# QUARRIN_QEMU (the qemu-user program that runs the target's binaries).
#
# The tests run under qemu-user when it is installed. Where Debian's multiarch C library of
# the target (libc6:arm64, libc6:armhf) is installed, it is the target's C library, loader
# and all: with the cross compiler's root, qemu took that root's loader and the multiarch
# C library (which the root lacks under its multiarch path), two different builds of the C
# library, and a program hung as it started its first thread. Without the multiarch library the
# cross compiler's C library root serves as the target's root; what it lacks, such as the
# iconv modules, qemu then finds on the host.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QUARRIN_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUARRIN_TRIPLET}-g++)

# Headers and libraries come from the target's tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUARRIN_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QEMU_PROGRAM ${QUARRIN_QEMU})
if(QEMU_PROGRAM AND EXISTS /lib/${QUARRIN_TRIPLET}/libc.so.6)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM})
elseif(QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${QUARRIN_TRIPLET})
endif()
