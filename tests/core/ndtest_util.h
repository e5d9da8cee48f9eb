// Shared fixture of the world tests: a record-store folder per test, the
// world table, and worlds made in files by name; a node's property list as
// bytes.
#pragma once

#include <map>
#include <string>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "piece/flwopt.h"
#include "platform/pclock.h"
#include "rmtest_util.h"

namespace ndtest {

using rmtest::Bytes;
using Records = std::map<uint16_t, std::string>;

// The records of a world that belong to icons (not the world's own
// structures), by number.
inline Records icon_records(int32_t world) {
  Records out;
  for (uint32_t n = 2; n < 600; ++n) {
    const RecordKey key = ndworld_key(world, static_cast<uint16_t>(n));
    if (record_get_size(key) > 0 && !ndworld_holds_record(world, static_cast<uint16_t>(n))) {
      out[static_cast<uint16_t>(n)] = rmtest::get(key);
    }
  }
  return out;
}

// The node's whole property list, for comparing it before and after.
inline std::string plist_of(NodeId node) {
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(node, &size);
  return std::string(reinterpret_cast<const char*>(list), size);
}

class WorldTest : public rmtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(ndworld_alloc_table(), 1);
    pclock_freeze(0);  // the upgrade passes wait on the clock
  }
  void TearDown() override {
    ndworld_free_table();
    pclock_unfreeze();
    StoreTest::TearDown();
  }

  // A new file holding an empty world.
  ErrorCode create(int32_t world, const std::string& name, uint32_t kind = VERSION_KIND_PIECE) {
    rmtest::Spec spec(path(name));
    return ndworld_open_file(world, spec, version_stamp_handler, kind);
  }
  // Opens the world of an existing file.
  ErrorCode open(int32_t world, const std::string& name, uint32_t kind = VERSION_KIND_PIECE, int32_t writable = 1) {
    rmtest::Spec spec(path(name));
    return ndworld_open_world_file(world, spec, writable, version_stamp_handler, kind);
  }
  ErrorCode save_and_close(int32_t world) {
    ErrorCode error = ndworld_save(world, 0);
    ErrorCode closed = ndworld_close_file(world);
    return error ? error : closed;
  }
  // Opens the file as a bare store (no world) in the slot.
  ErrorCode open_store_only(int32_t slot, const std::string& name, uint32_t kind = VERSION_KIND_PIECE) {
    rmtest::Spec spec(path(name));
    return rmhnd_open_file(spec, slot, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, version_stamp_handler, kind, 0);
  }
  // Runs the compaction writer with the options from the world into a new
  // file bound to the slot, then closes that file; the writer's error.
  ErrorCode write_fresh_file(int32_t world, const std::string& name, int32_t slot, uint32_t options) {
    EXPECT_EQ(ndworld_flush(world, 0), 0);  // the writer reads the source's records
    rmtest::Spec spec(path(name));
    rmtest::stdfs::remove(path(name));
    fs_create_file(spec);
    const uint32_t kind = ndworld_is_library(world) ? VERSION_KIND_LIBRARY : VERSION_KIND_PIECE;
    EXPECT_EQ(rmhnd_open_file(spec, slot, RMHND_OPEN_WRITABLE, version_stamp_handler, kind, 1), 0);
    flwopt_progress_open(options & FLWOPT_PACKAGE ? "Packaging" : "Compacting");
    const ErrorCode error = flwopt_compact(options, world, slot);
    flwopt_progress_close(error == 0);
    EXPECT_EQ(rmhnd_close_file(slot), 0);
    return error;
  }
};

}  // namespace ndtest
