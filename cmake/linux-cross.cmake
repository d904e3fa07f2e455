# What the toolchain files of the Linux cross builds share. The including file sets
# QUARRIN_TRIPLET (the GNU triplet of Debian's cross compiler), CMAKE_SYSTEM_PROCESSOR and
# QUARRIN_QEMU (the qemu-user program that runs the target's binaries).
#
# The tests run under qemu-user when it is installed. The cross compiler's C library root
# serves as the target's root; what it lacks, such as the iconv modules, qemu then finds on
# the host, where Debian's multiarch C library of the target (libc6:arm64, libc6:armhf)
# puts it.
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
if(QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${QUARRIN_TRIPLET})
endif()
