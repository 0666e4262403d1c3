// Calling convention and export markers shared by every module and the host.
#ifndef GAUGE_CALL_H
#define GAUGE_CALL_H

#if defined(_WIN32)
// The simulator calls 32-bit stdcall routines: each removes its own arguments.
#define GAUGE_CALL __stdcall
#define GAUGE_EXPORT
#else
// The native build has no stdcall; the test host calls with the platform's convention.
#define GAUGE_CALL
#define GAUGE_EXPORT __attribute__((visibility("default")))
#endif

#endif
