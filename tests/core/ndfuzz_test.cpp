// Damaged world files: seeded damage to the records of small valid worlds
// (bytes flipped, records cut or extended through the store) and to the
// raw file (flips, truncations, extensions), and a header whose slot names
// another structure's record, which the rounds reach only rarely. Each
// damaged file is opened as a world; when it opens, every node is walked
// and read (record, title, link name, comment, property list, chunk list),
// the tree is walked in every mode, a few edits are made and the world is
// saved and opened again. Every step answers 0 or an error code: no fault,
// no hang.
#include <random>
#include <set>

#include "core/chunk.h"
#include "core/fspglue.h"
#include "core/fgroup.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "ndtest_util.h"

namespace {

using ndtest::Bytes;

// The errors a damaged file may lead to. A code outside this set fails the test even though the
// call did report an error.
const std::set<ErrorCode> kNdfuzzErrors = {ERR_OUT_OF_MEMORY,    ERR_DISK_FULL,        ERR_INVALID_ARGUMENT,
                                     ERR_FILE_DAMAGED,     ERR_FORMAT_TOO_OLD,   ERR_MISSING_RECORD,
                                     ERR_WRONG_KIND,       ERR_SHORT_READ,       ERR_FORMAT_TOO_NEW,
                                     ERR_OTHER_BYTE_ORDER, ERR_OLD_FORMAT_UNCONVERTIBLE, ERR_DIRECTORY_FULL};

int32_t ndfuzz_collect(RecordKey key, void* context, const RecordDirEntry*) {
  static_cast<std::vector<uint16_t>*>(context)->push_back(rmfmt_key_number(key));
  return 0;
}

class NdfuzzTest : public ndtest::WorldTest {
 protected:
  void TearDown() override {
    clib_free();
    cllibs_free();
    WorldTest::TearDown();
  }
  // A small world with something in every stored structure.
  Bytes base(const std::string& name, int32_t version) {
    cllibs_init();
    clib_init();
    EXPECT_EQ(create(1, name), 0);
    // Library links: a library (whose file is missing) and a link table.
    FileSpecList* where = fspglue_new_spec_list();
    SpecRoot* spec = nullptr;
    EXPECT_EQ(fspglue_new_spec_from_path(ppath_from_host(path("lib.kvl").string()).c_str(), &spec), 0);
    fspglue_spec_list_set_primary(where, spec);
    fspglue_free_spec(spec);
    const int32_t library = cllibs_new_entry(0, 0, where);
    EXPECT_EQ(clib_new_link_table(1), 1);
    NodeId root = ndworld_node(1, NODE_ROOT);
    NodeId map = node_create(1, NODE_MAP, "Map", 0);
    node_link(map, root, 2);
    NodeId frame = node_create(1, NODE_FRAMEWORK, "Frame", 0);
    node_link(frame, map, 2);
    NodeId inter = node_create(1, NODE_INTERACTION, "Ask", 0);
    node_link(inter, map, 1);
    for (int i = 0; i < 30; ++i) {
      // Types run from 1 to 13 and start again: icon 12 gets type 13 and icon 13 gets type 1.
      int32_t type = 1 + i % 13;
      NodeId n = node_create(1, type, ("icon " + std::to_string(i)).c_str(), 0);
      NodeId parent = i % 3 == 0 ? frame : i % 3 == 1 ? inter : map;
      node_link(n, parent, parent == frame ? 2 + i % 3 : 2);
      // Lengths run from 1 to 30, so both padded and unpadded property values are stored.
      std::string value(static_cast<size_t>(i + 1), static_cast<char>('a' + i));
      ndgroup_set_prop(n, static_cast<uint16_t>(1000 + i), value.data(), static_cast<uint32_t>(value.size()));
      if (i % 4 == 0) node_set_comment(n, "remark");
      // The multiples of 5 give just "link0" and "link5", three nodes each, so the world holds
      // link names shared between nodes.
      if (i % 5 == 0) ndlib_set_link_name(n, ("link" + std::to_string(i % 10)).c_str());
      if (type == NODE_DISPLAY || type == NODE_CALC) {
        LibraryLink entry{};
        entry.icon = static_cast<int16_t>(7 + i);
        entry.type = static_cast<int16_t>(type);
        ndlib_set_link(n, clib_find_or_add_link(1, &entry, ("pic" + std::to_string(i)).c_str(), library));
      }
      if (type == NODE_SOUND) {
        MemHandle list = ndchunk_new_list(1);
        MemHandle data = mem32_new_copy("sound data", 10);
        // A successful write hands the data to the chunk list. After a failure it still belongs to
        // this code and is freed here.
        if (chunk_write_chunk(list, 1, data, 10) == 0) {
          chunk_release(list, 1);
        } else {
          pmem_free(data);
        }
        ndchunk_attach_list(n, list, 0);
      }
    }
    // This node is never linked to a parent, so the file also holds a detached one.
    node_create(1, NODE_DISPLAY, "Loose", 0);
    fg_put_str(ndworld_key(1, 300), 1, "MyFunc");
    ndworld_set_slot(1, 13, 300);
    ndworld_set_version(1, version);
    // Among thirty icons, types 1 to 4 occur three times and the others twice. The 5 is therefore
    // 3 + 2 for the two types given links, each link having its own "pic" name.
    EXPECT_EQ(clib_count_links(1, 3, library), 5);
    EXPECT_EQ(save_and_close(1), 0);
    return rmtest::read_file(path(name));
  }

