// Where the platform libraries are looked for, and how a failed search is
// reported. The plug-in and the engine bind their platform libraries at run
// time; these helpers give both the same search rule.
#ifndef VTX_PLATFORM_LIBRARY_DIR_H
#define VTX_PLATFORM_LIBRARY_DIR_H

#include <string>
#include <vector>

// Directory of the loaded binary (shared library or executable) that holds a
// given address, symbolic links resolved, with a trailing '/'; "" when it
// cannot be told.
std::string vtx_library_dir(const void *addressInside);

// The places to try for the platform library `soname`, in order: beside the
// real file of the binary that holds `addressInside` (so a plug-in reached
// through a link still finds its own folder), the install's library folder,
// then the bare name for the loader's search path. No place appears twice.
std::vector<std::string> vtx_platform_library_candidates(const void *addressInside,
                                                         const std::string &soname);

// Writes one line naming `what` could not be bound and every place `tried`
// (each with its reason) to the VISA trace (VTX_VISA_TRACE: a file, or
// "stderr"), when one is set, through the one trace writer: never blocks on,
// signals nor fails the caller.
void vtx_report_bind_failure(const char *what, const std::string &tried);

#endif
