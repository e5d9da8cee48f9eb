// External code's door into the program: the call table of pextabi.h, the
// table of lent blocks behind it, and the set of the program's movable
// blocks that external code holds.
//
// Invariants: a lent block is known only by its id, with the size it was
// lent with, so every read and write of a request stays inside it; ids are
// never 0 and are given in rising order (a stale id names nothing until the
// 32-bit counter wraps); at most PEXTCALL_MAX_LENT blocks are lent at once.
// The table's lock, unlock and free reach only the blocks in the held set:
// those the program gave external code (it owns and frees them) or shared
// with it for a call (lock and unlock only); a block leaves the set when
// external code frees it or the program takes it back, and external code's
// locks end with it. Handles are small reused numbers, so a guessed one
// never reaches another block of the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pdll.h"
#include "platform/pextabi.h"
#include "platform/pmem.h"

constexpr size_t PEXTCALL_MAX_LENT = 4096;

// Lends size bytes at address: the block's id, 0 when the address is null
// or the table is full.
uint32_t pextcall_lend(void* address, uint32_t size);
void pextcall_take_back(uint32_t id);
// The block an id names and its size; null for an id that names none.
uint8_t* pextcall_block(uint32_t id, uint32_t* size);
size_t pextcall_live_lends();

// Lends a block for as long as the object lives: the program's lendings to
// an entry point for one call.
class PextcallLend {
 public:
  PextcallLend(void* address, uint32_t size) : id_(pextcall_lend(address, size)) {}
  ~PextcallLend() { pextcall_take_back(id_); }
  PextcallLend(const PextcallLend&) = delete;
  PextcallLend& operator=(const PextcallLend&) = delete;
  uint32_t id() const { return id_; }

 private:
  uint32_t id_;
};

// The program gives a block to external code, which owns it from now on
// (a result it frees, or answers back with); answers the block.
MemHandle pextcall_give_block(MemHandle block);
// The program lets external code lock and read one of its blocks for a
// call; it keeps the block and takes it back afterwards.
void pextcall_share_block(MemHandle block);
// The program takes back a block external code held (given or shared):
// true when it held it, and from now on it does not; false for any other
// handle, which the program must then leave alone (it is not one it may
// take from external code).
bool pextcall_take_block(MemHandle block);
bool pextcall_holds_block(MemHandle block);
size_t pextcall_held_blocks();

// Keeps external code from freeing a block it holds while the program uses
// it (a compiled block being evaluated, which may run external code); its
// locks stay as they are.
class PextcallPin {
 public:
  explicit PextcallPin(MemHandle block);
  ~PextcallPin();
  PextcallPin(const PextcallPin&) = delete;
  PextcallPin& operator=(const PextcallPin&) = delete;

 private:
  MemHandle block_;
};

const KvpCallTable* pextcall_table();
// Gives the call table to a library just loaded, when it exports
// KVP_TAKE_CALL_TABLE.
void pextcall_offer(PdllModule module);
// An entry point of a library: by its exported name, or for "@" followed
// by decimal digits by ordinal (pextabi.h); null when there is none.
void* pextcall_entry(PdllModule module, const char* name);