  // The file's header slot made to name the record of another slot.
  void name_other_record(int32_t slot, int32_t other) {
    ASSERT_EQ(open_store_only(5, "fuzz.kvp"), 0);
    std::string header = rmtest::get(rmfmt_key(5, 1));
    // A slot is a two-byte record number at twice its index, so 200 bytes cover slots 0 to 99.
    ASSERT_GE(header.size(), 200u);
    header[2 * slot] = header[2 * other];
    header[2 * slot + 1] = header[2 * other + 1];
    EXPECT_EQ(rmtest::put(rmfmt_key(5, 1), header), 0);
    EXPECT_EQ(rmhnd_flush(5, 0), 0);
    rmhnd_close_file(5);
  }

  // Damage inside records, through the store, so that the store opens.
  void damage_records(std::mt19937* random) {
    ASSERT_EQ(open_store_only(5, "fuzz.kvp"), 0);
    std::vector<uint16_t> numbers;
    rmdir_for_each(5, ndfuzz_collect, &numbers);
    if ((*random)() % 4 == 0 && !numbers.empty()) {
      // A header slot that names another structure's record.
      static const int32_t kSlots[] = {0, 2, 3, 4, 9, 10, 13, 14, 15, 28, 35, 94, 95, 98, 99, 5, 6, 7, 36};
      std::string header = rmtest::get(rmfmt_key(5, 1));
      if (header.size() >= 200) {
        int32_t slot = kSlots[(*random)() % (sizeof kSlots / sizeof kSlots[0])];
        uint16_t number = numbers[(*random)() % numbers.size()];
        // The number is stored low byte first: record 300 becomes the bytes 44 and 1.
        header[2 * slot] = static_cast<char>(number);
        header[2 * slot + 1] = static_cast<char>(number >> 8);
        EXPECT_EQ(rmtest::put(rmfmt_key(5, 1), header), 0);
      }
    }
    int records = static_cast<int>((*random)() % 3);
    for (int r = 0; r < records && !numbers.empty(); ++r) {
      RecordKey key = rmfmt_key(5, numbers[(*random)() % numbers.size()]);
      std::string data = rmtest::get(key);
      // Empty data has to be skipped, since the modulo by its size below would divide by zero.
      if (data.empty() || data[0] == '<') continue;
      switch ((*random)() % 4) {
        case 0:
          // The remainder is below the old size, so the record always gets shorter, possibly down
          // to nothing.
          data.resize((*random)() % data.size());
          break;
        case 1:
          for (uint32_t i = 1 + (*random)() % 40; i > 0; --i) data.push_back(static_cast<char>((*random)()));
          break;
        // Takes draws 2 and 3, which makes flipped bytes twice as likely as either cutting or
        // extending.
        default:
          for (uint32_t i = 1 + (*random)() % 6; i > 0; --i) {
            // The mask is 1 to 255 and never 0, so each flip changes the byte it hits.
            data[(*random)() % data.size()] ^= static_cast<char>(1 + (*random)() % 255);
          }
      }
      EXPECT_EQ(rmtest::put(key, data), 0);
    }
    EXPECT_EQ(rmhnd_flush(5, 0), 0);
    rmhnd_close_file(5);
  }

