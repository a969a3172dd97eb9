# Hardening as Debian builds its packages (dpkg-buildflags with hardening=+all):
# fortified libc calls, stack protector and stack-clash checks, control-flow
# protection, full RELRO with immediate binding, position-independent tools.
# Fortification needs optimisation (glibc warns without it, and warnings are
# errors), and the sanitizers replace the checks it would add.
include(CheckPIESupported)
check_pie_supported()
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
if(VTX_SANITIZE STREQUAL "" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
