# Install rules and the Debian package of VESKOR.
# Included at the very end of CMakeLists.txt, so every target (the series generator
# of tools/ too) is already known. Package: cmake --build build && (cd build && cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS veskor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET veskor-series-generator)
  install(TARGETS veskor-series-generator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages, one for each program: gzip -9n (no name, no time stamp in the header)
# gives the same bytes on every build. They are made with the program, so installing
# after building only `veskor` finds them; without gzip the pages are installed as
# they are.
find_program(VESKOR_GZIP gzip)
set(VESKOR_GZIPPED)
# veskor_gzip(SOURCE OUTPUT): OUTPUT (in the build tree) is SOURCE compressed.
function(veskor_gzip source output)
  get_filename_component(dir ${output} DIRECTORY)
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${VESKOR_GZIP} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(VESKOR_GZIPPED ${VESKOR_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

set(VESKOR_MANPAGES veskor)
if(TARGET veskor-series-generator)
  list(APPEND VESKOR_MANPAGES veskor-series-generator)
endif()
foreach(page ${VESKOR_MANPAGES})
  set(page_source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  if(VESKOR_GZIP)
    veskor_gzip(${page_source} ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${page_source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# Documentation: the README, and whatever sample series files sample/ holds when the
# install runs (install(DIRECTORY) reads the folder then, not at configure time). The
# samples get a folder of their own: sample/ has a README.md of its own too.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
# The README's screenshot of the HTML report, where the README links it.
install(FILES ${PROJECT_SOURCE_DIR}/doc/html-report.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc OPTIONAL)
if(EXISTS ${PROJECT_SOURCE_DIR}/sample)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/sample
          PATTERN ".*" EXCLUDE)
endif()

# The copyright notice, and the changelog of the package compressed like the manual
# pages: where and how Debian looks for both.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(VESKOR_GZIP)
  veskor_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

if(VESKOR_GZIPPED)
  add_custom_target(veskor-docs ALL DEPENDS ${VESKOR_GZIPPED})
  add_dependencies(veskor veskor-docs)
endif()

include(${PROJECT_SOURCE_DIR}/cmake/VeskorDebian.cmake)
