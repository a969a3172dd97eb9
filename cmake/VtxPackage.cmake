# The Debian packages, built with cpack from a tree configured for /usr (see
# `make deb`), split as Debian splits a library, one per install component:
#   libvtx4000       the plug-in, its engine and VISA library (runtime)
#   libvtx4000-dev   the host header, pkg-config and CMake files (dev)
#   vtx4000-tools    vtxctl, vtxsim, their man pages and completions (tools)
#   python3-vtx4000  the Python package (python)
# The platform folder compiled into the plug-in is the configured prefix's, so
# the packages install under exactly that prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools python)
set(CPACK_PACKAGE_NAME vtx4000)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "Vtx4000 maintainers <vtx4000@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/vtx4000")
# Dependencies of the binaries computed by dpkg-shlibdeps, and each package's
# on the libraries of exactly its own version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(vtx_same_runtime "libvtx4000 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvtx4000)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "plug-in library for the Vtx4000 programmable DC power supply
libvtx4000.so is loaded by host test programs with dlopen and drives the
supply through a table of operations. It comes with its attribute engine and
a VISA library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvtx4000-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${vtx_same_runtime}")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "development files for the Vtx4000 plug-in library
The host header of libvtx4000.so, and the pkg-config and CMake files that
name it and the folder the plug-in is installed in.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vtx4000-tools)
# vtxctl serve's page loads Chart.js from Debian's package at its installed path.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${vtx_same_runtime}, libjs-chart.js")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "command-line host and simulator for the Vtx4000 DC power supply
vtxctl drives a supply through the plug-in (and talks to any instrument
through the VISA library); vtxsim simulates the supply on TCP, a GPIB
gateway, VXI-11 and pseudo-terminals.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vtx4000)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# Pure Python: an interpreter and the plug-in; vtxsim for SimulatedSupply.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${vtx_same_runtime}, python3")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "vtx4000-tools (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Python package for the Vtx4000 DC power supply
The vtx4000 package opens supplies through the installed plug-in, with
sweeps, monitoring and a simulated supply for scripts without hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian wants a copyright file and a compressed changelog in each package's doc folder.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
               @ONLY)
set(vtx_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${vtx_changelog}
                   COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${vtx_changelog}
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(vtx_changelog ALL DEPENDS ${vtx_changelog})
foreach(component runtime dev tools python)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${vtx_changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component})
endforeach()

include(CPack)
