// External code's door into the program: the call table of pextabi.h and
// the table of lent blocks behind it.
//
// Invariants: a lent block is known only by its id, with the size it was
// lent with, so every read and write of a request stays inside it; ids are
// never 0 and are given in rising order (a stale id names nothing until the
// 32-bit counter wraps); at most PEXTCALL_MAX_LENT blocks are lent at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pdll.h"
#include "platform/pextabi.h"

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

const KvpCallTable* pextcall_table();
// Gives the call table to a library just loaded, when it exports
// KVP_TAKE_CALL_TABLE.
void pextcall_offer(PdllModule module);
