// The file-spec manager: the one owner of file specs. It keeps a pool of 30
// ready disk specs, so that the many short-lived specs of file operations
// need no allocation (a full pool falls back to allocating), and the table of
// mapped network drives, which is read again only after it was marked stale.
//
// Invariants: a pool spec is handed out only while its in-use flag is clear
// and comes back reset; specs made outside the pool are destroyed on release.
// The network-drive table holds 8-byte entries (local name block, remote
// name block; 0 for an empty name); an empty table holds no block at all.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "core/fspec.h"
#include "core/wbs.h"

constexpr int32_t FSPMGR_POOL_SIZE = 30;

// Made at start-up (1 when it could be made) and destroyed as the last step
// of shutdown. Every other operation makes the manager when there is none.
int fspmgr_create();
void fspmgr_destroy();

DiskFileSpec* fspmgr_new_disk_spec();
// A new disk spec naming a new empty temporary file; none, with *error set,
// when the file cannot be made.
DiskFileSpec* fspmgr_new_temp_spec(ErrorCode* error);
MemoryFileSpec* fspmgr_new_memory_spec();
// A new spec of the same kind and contents; none when that fails.
SpecRoot* fspmgr_copy_spec(SpecRoot* spec);
// 1 when target now holds a copy of source; 0 between kinds or on failure.
int fspmgr_assign_spec(SpecRoot* target, SpecRoot* source);
void fspmgr_release_spec(SpecRoot* spec);
bool fspmgr_is_pool_spec(const SpecRoot* spec);

void fspmgr_mark_network_stale();
// Reads the network-drive table again when it is stale; 0 or an error (the
// table then stays stale).
ErrorCode fspmgr_refresh_drives();
// Walks the table from its first entry: false after the last one.
void fspmgr_start_drive_walk();
bool fspmgr_next_drive(std::string* local, std::string* remote);
