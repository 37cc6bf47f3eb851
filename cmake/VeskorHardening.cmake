# Hardening: the flags Debian builds its packages with (dpkg-buildflags with
# hardening=+all): a stack protector, format string errors, libc calls checked
# against the sizes the compiler knows (_FORTIFY_SOURCE), a read-only relocation
# table bound at start-up (RELRO and BIND_NOW) and a position-independent program.
# Included before any target is made, so every library and program gets them.
option(VESKOR_HARDENING "Build with the hardening flags of Debian packages" ON)
if(NOT VESKOR_HARDENING)
  return()
endif()

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# _FORTIFY_SOURCE only works when optimising (glibc warns at -O0), and the sanitizers'
# own checks of the same calls replace it. -U first: some compilers define it already.
if(NOT VESKOR_SANITIZE AND NOT VESKOR_FUZZ)
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options($<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
