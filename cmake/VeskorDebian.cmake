# CPack settings for the Debian package "veskor" (installs into /usr).
# Run-time dependencies come from dpkg-shlibdeps when dpkg-dev and file are present;
# otherwise the libraries this build links against are listed by their Debian package
# names.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veskor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VESKOR developers")
# The Maintainer field: a name and an email address. The default is the project's role
# address; a distributor who packages VESKOR sets their own with
# -DVESKOR_DEBIAN_MAINTAINER="Name <address>".
set(VESKOR_DEBIAN_MAINTAINER "VESKOR maintainers <veskor-maintainers@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <email address>")
if(NOT VESKOR_DEBIAN_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "VESKOR_DEBIAN_MAINTAINER must read \"Name <email address>\", "
                      "not \"${VESKOR_DEBIAN_MAINTAINER}\"")
endif()
set(CPACK_PACKAGE_CONTACT "${VESKOR_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "statistics and reports from MHS 1.5 mail hub log files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "VESKOR reads the call record, MHS log and transfer record files of a mail hub,
counts them into dBASE III work tables and writes call, message, routing and
transfer reports to the screen, a text file, a Lotus 1-2-3 worksheet and a PCL
laser printer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_VESKOR_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VeskorPackageStrip.cmake)

set(CPACK_DEBIAN_PACKAGE_NAME veskor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESKOR_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# CPack finds the programs to hand to dpkg-shlibdeps with `file`, and stops when
# that is missing: both are needed.
find_program(VESKOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VESKOR_FILE file)
if(VESKOR_DPKG_SHLIBDEPS AND VESKOR_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6, zlib1g")
endif()

include(CPack)
