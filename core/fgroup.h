// Field groups: records of the record store whose data is one PropList,
// read and written one field (tag) at a time. File-wide tables, shared
// resources and per-file settings live in them.
//
// Each operation loads the record, works on it and releases it again (the
// lock operations keep it loaded until the matching unlock). A missing
// record reads as an empty group and resets the store's last error to 0; a
// group that loses its last field is deleted from the store. A stored group
// is untrusted: reads never pass the record's length.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/mgroup.h"
#include "core/rmfmt.h"

// Readers.
uint32_t fg_get_block(RecordKey key, uint16_t tag, void* buffer, uint32_t size);
uint32_t fg_get_size(RecordKey key, uint16_t tag);
int32_t fg_get_str(RecordKey key, uint16_t tag, char* buffer, uint32_t size);
// A new block with the value; null when missing or out of memory.
MemHandle fg_get_hand_g(RecordKey key, uint16_t tag);
uint16_t fg_tag_at(RecordKey key, int32_t n);
// 1 and the four i16 values of an 8-byte field widened to i32; else the
// rectangle is zeroed and 0 returned.
int32_t fg_get_rect16(RecordKey key, uint16_t tag, int32_t rect[4]);

// Writers (results are ErrorCodes).
// Sets a field, lifting the list's 65504-byte limit; length 0 deletes it.
// Record number 0 or tag 0 do nothing (0). 8 when the field cannot be set:
// the record keeps its previous fields.
ErrorCode fg_put_block(RecordKey key, uint16_t tag, const void* data, uint32_t length);
ErrorCode fg_put_hand(RecordKey key, uint16_t tag, MemHandle block, uint32_t length);
ErrorCode fg_put_str(RecordKey key, uint16_t tag, const char* string);
// Two / four i16; 160 when a value lies outside -32768 ... 32767.
ErrorCode fg_put_point16(RecordKey key, uint16_t tag, int32_t x, int32_t y);
ErrorCode fg_put_rect16(RecordKey key, uint16_t tag, const int32_t rect[4]);
// Deletes the field and writes the record back; a record left without
// fields is deleted. Returns the store's last error.
ErrorCode fg_delete_field(RecordKey key, uint16_t tag);

// The field's value in place inside the loaded record, which stays loaded
// and locked until fg_unlock_block; null when missing.
uint8_t* fg_lock_block(RecordKey key, uint16_t tag, uint16_t* length);
// Unlocks, writes the record back when changed, releases it. Nothing for a
// null value address.
ErrorCode fg_unlock_block(RecordKey key, int32_t changed, const void* value);
// Copies length bytes over the start of an existing field and writes the
// record back; 1 when done, 0 when the field is missing or shorter.
int32_t fg_overwrite(RecordKey key, uint16_t tag, const void* data, uint32_t length);
// mgroup_enumerate over the record, written back when a callback reported
// a change; the tag where the walk stopped.
uint16_t fg_enumerate(RecordKey key, MgroupCallback callback, void* context);
