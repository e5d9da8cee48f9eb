// Test hook of the host file layer: a write journal that models a power
// cut. While it runs, every write, size change and flush of a host file is
// counted and noted: for each file, the bytes it had when the journal first
// saw it plus every operation since, until a flush makes them durable. At
// the armed count the power goes: that operation and every later one fail
// with error 1117 and change nothing. A test then builds the files the disk
// could hold after the cut (the durable bytes plus any subset of the
// operations since the last completed flush) and checks that each opens.
// Files are told apart by their identity on the disk, so a file keeps its
// journal when it is closed, opened again or renamed.
// While the journal runs, a flush is the journal's alone: the host is not
// asked to sync.
//
// Invariant: with the journal off (the default) the host calls go straight
// through; nothing here is used outside tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/phostfile.h"

// One operation since the file's last completed flush.
struct PjournalOp {
  bool resize;                 // a size change to position
  int64_t position;            // where the bytes went, or the new size
  std::vector<uint8_t> bytes;  // the bytes written
};

void pjournal_start();
// Forgets everything and lets the host calls through again.
void pjournal_stop();
// The power goes at the (n + 1)-th operation from now (n = 0: the next
// one); -1 never.
void pjournal_cut_after(int64_t n);
bool pjournal_is_cut();
// The power comes back (a failing disk recovers): operations reach the
// host again and are noted as before; nothing is armed.
void pjournal_power_back();
// Operations counted since the journal started or the cut was last armed.
int64_t pjournal_count();
// The durable bytes of a file and the operations since its last completed
// flush; false when the journal never saw the file.
bool pjournal_file_state(PhostFile file, std::vector<uint8_t>* durable, std::vector<PjournalOp>* pending);
// The same for the file that a host path names now (after renames).
bool pjournal_path_state(const char* host_path, std::vector<uint8_t>* durable, std::vector<PjournalOp>* pending);
// A file that is deleted, or emptied by being created again, starts afresh:
// its old journal is dropped, so that a later file given the same place on
// the disk is not mistaken for it.
void pjournal_forget_path(const char* host_path);
void pjournal_forget(PhostFile file);
// The durable bytes with the kept operations applied in order.
std::vector<uint8_t> pjournal_image(const std::vector<uint8_t>& durable, const std::vector<PjournalOp>& pending,
                                    const std::vector<bool>& keep);

// Called by the host file layer before it acts; 0 to go on, or the error of
// a cut.
bool pjournal_active();
int pjournal_write(PhostFile file, const void* data, uint32_t count);
int pjournal_write_at(PhostFile file, const void* data, uint32_t count, int64_t position);
int pjournal_set_size(PhostFile file, int64_t length);
int pjournal_flush(PhostFile file);
// A rename counts as one operation; it happens whole or not at all.
int pjournal_rename();
