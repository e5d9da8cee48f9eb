// The flat entry points through which all code outside the file-spec family
// names files: new, copied and released specs, their parts, comparisons,
// volume questions, memory-based specs and location lists.
//
// A spec reference is the file spec object itself. Error codes: 0 success; 2 the
// asked part is missing (no folder, no name, empty path); 8 out of memory;
// 8004 a null spec or list where one is required. Null specs are answered
// with 8004 by the setters and the dispatching getters, with 0 by the yes/no
// questions and with 2 by the full-path and short-path copies; a memory
// spec given to an operation of disk specs is answered as a null spec. No
// entry point shows a message.
//
// Type code: up to four characters of an extension packed in text order (the
// first character in the low byte), padded with zero bytes.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "platform/pmem.h"

class SpecRoot;
class FileSpecList;

using TypeCode = uint32_t;

// The manager: made at start-up (1 when it could be made), destroyed as the
// last step of shutdown.
int fspglue_init_manager();
void fspglue_free_manager();
void fspglue_mark_network_stale();

SpecRoot* fspglue_spec_ref(SpecRoot* spec);

// Creating and releasing specs.
SpecRoot* fspglue_new_spec();
// A new spec naming a new empty temporary file ("untit..." in the
// temporary folder); none when it cannot be made, among others when the
// temporary folder is not known.
SpecRoot* fspglue_new_temp_spec();
SpecRoot* fspglue_new_memory_spec(MemHandle block, int32_t length, int32_t capacity);
// The out spec is set even when setting the path fails; the caller releases it.
ErrorCode fspglue_new_spec_from_path(const char* path, SpecRoot** out);
ErrorCode fspglue_new_spec_from_folder(const char* path, SpecRoot** out);
ErrorCode fspglue_new_spec_from_list(FileSpecList* list, SpecRoot** out, int32_t* changed);
SpecRoot* fspglue_copy_spec(SpecRoot* spec);
// 1 when the target now holds a copy of the source; 0 between kinds.
int32_t fspglue_assign_spec(SpecRoot* target, SpecRoot* source);
ErrorCode fspglue_free_spec(SpecRoot* spec);

// Parts of a disk spec.
ErrorCode fspglue_set_raw_path(SpecRoot* spec, const char* path);
ErrorCode fspglue_set_spec_from_list(FileSpecList* list, SpecRoot* spec, int32_t* changed);
ErrorCode fspglue_set_folder(SpecRoot* spec, const char* path);
ErrorCode fspglue_set_folder_handle(SpecRoot* spec, MemHandle block);
ErrorCode fspglue_get_folder(SpecRoot* spec, char* buffer, int32_t size);
ErrorCode fspglue_get_folder_handle(SpecRoot* spec, MemHandle* out_block, int32_t* out_size);
ErrorCode fspglue_get_drive_root(SpecRoot* spec, char* buffer, int32_t size);
ErrorCode fspglue_set_file_name(SpecRoot* spec, const char* name);
ErrorCode fspglue_get_file_name(SpecRoot* spec, char* buffer, int32_t size);
ErrorCode fspglue_get_base_name(SpecRoot* spec, char* buffer, int32_t size);
ErrorCode fspglue_set_extension(SpecRoot* spec, TypeCode code);
// The extension's first three characters and a zero; 0 when it fails.
ErrorCode fspglue_get_extension(SpecRoot* spec, TypeCode* out_code);
ErrorCode fspglue_get_full_path(SpecRoot* spec, char* buffer, int32_t size);
// The full path in the host's form; "" for a null or memory file, or a
// path the host cannot name.
std::string fspglue_get_host_path(SpecRoot* spec);
ErrorCode fspglue_get_short_path(SpecRoot* spec, char* buffer, int32_t size);
// Converts a disk spec in place: a network path on a mapped drive to its
// drive-letter form (drive_based), then every component to its short
// (8.3) name (short_names). A part that cannot be converted stays as it is.
ErrorCode fspglue_convert_forms(SpecRoot* spec, int32_t drive_based, int32_t short_names);
// Modes: 0 the file name, 1 the shortened path with '&' doubled (for menus),
// 2 to 4 the path as stored; memory specs: "Memory Based File".
ErrorCode fspglue_get_display_name(SpecRoot* spec, char* buffer, int32_t size, int32_t mode);
ErrorCode fspglue_set_drive(SpecRoot* spec, char letter);
int32_t fspglue_has_drive(SpecRoot* spec);
int32_t fspglue_root_length(SpecRoot* spec);
ErrorCode fspglue_set_file_type(SpecRoot* spec, TypeCode code);
uint32_t fspglue_set_option(SpecRoot* spec, uint32_t value);
ErrorCode fspglue_refresh_long_names(SpecRoot* spec);

// Questions about specs.
int32_t fspglue_is_memory_spec(SpecRoot* spec);
int32_t fspglue_same_file(SpecRoot* spec, SpecRoot* other);
int32_t fspglue_same_folder(SpecRoot* spec, SpecRoot* other);
int32_t fspglue_same_name(SpecRoot* spec, SpecRoot* other);
int32_t fspglue_same_extension(SpecRoot* spec, SpecRoot* other);
// Free bytes of the file spec's volume, capped at 2147483647; 0 on failure.
int32_t fspglue_free_disk_bytes(SpecRoot* spec);
int32_t fspglue_cluster_bytes(SpecRoot* spec);
int32_t fspglue_name_fits_volume(SpecRoot* spec);

// Memory-based specs.
ErrorCode fspglue_set_memory_block(SpecRoot* spec, MemHandle block, int32_t length, int32_t capacity);
ErrorCode fspglue_get_memory_block(SpecRoot* spec, MemHandle* out_block, int32_t* out_length, int32_t* out_capacity);

// Location lists.
FileSpecList* fspglue_new_spec_list();
// None when the stored form cannot be loaded; size is cut to the block's.
FileSpecList* fspglue_spec_list_from_block(MemHandle block, int32_t size);
MemHandle fspglue_spec_list_to_block(FileSpecList* list, int32_t* out_size);
ErrorCode fspglue_free_spec_list(FileSpecList* list);
ErrorCode fspglue_spec_list_set_primary(FileSpecList* list, SpecRoot* spec);
ErrorCode fspglue_list_display_name(FileSpecList* list, char* buffer, int32_t size, int32_t mode);

// Type codes.
TypeCode fspglue_pack_type_code(TypeCode* out, const char* text);  // three characters and a zero
TypeCode fspglue_upper_type_code(const char* text);                // four characters, upper-cased
