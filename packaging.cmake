# Install rules and the Debian package of VESKOR.
# Included at the very end of CMakeLists.txt, so every target (the series generator
# of tools/ too) is already known. Package: cmake --build build && (cd build && cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS veskor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET veskor-series-generator)
  install(TARGETS veskor-series-generator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual page: gzip -9n (no name, no time stamp in the header) gives the same bytes on
# every build. It is made with the program, so installing after building only
# `veskor` finds it; without gzip the page is installed as it is.
set(VESKOR_MANPAGE ${PROJECT_SOURCE_DIR}/man/veskor.1)
find_program(VESKOR_GZIP gzip)
if(VESKOR_GZIP)
  set(VESKOR_MANPAGE_GZ ${PROJECT_BINARY_DIR}/man/veskor.1.gz)
  add_custom_command(OUTPUT ${VESKOR_MANPAGE_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${VESKOR_GZIP} ${VESKOR_MANPAGE} ${VESKOR_MANPAGE_GZ}
    DEPENDS ${VESKOR_MANPAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(veskor-manpage ALL DEPENDS ${VESKOR_MANPAGE_GZ})
  add_dependencies(veskor veskor-manpage)
  install(FILES ${VESKOR_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${VESKOR_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Documentation: the README, and whatever sample series files sample/ holds when the
# install runs (install(DIRECTORY) reads the folder then, not at configure time). The
# samples get a folder of their own: sample/ has a README.md of its own too.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
if(EXISTS ${PROJECT_SOURCE_DIR}/sample)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/sample
          PATTERN ".*" EXCLUDE)
endif()

include(${PROJECT_SOURCE_DIR}/cmake/VeskorDebian.cmake)
