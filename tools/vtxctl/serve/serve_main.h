// `vtxctl serve`: the bench server, and `vtxctl --server URL`, its client.
#ifndef VTX_TOOLS_VTXCTL_SERVE_SERVE_MAIN_H
#define VTX_TOOLS_VTXCTL_SERVE_SERVE_MAIN_H

// argv[0] is "serve"; returns vtxctl's exit status.
int runServe(int argc, char **argv);

// argv as vtxctl got it, with "--server URL" (or "--server=URL") first.
int runRemote(int argc, char **argv);

#endif
