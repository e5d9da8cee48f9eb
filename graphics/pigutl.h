// Utilities of graphics display lists.
//
// Only the delete of the records a list refers to is here so far. Until
// display lists are read, a list is taken to refer to no records.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Deletes the record of every stored bitmap of the list in the file; 0.
int32_t pigutl_delete_records(MemHandle list, int32_t file);
