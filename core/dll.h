// Dynamic libraries: loading a library named by a file spec after checking
// that the file exists and is a shared library of this system, the error word
// that tells why a load failed, and two reference-counted records: a loaded
// library (DllLibrary) and an entry point of it (DllProc) that keeps the
// library loaded while it is held.
//
// A library's name is completed only from places the program chooses: an
// absolute path is taken as it is; any other is looked for in the program
// folder, then in the System folder. The host's own search (current folder,
// PATH, LD_LIBRARY_PATH) is never used.
//
// Invariants: a DllLibrary from which a proc was taken is made with new and
// is destroyed by the release of its last DllProc, which also unloads it;
// every DllProc comes from dll_library_get_proc and is destroyed by
// dll_proc_release.
#pragma once

#include <cstdint>

#include "platform/pdll.h"

class SpecRoot;

// Error words of a failed load; any other value is the host's error.
constexpr uint16_t DLL_ERR_MISSING = 1;     // the file does not exist
constexpr uint16_t DLL_ERR_NOT_LIBRARY = 3;  // not a library of this system, or it would not load

struct DllLibrary {
  int16_t use_count;  // DllProc records that hold the library
  PdllModule module;  // 0: none
};

struct DllProc {
  uint32_t flags;
  void* address;
  DllLibrary* library;  // whose use count this proc holds
};

// The module, or 0 with the error word set.
PdllModule dll_load_library(SpecRoot* spec);
void dll_free_library(PdllModule module);
// The error word of the last failed load; it keeps its value until the next
// failure.
uint16_t dll_last_error();
// 1 when the file is a shared library of this system, else 0 (error word 3;
// also for a file shorter than the header).
int32_t dll_is_pe_file(SpecRoot* spec);

void dll_library_init(DllLibrary* library);
// 0 loaded; 1 the file does not exist; 3 it could not be loaded.
int32_t dll_library_load(DllLibrary* library, SpecRoot* spec);
void dll_library_unload(DllLibrary* library);
// A new proc holding the library (its use count raised), or null when the
// name is not exported or memory runs out.
DllProc* dll_library_get_proc(DllLibrary* library, const char* name);

void dll_proc_init(DllProc* proc);
void* dll_proc_address(const DllProc* proc);
// Destroys the proc and lowers its library's use count; the release that
// takes the count from 1 to 0 unloads and destroys the library.
void dll_proc_release(DllProc* proc);
