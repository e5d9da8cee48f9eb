// Shared fixture of the world tests: a record-store folder per test, the
// world table, and worlds made in files by name.
#pragma once

#include <map>
#include <string>

#include "core/ndworld.h"
#include "core/record.h"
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
};

}  // namespace ndtest