  // Does not stop the round on a bad code. The failure is recorded, and HasFailure ends the loop
  // before the next round.
  void check(ErrorCode error, const char* step) {
    EXPECT_TRUE(error == 0 || kNdfuzzErrors.count(error)) << step << " gave " << error;
  }

  // Reads everything the world has, then edits and saves it.
  void exercise(std::mt19937* random) {
    cllibs_init();
    clib_init();
    ErrorCode opened = open(1, "fuzz.kvp");
    check(opened, "open");
    // Refusing the file is a valid outcome, but the failed open must not leave the world half
    // open.
    if (opened) {
      EXPECT_FALSE(ndworld_is_open(1));
      return;
    }
    ++opened_;
    int32_t capacity = ndworld_capacity(1);
    // Goes through each index up to the capacity, whether or not a node is there, so the readers
    // must also cope with empty places. Their answers are ignored: the point is that they return.
    for (int32_t i = 0; i < capacity; ++i) {
      NodeId n = ndworld_node(1, static_cast<uint32_t>(i));
      char text[512];
      node_get_title(n, text, sizeof text);
      ndlib_get_link_name(n, text, sizeof text);
      node_get_comment(n, text, sizeof text);
      node_get_parent(n);
      node_get_list_head(n, 3);
      node_get_position(n);
      node_is_attached(n);
      node_get_display_map(n);
      ndlib_get_link(n);
      clib_get_library_icon(n);
      clib_get_graphics_record(n);
      uint32_t size = 0;
      const uint8_t* list = ndgroup_get_plist_ptr(n, &size);
      // Positions start at 1 and tag 0 ends the loop. The size goes along with each call to keep
      // the readers inside a damaged list.
      for (int32_t t = 1; mgroup_tag_at(list, size, t) != 0; ++t) {
        mgroup_value_length(list, size, mgroup_tag_at(list, size, t));
      }
      ndgroup_enum_props(n, [](uint16_t, uint8_t*, uint16_t, void*, MgroupControl*) -> int32_t { return 1; }, nullptr);
      // The list returned is the caller's own and is freed here for each node.
      if (MemHandle chunks = ndchunk_get_list(n)) {
        chunk_total_size(chunks);
        chunk_checksum(chunks);
        chunk_free_list(chunks);
      }
    }
    int32_t visits = 0;
    auto count = [](NodeId, void* v) -> int32_t {
      ++*static_cast<int32_t*>(v);
      return 1;
    };
    for (uint32_t start : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_FIRST_ICON + 2}) {
      // Three starts times ten modes make 30 walks. If none visits more nodes than the world has
      // room for, the total is at most 30 * capacity, which is checked below. Links damaged into a
      // loop would break that bound or never finish.
      for (int32_t mode = 0; mode <= 9; ++mode) node_walk(ndworld_node(1, start), mode, count, &visits);
      node_check_subtree(ndworld_node(1, start));
    }
    EXPECT_LE(visits, 30 * capacity);
    // Runs from 0 to one past the count, so a number off either end is asked for as well.
    for (int32_t link = 0; link <= clib_count_entries(1) + 1; ++link) {
      char name[300];
      LibraryLink entry{};
      clib_get_link_name(1, link, name, sizeof name);
      if (clib_get_link_entry(1, link, &entry)) cllibs_get_library_name(entry.library, name, sizeof name);
    }
    clib_reopen_libraries(1);

