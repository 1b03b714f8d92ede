// The library exports exactly its six entries: everything is compiled with
// hidden visibility and only these are marked for the dynamic symbol table.
#ifndef TOLVANE_HOST_EXPORT_H
#define TOLVANE_HOST_EXPORT_H

#if defined(_WIN32)
#define TOLVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define TOLVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif
