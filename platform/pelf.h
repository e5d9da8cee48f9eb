// Reading exported data of a host shared library (ELF) from its file,
// without loading it: a library's declarations must be readable while
// none of its code may run.
//
// An exported data object is a symbol of the library's dynamic symbol table
// of object type, defined in the library, with a size; its bytes are those
// the library's loadable segments put at the symbol's address, taken from
// the file.
//
// Invariants: every offset and size read from the file is checked against
// the file before any byte is read (through libelf's checked readers), and
// at most the caller's limit of bytes is ever copied; the file is only
// read, never mapped for execution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Windows error numbers of a failed read.
constexpr int PELF_ERR_BAD_FORMAT = 193;         // not a shared library (ELF shared object)
constexpr int PELF_ERR_NAME_NOT_FOUND = 1814;    // no such exported data object
constexpr int PELF_ERR_DATA_NOT_FOUND = 1812;    // the object has no bytes in the file, or more than the limit

// Copies the bytes of the exported data object named symbol of the library
// at an absolute Windows-form path into out. 0; 87 for a path that is not
// absolute; the file error (2, 3, 5, ...) when it cannot be opened; or one
// of the errors above. out is emptied on failure.
int pelf_read_data_symbol(const char* path, const char* symbol, size_t limit, std::vector<uint8_t>* out);
