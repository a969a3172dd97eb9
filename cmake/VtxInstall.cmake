# Install rules: the layout of `cmake --install` and of the Debian package.
#   <libdir>/vtx4000/      libvtx4000.so (the name hosts load), libvtxivi.so.1,
#                          libvtxvisa.so.1 (versioned SONAMEs)
#   <includedir>/vtx4000/  vtx4000_plugin.h
#   <bindir>/              vtxctl, vtxsim
#   <libdir>/pkgconfig/    vtx4000.pc          <libdir>/cmake/Vtx4000/  package configuration
#   <mandir>/man1/         the tools' pages    <docdir>/                README.md, HACKING.md, docs/ (the manual)
#   Python's dist-packages the vtx4000 package
include(CMakePackageConfigHelpers)

# RUNPATH $ORIGIN on every library and tool: a copy of the folder works anywhere.
set(VTX_SHIPPED_LIBRARIES vtx4000 vtxivi vtxvisa)
set(VTX_SHIPPED_TOOLS vtxctl vtxsim)
set_target_properties(${VTX_SHIPPED_LIBRARIES} ${VTX_SHIPPED_TOOLS}
                      PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")

# Hosts and the plug-in load these with dlopen, by SONAME: no development links.
# Components, one Debian package each (cmake/VtxPackage.cmake): runtime (the
# libraries), dev (header, pkg-config and CMake files), tools, python.
install(TARGETS ${VTX_SHIPPED_LIBRARIES} LIBRARY DESTINATION ${VTX_PLUGIN_INSTALL_DIR}
        NAMELINK_SKIP COMPONENT runtime)
install(TARGETS ${VTX_SHIPPED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/api/vtx4000_plugin.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vtx4000 COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/HACKING.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
# The manual beside it, in the same relative place, so that its links resolve.
file(GLOB VTX_MANUAL CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png
     ${PROJECT_SOURCE_DIR}/docs/*.svg)
install(FILES ${VTX_MANUAL} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime)

# Man pages: every docs/*.1, compressed as Debian ships them.
file(GLOB VTX_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.1)
set(VTX_COMPRESSED_MAN_PAGES "")
foreach(page ${VTX_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${page} > ${compressed}
                     DEPENDS ${page} VERBATIM)
  list(APPEND VTX_COMPRESSED_MAN_PAGES ${compressed})
endforeach()
add_custom_target(vtx_man_pages ALL DEPENDS ${VTX_COMPRESSED_MAN_PAGES})
install(FILES ${VTX_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tools)

# The pkg-config file names absolute places, so it is written at install time,
# for the prefix of that install (`cmake --install --prefix` included).
foreach(component dev python)
install(CODE "
  set(VTX_PREFIXED_FILES ${component})
  set(VTX_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(VTX_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(VTX_PLUGIN_INSTALL_DIR \"${VTX_PLUGIN_INSTALL_DIR}\")
  set(VTX_INSTALL_PYTHONDIR \"${VTX_INSTALL_PYTHONDIR}\")
  set(VTX_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(VTX_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(VTX_STAGING_DIR \"${CMAKE_BINARY_DIR}/install-staging\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install_prefixed_files.cmake\")"
  COMPONENT ${component})
endforeach()

# The CMake package configuration is relocatable (paths from its own folder).
set(VTX_CMAKE_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vtx4000)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/Vtx4000Config.cmake.in ${CMAKE_BINARY_DIR}/Vtx4000Config.cmake
  INSTALL_DESTINATION ${VTX_CMAKE_CONFIG_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR VTX_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/Vtx4000ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/Vtx4000Config.cmake
              ${CMAKE_BINARY_DIR}/Vtx4000ConfigVersion.cmake
        DESTINATION ${VTX_CMAKE_CONFIG_DIR} COMPONENT dev)

# bash completion, where bash-completion loads it on demand.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/vtxctl
              ${PROJECT_SOURCE_DIR}/packaging/completions/vtxsim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