    // Edits.
    NodeId fresh = node_create(1, 1 + static_cast<int32_t>((*random)() % 13), "fresh", 0);
    if (fresh) {
      node_link(fresh, ndworld_node(1, NODE_ROOT), 2);
      ndgroup_set_prop(fresh, 50, "value", 5);
      ndlib_set_link_name(fresh, "link1");
      // Damage may have cost the world its link table, so one is ensured before a link is added.
      if (clib_ensure_link_table(1) && node_get_type(fresh) == NODE_DISPLAY) {
        LibraryLink entry{};
        entry.icon = 9;
        entry.type = NODE_DISPLAY;
        ndlib_set_link(fresh, clib_find_or_add_link(1, &entry, "fresh link", 1));
      }
    }
    // The index is drawn from 40 places starting at the first icon and may name no node, hence the
    // check before editing.
    NodeId some = ndworld_node(1, NODE_FIRST_ICON + (*random)() % 40);
    if (node_is_valid(some)) {
      node_set_title(some, "retitled");
      // Tag 1003 is what base gave icon 3, with four bytes. There the value shrinks to one byte;
      // an icon without the tag gains an entry.
      ndgroup_set_prop(some, 1003, "x", 1);
    }
    ErrorCode saved = ndworld_save(1, 0);
    check(saved, "save");
    ndworld_close_file(1);
    // The world is already closed here. A save that failed with an accepted code ends the round
    // without counting as saved.
    if (saved) return;
    ++saved_;
    ErrorCode again = open(1, "fuzz.kvp");
    check(again, "reopen");
    ndworld_close_file(1);
  }

  int opened_ = 0;
  int saved_ = 0;
};

TEST_F(NdfuzzTest, DamagedWorldsNeverCrashOrHang) {
  const int kRounds = 40;
  std::vector<Bytes> bases = {base("current.kvp", 15), base("older.kvp", 14)};
  // The fixed seed repeats the same damage on each run. One generator serves the rounds in turn,
  // so adding or removing a draw anywhere changes the damage that follows, and a failing round
  // cannot be reached without running those before it.
  std::mt19937 random(20250301);
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    for (size_t b = 0; b < bases.size(); ++b) {
      SCOPED_TRACE("round " + std::to_string(round) + ", base " + std::to_string(b));
      Bytes file = bases[b];
      // Out of ten draws, six damage records through the store, two flip raw bytes, one truncates
      // the file and one extends it.
      uint32_t kind = random() % 10;
      if (kind < 6) {
        rmtest::write_file(path("fuzz.kvp"), file);
        damage_records(&random);
      } else if (kind < 8) {
        for (uint32_t f = 1 + random() % 8; f > 0; --f) file[random() % file.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        rmtest::write_file(path("fuzz.kvp"), file);
      } else if (kind < 9) {
        // The new length can be 0, so an empty file is among the inputs.
        file.resize(random() % file.size());
        rmtest::write_file(path("fuzz.kvp"), file);
      } else {
        for (uint32_t i = 1 + random() % 64; i > 0; --i) file.push_back(static_cast<uint8_t>(random()));
        rmtest::write_file(path("fuzz.kvp"), file);
      }
      exercise(&random);
    }
  }
  // The library locations' slot names the text styles' record (slot 25).
  rmtest::write_file(path("fuzz.kvp"), bases[0]);
  name_other_record(CLLIBS_SLOT_LOCATIONS, 25);
  exercise(&random);
  // Much of the damage leaves a world that still opens and saves.
  EXPECT_GT(opened_, 3 * kRounds / 8);
  // With 40 rounds the bound is 3 * 40 / 8 = 15, out of 81 files tried. Without it the test would
  // also pass if each file were refused at opening and nothing behind that were exercised.
  EXPECT_GT(saved_, 3 * kRounds / 8);
}

}  // namespace
