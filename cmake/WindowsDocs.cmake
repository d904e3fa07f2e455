# What a Windows build installs: one folder with quarrin.exe and quarrin-export.exe, the README
# and the manual pages rendered as plain text by groff (quarrin.txt, quarrin-export.txt), all
# with Windows line ends. Without groff the manual pages are left out.

set(QUARRIN_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
find_program(GROFF_PROGRAM groff)

add_custom_command(OUTPUT ${QUARRIN_DOC_BUILD}/README.md
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/README.md -DOUT=${QUARRIN_DOC_BUILD}/README.md
          -P ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake
  DEPENDS README.md ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake VERBATIM)
set(QUARRIN_DOCS ${QUARRIN_DOC_BUILD}/README.md)
# quarrin-export.exe, where it is built, goes beside quarrin.exe with its manual page.
set(QUARRIN_PROGRAMS quarrin)
set(QUARRIN_PAGES quarrin)
if(TARGET quarrin-export)
  list(APPEND QUARRIN_PROGRAMS quarrin-export)
  list(APPEND QUARRIN_PAGES quarrin-export)
endif()
if(GROFF_PROGRAM)
  foreach(Page ${QUARRIN_PAGES})
    add_custom_command(OUTPUT ${QUARRIN_DOC_BUILD}/${Page}.txt
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/doc/${Page}.1
              -DOUT=${QUARRIN_DOC_BUILD}/${Page}.txt -DGROFF=${GROFF_PROGRAM}
              -P ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake
      DEPENDS doc/${Page}.1 ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake VERBATIM)
    list(APPEND QUARRIN_DOCS ${QUARRIN_DOC_BUILD}/${Page}.txt)
  endforeach()
else()
  message(STATUS "groff not found: the manual page is not installed as text")
endif()
add_custom_target(quarrin_docs ALL DEPENDS ${QUARRIN_DOCS})

install(TARGETS ${QUARRIN_PROGRAMS} RUNTIME DESTINATION .)
install(FILES ${QUARRIN_DOCS} DESTINATION .)
