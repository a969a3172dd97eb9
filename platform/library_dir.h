// Directory of the loaded binary (shared library or executable) that holds a
// given address, with a trailing '/'; "" when it cannot be told. Used to find
// the platform libraries that are installed beside the plug-in.
#ifndef VTX_PLATFORM_LIBRARY_DIR_H
#define VTX_PLATFORM_LIBRARY_DIR_H

#include <string>

std::string vtx_library_dir(const void *addressInside);

#endif
