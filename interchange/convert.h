// Upgrade passes: files written by earlier builds of the current format
// carry a lower version in header slot 34. After a world opens, a chain of
// passes brings it to version 15, one version step each. A pass checks
// whether it is needed, shows the progress dialog with its own text, does
// its work, records its version and marks the world modified.
//
// Invariant: a pass that fails or is cancelled records nothing, so the
// next opening resumes at the first pass not done; versions recorded by
// earlier passes of the chain stay.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"

// One pass over one open world. The eight operations are virtual, in this
// order: target version, current version, applies, begin, run, record
// version, cleanup, mark modified.
class UpgradePass {
 public:
  explicit UpgradePass(int32_t world) : world_(world) {}
  UpgradePass(const UpgradePass&) = delete;
  UpgradePass& operator=(const UpgradePass&) = delete;

  virtual int32_t target_version() = 0;
  // The world's format version.
  virtual int32_t current_version();
  // current version < target version.
  virtual bool applies();
  // Closes a progress dialog left open.
  virtual ErrorCode begin();
  virtual ErrorCode run() = 0;
  // Writes the target version into the header.
  virtual ErrorCode record_version();
  virtual void cleanup();
  virtual void mark_modified();

 protected:
  ~UpgradePass() = default;
  int32_t world_;
};

// Fixes icons that share one library-link name (version 10).
class UpgradePass10 : public UpgradePass {
 public:
  using UpgradePass::UpgradePass;
  int32_t target_version() override { return 10; }
  bool applies() override;
  ErrorCode run() override;
  void cleanup() override;
};

// Expands a root record stored shorter than the current root (version 11).
class UpgradePass11 : public UpgradePass {
 public:
  using UpgradePass::UpgradePass;
  int32_t target_version() override { return 11; }
  bool applies() override;
  ErrorCode run() override;
  void cleanup() override;
};

// Version 12 has no work: the pass never applies.
class UpgradePass12 : public UpgradePass {
 public:
  using UpgradePass::UpgradePass;
  int32_t target_version() override { return 12; }
  bool applies() override { return false; }
  ErrorCode run() override { return 0; }
};

// Converts the older sound header of every button state that has its own
// sound (version 13).
class UpgradePass13 : public UpgradePass {
 public:
  using UpgradePass::UpgradePass;
  int32_t target_version() override { return 13; }
  bool applies() override;
  ErrorCode run() override;
  void cleanup() override;
};

// Rebuilds the trigger list of every compiled expression (version 14). A
// cancel ends the walk with 1223 and records nothing, so that no icon is
// left without its lists.
class UpgradePass14 : public UpgradePass {
 public:
  using UpgradePass::UpgradePass;
  int32_t target_version() override { return 14; }
  ErrorCode run() override;
  void cleanup() override;
};

// A checker of one table of the file's user-function declarations, whose
// record number stands in a header slot. The table is a tagged list. Five
// virtual operations in order: load, check structure, check all entries,
// check one entry, repair.
class TableCheck {
 public:
  TableCheck(int32_t world, int32_t slot) : world_(world), slot_(slot) {}
  TableCheck(const TableCheck&) = delete;
  TableCheck& operator=(const TableCheck&) = delete;

  // 1 when the table's record could be loaded.
  virtual int32_t load();
  // The entries fit the record and there is at least one.
  virtual bool check_structure();
  virtual bool check_all_entries();
  virtual bool check_entry(const uint8_t* value, uint16_t length) = 0;
  // Drops the table: its header slot becomes 0.
  virtual void repair();

  // Loads and checks; true when the table is loaded and fails a check.
  bool failed();
  // Releases the table's record.
  void release();

 protected:
  ~TableCheck() { release(); }
  int32_t world_;
  int32_t slot_;
  MemHandle block_ = 0;
  RecordKey key_ = 0;
};

// Names inside the library (slot 13): at most 41 bytes, one terminated text.
class TableCheckNames : public TableCheck {
 public:
  explicit TableCheckNames(int32_t world) : TableCheck(world, 13) {}
  bool check_entry(const uint8_t* value, uint16_t length) override;
};

// Texts (slot 14): one terminated text.
class TableCheckTexts : public TableCheck {
 public:
  explicit TableCheckTexts(int32_t world) : TableCheck(world, 14) {}
  bool check_entry(const uint8_t* value, uint16_t length) override;
};

// Type letters (slot 15): every character one of "ABWUFDSCILPV".
class TableCheckTypes : public TableCheck {
 public:
  explicit TableCheckTypes(int32_t world) : TableCheck(world, 15) {}
  bool check_entry(const uint8_t* value, uint16_t length) override;
};

// Drops damaged user-function tables (version 15).
class UpgradePass15 : public UpgradePass {
 public:
  explicit UpgradePass15(int32_t world);
  int32_t target_version() override { return 15; }
  bool applies() override;
  ErrorCode run() override;
  void cleanup() override;
  ~UpgradePass15();

 private:
  TableCheckNames names_;
  TableCheckTexts texts_;
  TableCheckTypes types_;
  bool failed_[3] = {};
};

// The runner: applies? (no: 0) -> begin -> run -> cleanup -> a failed run
// returns its code -> record version -> mark modified. 1223 means the user
// cancelled in the progress dialog.
ErrorCode convert_run_pass(UpgradePass& pass);
// The chain for a world just opened: 0, or the first error. Files above
// version 14 are left alone.
ErrorCode convert_upgrade_file(int32_t world);
// Adds the upgrade's world keeper (core/worldkeep, slot UPGRADE): an opened
// world of an older format is upgraded.
void convert_add_world_keeper();
