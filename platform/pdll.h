// Dynamic libraries of the host: ELF shared objects loaded with the host's
// loader, named by Windows-form paths and kept behind 32-bit module ids.
//
// Invariants: the loader is only ever given an absolute host path, so a
// library never comes from the current folder, PATH or LD_LIBRARY_PATH; a
// module id stays valid until pdll_free, and each load takes one reference
// of the host's own count for the library.
#pragma once

#include <cstddef>
#include <cstdint>

// Windows error numbers of a failed load.
constexpr int PDLL_ERR_MOD_NOT_FOUND = 126;   // the library or one it needs is missing
constexpr int PDLL_ERR_BAD_EXE_FORMAT = 193;  // not a library of this system

using PdllModule = uint32_t;  // 0: none

// Loads the library at an absolute Windows-form path ("X:\..." or
// "\\server\share\..."); 0 with its module, 87 for a path that is not
// absolute, else the error of the load.
int pdll_load(const char* path, PdllModule* out);
// Gives back the module's reference; an unknown module is ignored.
void pdll_free(PdllModule module);
// The address of an exported symbol; null when the module or the name is
// unknown.
void* pdll_symbol(PdllModule module, const char* name);

// Bytes at the start of a file that the format check reads.
size_t pdll_header_size();
// Whether the first bytes of a file are the header of a shared library this
// program can load: the ELF magic, this build's word size and byte order,
// this machine, and the type of a shared object. False for fewer bytes than
// pdll_header_size().
bool pdll_is_library_header(const uint8_t* bytes, size_t count);

// Modules loaded and not yet freed; lets tests check that every load is
// given back.
size_t pdll_live_modules();
// Whether the host has the library at an absolute Windows-form path loaded
// (by this module table or anyone else); for tests of unloading.
bool pdll_is_loaded(const char* path);
