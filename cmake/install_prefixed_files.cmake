# Run by `cmake --install` (see VtxInstall.cmake): writes the files that name
# absolute installed places for this install's prefix, and installs them.
# DESTDIR (the Debian package's staging) is added by file(INSTALL), not named.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(plugin_dir "${prefix}/${VTX_PLUGIN_INSTALL_DIR}")
set(bin_dir "${prefix}/${VTX_INSTALL_BINDIR}")

# VTX_PREFIXED_FILES: the component whose file is written (dev or python).
if(VTX_PREFIXED_FILES STREQUAL "dev")
  configure_file("${VTX_SOURCE_DIR}/cmake/vtx4000.pc.in" "${VTX_STAGING_DIR}/vtx4000.pc" @ONLY)
  file(INSTALL "${VTX_STAGING_DIR}/vtx4000.pc"
       DESTINATION "${prefix}/${VTX_INSTALL_LIBDIR}/pkgconfig")
else()
  configure_file("${VTX_SOURCE_DIR}/python/vtx4000/_location.py.in"
                 "${VTX_STAGING_DIR}/_location.py" @ONLY)
  file(INSTALL "${VTX_STAGING_DIR}/_location.py"
       DESTINATION "${prefix}/${VTX_INSTALL_PYTHONDIR}/vtx4000")
endif()
