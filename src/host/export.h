// The library exports exactly its six entries: everything is compiled with
// hidden visibility and only these are marked for the dynamic symbol table.
// The package is built for Unix-alikes only (OS_type in DESCRIPTION), whose
// compilers take this GCC/Clang attribute.
#ifndef TOLVANE_HOST_EXPORT_H
#define TOLVANE_HOST_EXPORT_H

#define TOLVANE_EXPORT extern "C" __attribute__((visibility("default")))

#endif
