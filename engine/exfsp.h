// File names as the running piece presents them, and the records folder.
//
// The records folder is chosen in this order: the settings key
// "RecordsLocation" in the section named after the piece's file name
// without extension; the same key in section "Directory"; else the Windows
// folder followed by "KV3_DATA\" (string 1507), added only while the path
// stays below 251 characters.
//
// Only these two questions are here so far: the short and network forms of
// names that the run can choose come with the engine.
#pragma once

#include <cstdint>

#include "core/errcode.h"

class SpecRoot;

// Copies the file name that the file spec names into buffer; 0, or the
// file spec's error.
ErrorCode exfsp_file_name(SpecRoot* spec, char* buffer, int32_t size);
// Copies the records folder, with a final backslash, into buffer; 0, or 2
// when it does not fit or cannot be had.
ErrorCode exfsp_records_location(char* buffer, int32_t size);
