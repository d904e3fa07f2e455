# What a POSIX build installs, laid out as Debian expects it: the programs, their manual pages
# compressed, and beside the README the copyright notice and the changelog compressed. Files
# are compressed with gzip -9n, without a name or time stamp, so a rebuild gives the same bytes.

find_program(GZIP_PROGRAM gzip REQUIRED)
set(QUARRIN_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
configure_file(${CMAKE_SOURCE_DIR}/doc/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)

# Compresses ${QUARRIN_DOC_BUILD}/NAME, copied there from SOURCE first, into NAME.gz.
function(quarrin_gzip SOURCE NAME)
  set(Plain ${QUARRIN_DOC_BUILD}/${NAME})
  add_custom_command(OUTPUT ${Plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${SOURCE} ${Plain}
    COMMAND ${GZIP_PROGRAM} -9nf ${Plain}
    DEPENDS ${SOURCE} VERBATIM)
endfunction()
# quarrin-export, where it is built, goes beside quarrin with a manual page of its own.
set(QUARRIN_PROGRAMS quarrin)
set(QUARRIN_MANUALS ${QUARRIN_DOC_BUILD}/quarrin.1.gz)
quarrin_gzip(${CMAKE_SOURCE_DIR}/doc/quarrin.1 quarrin.1)
if(TARGET quarrin-export)
  list(APPEND QUARRIN_PROGRAMS quarrin-export)
  list(APPEND QUARRIN_MANUALS ${QUARRIN_DOC_BUILD}/quarrin-export.1.gz)
  quarrin_gzip(${CMAKE_SOURCE_DIR}/doc/quarrin-export.1 quarrin-export.1)
endif()
quarrin_gzip(${CMAKE_BINARY_DIR}/changelog changelog)
add_custom_target(quarrin_docs ALL DEPENDS ${QUARRIN_MANUALS} ${QUARRIN_DOC_BUILD}/changelog.gz)

install(TARGETS ${QUARRIN_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUARRIN_MANUALS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md doc/copyright ${QUARRIN_DOC_BUILD}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
