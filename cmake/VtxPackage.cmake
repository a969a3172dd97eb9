# The Debian package, built with cpack from a tree configured for /usr (see
# `make deb`): vtx4000_<version>_amd64.deb with the layout of VtxInstall.cmake.
# The platform folder compiled into the plug-in is the configured prefix's, so
# the package installs under exactly that prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vtx4000)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "Vtx4000 maintainers <vtx4000@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plug-in library for the Vtx4000 programmable DC power supply")
# The extended description; cpack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "libvtx4000.so is loaded by host test programs with dlopen and drives the
supply through a table of operations. It comes with its attribute engine and
a VISA library, the host header, pkg-config and CMake files, a command-line
host (vtxctl), a simulated supply (vtxsim) and the Python package vtx4000.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/vtx4000")
# Dependencies of the binaries computed by dpkg-shlibdeps; the Python package
# is pure Python and wants only an interpreter.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# vtxctl serve's page loads Chart.js from Debian's package at its installed path.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjs-chart.js")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian wants a copyright file and a compressed changelog in the package's doc folder.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT runtime)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
               @ONLY)
set(vtx_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${vtx_changelog}
                   COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${vtx_changelog}
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(vtx_changelog ALL DEPENDS ${vtx_changelog})
install(FILES ${vtx_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

include(CPack)
