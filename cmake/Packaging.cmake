# What a build installs, and the package CPack makes of it (cmake --build BUILD --target
# package): on Linux a Debian package, quarrin_<version>_<arch>.deb, with quarrin and
# quarrin-export in /usr/bin, their manual pages and the documents Debian expects; for Windows
# a zip, quarrin-<version>-win64.zip, of one folder that holds quarrin.exe and
# quarrin-export.exe, the README and the manual pages as plain text.

set(QUARRIN_PACKAGE_CONTACT "Quarrin developers <quarrin@quarrin.invalid>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDocs.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
endif()

set(CPACK_PACKAGE_NAME quarrin)
set(CPACK_PACKAGE_VENDOR "Quarrin developers")
set(CPACK_PACKAGE_CONTACT ${QUARRIN_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the string literals of a tree of source files")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME quarrin-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME quarrin-${PROJECT_VERSION}-win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Debian's name of the target architecture; a cross build is not the host's.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies on the C and C++ libraries, from what the binary links.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The extended description; the synopsis is the summary above.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Quarrin walks a directory, optionally with its subdirectories, picks every
file of one extension (.pas unless another is given) and prints each string
literal of each such file with its line and column. Pascal sources are the
default: literals between apostrophes, comments in braces, after two slashes
or between slash-asterisk and asterisk-slash. Its companion quarrin-export
writes the same literals as records for programs, JSON Lines or CSV, with
each literal's file, start, end and text.")
endif()

include(CPack)
