# What a Windows build installs: one folder with quarrin.exe, the README and the manual page
# rendered as plain text by groff (quarrin.txt), both with Windows line ends. Without groff
# the manual page is left out.

set(QUARRIN_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
find_program(GROFF_PROGRAM groff)

add_custom_command(OUTPUT ${QUARRIN_DOC_BUILD}/README.md
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/README.md -DOUT=${QUARRIN_DOC_BUILD}/README.md
          -P ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake
  DEPENDS README.md ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake VERBATIM)
set(QUARRIN_DOCS ${QUARRIN_DOC_BUILD}/README.md)
if(GROFF_PROGRAM)
  add_custom_command(OUTPUT ${QUARRIN_DOC_BUILD}/quarrin.txt
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/doc/quarrin.1
            -DOUT=${QUARRIN_DOC_BUILD}/quarrin.txt -DGROFF=${GROFF_PROGRAM}
            -P ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake
    DEPENDS doc/quarrin.1 ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake VERBATIM)
  list(APPEND QUARRIN_DOCS ${QUARRIN_DOC_BUILD}/quarrin.txt)
else()
  message(STATUS "groff not found: the manual page is not installed as text")
endif()
add_custom_target(quarrin_docs ALL DEPENDS ${QUARRIN_DOCS})

install(TARGETS quarrin RUNTIME DESTINATION .)
install(FILES ${QUARRIN_DOCS} DESTINATION .)
