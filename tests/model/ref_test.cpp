// References between icons and their back-pointer lists: finding them in
// each place, renumbering and dropping them, keeping the lists as
// references change, rebuilding, and lists read from damaged files.
#include "model/ref.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/nodeprop.h"
#include "reftest_util.h"
#include "core/fgroup.h"
#include "core/ndgroup.h"
#include "core/record.h"
#include "core/set.h"
#include "model/bkptr.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "script/ev_scan.h"
#include "script/sysvar.h"

namespace {

using Entries = std::vector<std::pair<uint16_t, uint16_t>>;

class RefTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "refs.kvp"), 0);
  }
  NodeId make(int32_t type, const char* title, NodeId parent = 0) {
    NodeId n = node_create(1, type, title, 0);
    EXPECT_NE(n, 0u);
    EXPECT_EQ(node_link_at(n, parent ? parent : root_, 2, node_count_children(parent ? parent : root_) + 1), 1);
    return n;
  }
  // Compiles the text for the icon and stores it as the property.
  void set_expression(NodeId icon, uint16_t tag, const char* text) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ASSERT_EQ(ev_scan_compile(icon, text, &block, &size, 0, '.', ',', &position, &length), 0) << text;
    ASSERT_EQ(ndgroup_set_prop_hand(icon, tag, block, static_cast<uint32_t>(size)), 0);
    pmem_free(block);
  }
  static void set_u16s(NodeId icon, uint16_t tag, std::vector<uint16_t> entries) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : entries) {
      for (uint8_t b : {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), uint8_t{0xAB}, uint8_t{0xCD}})
        bytes.push_back(b);
    }
    ASSERT_EQ(ndgroup_set_prop(icon, tag, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  }
  static Entries list_of(int32_t kind, uint32_t target) {
    DynArray list;
    Entries out;
    if (!bkptr_load_list(kind, target, &list)) return {{0xFFFF, 0xFFFF}};
    for (uint32_t n = 1; n <= list.count; ++n) {
      BackPointer e{};
      wbs_get(&list, n, &e);
      out.emplace_back(e.referrer, e.count);
    }
    wbs_free(&list);
    return out;
  }
  static uint16_t ix(NodeId n) { return static_cast<uint16_t>(ndworld_node_index(n)); }
  static std::vector<RefRecord> refs_of(NodeId icon) { return reftest::refs_of(icon); }
  static int16_t var_id(const char* name) { return static_cast<int16_t>(sysvar_lookup_name(name)); }
  NodeId root_ = ndworld_node(1, NODE_ROOT);
};

TEST_F(RefTest, AnIconNamedTwiceGivesOneEntryCountedTwice) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId calc = make(NODE_CALC, "Calc");
  set_expression(calc, 1001, "IconID@\"X\" + IconID@\"X\"");
  ASSERT_EQ(bkptr_update_icon_refs(calc), 1);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(calc), 2}}));
  EXPECT_EQ(node_get_attr(x, NODE_ATTR_TITLE_REFERENCED), 1);
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, x), 2);
  EXPECT_TRUE(bkptr_has_list(x));
  // The variable's list is a field of the world's variable record.
  EXPECT_NE(ndworld_get_slot(1, BKPTR_SLOT_VARIABLES), 0);
}

TEST_F(RefTest, ASelfReferenceSetsTheTitleFlagButNoEntry) {
  NodeId self = make(NODE_CALC, "Self");
  set_expression(self, 1001, "IconID@\"Self\"");
  node_set_attr(self, NODE_ATTR_TITLE_REFERENCED, 0);
  ASSERT_EQ(bkptr_update_icon_refs(self), 1);
  EXPECT_FALSE(bkptr_has_list(self));
  EXPECT_EQ(node_get_attr(self, NODE_ATTR_TITLE_REFERENCED), 1);
}

TEST_F(RefTest, EveryPlaceOffersItsReferences) {
  NodeId a = make(NODE_DISPLAY, "A");
  NodeId b = make(NODE_DISPLAY, "B");
  NodeId motion = make(NODE_MOTION, "Move");
  ASSERT_EQ(ndgroup_set_prop(motion, 12, std::vector<uint8_t>{static_cast<uint8_t>(ix(a)), 0, 0, 0, 0, 0, 0, 0}.data(), 8), 0);
  NodeId erase = make(NODE_ERASE, "Erase");
  set_u16s(erase, 11, {ix(a), ix(b)});
  NodeId video = make(NODE_VIDEO, "Video");
  ASSERT_EQ(ndgroup_set_prop(video, 32, std::vector<uint8_t>{0, 0, static_cast<uint8_t>(ix(b)), 0, 0, 0, 0, 0, 0, 0}.data(), 10), 0);
  NodeId navigate = make(NODE_NAVIGATE, "Go");
  hyperlk_set_target(navigate, b);
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId mover = make(NODE_MAP, "Drag", interaction);
  ASSERT_EQ(node_set_response_type(mover, 4), 0);
  set_u16s(mover, 39, {ix(a)});
  NodeId clicker = make(NODE_MAP, "Click", interaction);
  ASSERT_EQ(node_set_response_type(clicker, 11), 0);
  set_u16s(clicker, 30, {ix(b)});
  // A trigger list after its 12-byte header: a variable, a function, an
  // icon, a kind that holds none, and an icon kind with id 0.
  const uint16_t iconid = static_cast<uint16_t>(var_id("IconID"));
  std::vector<uint8_t> triggers(12, 0);
  auto entry = [&](int16_t kind, int32_t id) {
    for (int i = 0; i < 2; ++i) triggers.push_back(static_cast<uint8_t>(kind >> (8 * i)));
    for (int i = 0; i < 4; ++i) triggers.push_back(static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i)));
  };
  entry(1, iconid);
  entry(17, 31002);
  entry(13, static_cast<int32_t>(ix(a)));
  entry(3, 500);
  entry(2, 0);
  NodeId calc = make(NODE_CALC, "Calc");
  ASSERT_EQ(ndgroup_set_prop(calc, 4999, triggers.data(), static_cast<uint32_t>(triggers.size())), 0);

  struct Want {
    NodeId icon;
    std::vector<std::tuple<int16_t, uint16_t, int16_t, int16_t>> refs;  // kind, target, count, source
  };
  const std::vector<Want> table = {
      {motion, {{REF_ICON, ix(a), 1, REF_SOURCE_FIELD}}},
      {erase, {{REF_ICON, ix(a), 1, REF_SOURCE_FIELD}, {REF_ICON, ix(b), 1, REF_SOURCE_FIELD}}},
      {video, {{REF_ICON, ix(b), 1, REF_SOURCE_FIELD}}},
      {navigate, {{REF_ICON, ix(b), 1, REF_SOURCE_NAVIGATION}}},
      {mover, {{REF_ICON, ix(a), 1, REF_SOURCE_FIELD}}},
      {clicker, {{REF_ICON, ix(b), 1, REF_SOURCE_FIELD}}},
      {calc,
       {{REF_ICON, ix(a), 1, REF_SOURCE_TRIGGERS},
        {REF_VARIABLE, iconid, 1, REF_SOURCE_TRIGGERS},
        {REF_FUNCTION, 31002, 1, REF_SOURCE_TRIGGERS}}},
  };
  for (const Want& w : table) {
    node_set_attr(w.icon, NODE_ATTR_HOLDS_REFERENCES, 1);
    std::vector<RefRecord> got = refs_of(w.icon);
    std::vector<std::tuple<int16_t, uint16_t, int16_t, int16_t>> seen;
    for (const RefRecord& r : got) {
      EXPECT_EQ(r.referrer, static_cast<int16_t>(ix(w.icon)));
      EXPECT_EQ(r.world, 1);
      seen.emplace_back(r.kind, static_cast<uint16_t>(r.target), r.count, r.source);
    }
    std::sort(seen.begin(), seen.end());
    auto want = w.refs;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want) << "icon " << ix(w.icon);
  }
  // Without the "holds references" flag nothing is offered, and the flag stays 0.
  node_set_attr(erase, NODE_ATTR_HOLDS_REFERENCES, 0);
  EXPECT_TRUE(refs_of(erase).empty());
  EXPECT_EQ(node_get_attr(erase, NODE_ATTR_HOLDS_REFERENCES), 0);
  // A Navigate icon's target is its own world's; none reads 0.
  EXPECT_EQ(hyperlk_get_target(navigate), b);
  hyperlk_set_target(navigate, 0);
  EXPECT_EQ(hyperlk_get_target(navigate), 0u);
  EXPECT_EQ(hyperlk_get_target(calc), 0u);
}

// Renumbering: a callback maps old targets to new, 0 drops.
struct Renumber {
  std::vector<std::pair<uint16_t, uint16_t>> map;
};
int32_t renumber(const RefRecord*, uint16_t* value, void* data) {
  for (auto [from, to] : static_cast<Renumber*>(data)->map) {
    if (*value == from) {
      *value = to;
      break;
    }
  }
  return 1;
}

// What is no icon has no references to walk: a deleted icon, one past the
// world's capacity, one of a world not open and no id at all. The walk
// answers 0 and offers nothing, as a walk of a live icon with none answers 1.
int32_t count_offers(const RefRecord*, uint16_t*, void* data) {
  ++*static_cast<int*>(data);
  return 1;
}

TEST_F(RefTest, WhatIsNoIconHasNothingToWalk) {
  NodeId live = make(NODE_CALC, "Live");
  NodeId gone = make(NODE_CALC, "Gone");
  set_expression(gone, 1001, "IconID@\"Gone\"");
  node_delete(gone);
  ASSERT_FALSE(node_is_valid(gone));
  const NodeId beyond = ndworld_node(1, static_cast<uint32_t>(ndworld_capacity(1)));
  for (NodeId icon : {gone, beyond, ndworld_node(9, 1), NodeId{0}, live}) {
    int offers = 0;
    EXPECT_EQ(ref_enum_icon_refs(icon, count_offers, &offers), icon == live ? 1 : 0) << icon;
    EXPECT_EQ(offers, 0) << icon;
  }
  // Gathering answers the same and keeps what was gathered of another world.
  BkptrGathered gathered;
  gathered.world = 9;
  gathered.records.push_back(RefRecord{REF_ICON, 2, 3, 1, REF_SOURCE_FIELD, 9});
  for (NodeId icon : {gone, beyond, NodeId{0}}) {
    int offers = 0;
    EXPECT_EQ(bkptr_gather_icon_refs(icon, count_offers, &offers, &gathered), 0) << icon;
    EXPECT_EQ(offers, 0) << icon;
    EXPECT_EQ(gathered.world, 9) << icon;
    EXPECT_EQ(gathered.records.size(), 1u) << icon;
  }
  int offers = 0;
  EXPECT_EQ(bkptr_gather_icon_refs(live, count_offers, &offers, &gathered), 1);
  EXPECT_EQ(gathered.world, 1);
  EXPECT_EQ(gathered.records.size(), 0u);
  // In the world being gathered as well: nothing offered, nothing kept.
  gathered.records.push_back(RefRecord{REF_ICON, 2, 3, 1, REF_SOURCE_FIELD, 1});
  for (NodeId icon : {gone, beyond}) {
    EXPECT_EQ(bkptr_gather_icon_refs(icon, count_offers, &offers, &gathered), 0) << icon;
    EXPECT_EQ(offers, 0) << icon;
    EXPECT_EQ(gathered.world, 1) << icon;
    EXPECT_EQ(gathered.records.size(), 1u) << icon;
  }
}

TEST_F(RefTest, RenumberingWritesBackAndDroppingShrinksArrays) {
  NodeId a = make(NODE_DISPLAY, "A");
  NodeId b = make(NODE_DISPLAY, "B");
  NodeId c = make(NODE_DISPLAY, "C");
  NodeId erase = make(NODE_ERASE, "Erase");
  set_u16s(erase, 11, {ix(a), ix(b), ix(c)});
  ASSERT_EQ(bkptr_update_icon_refs(erase), 1);
  ASSERT_EQ(list_of(REF_ICON, b), (Entries{{ix(erase), 1}}));

  DynArray old;
  ASSERT_EQ(ref_collect_icon_refs(erase, &old), 1);
  Renumber r{{{ix(b), 0}, {ix(c), ix(a)}}};
  ASSERT_EQ(ref_enum_icon_refs(erase, renumber, &r), 1);
  uint16_t length = 0;
  uint8_t* value = ndgroup_lock_prop(erase, 11, &length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(length, 8);  // one 4-byte entry fewer
  EXPECT_EQ(value[0] | (value[1] << 8), ix(a));
  EXPECT_EQ(value[4] | (value[5] << 8), ix(a));
  EXPECT_EQ(value[6], 0xAB);  // the rest of each entry is kept
  ndgroup_unlock_prop(erase, 11, 0, value);

  ASSERT_EQ(bkptr_add_icon_refs(erase, &old), 1);
  wbs_free(&old);
  EXPECT_EQ(list_of(REF_ICON, a), (Entries{{ix(erase), 2}}));
  EXPECT_EQ(list_of(REF_ICON, b), Entries{});
  EXPECT_FALSE(bkptr_has_list(b));  // the empty list removed the property
  EXPECT_EQ(list_of(REF_ICON, c), Entries{});

  // Renumbering in a compiled expression reaches the printed-back text too.
  NodeId calc = make(NODE_CALC, "Calc");
  set_expression(calc, 1001, "IconID@\"B\"");
  Renumber to_c{{{ix(b), ix(c)}}};
  node_set_attr(calc, NODE_ATTR_HOLDS_REFERENCES, 1);
  ASSERT_EQ(ref_enum_icon_refs(calc, renumber, &to_c), 1);
  ASSERT_EQ(bkptr_update_icon_refs(calc), 1);
  EXPECT_EQ(list_of(REF_ICON, c), (Entries{{ix(calc), 1}}));
  EXPECT_EQ(list_of(REF_ICON, b), Entries{});
}

// A compiled expression is renumbered in its stored value, instructions and
// token copy alike, to the very bytes compiling the renumbered text gives,
// short or long; a damaged block (its code or only its token copy) is
// offered nothing and left as it is; a value that cannot be stored back
// fails the walk and stays as it was.
TEST_F(RefTest, ExpressionsAreRenumberedInTheirStoredValue) {
  NodeId b = make(NODE_DISPLAY, "B");
  NodeId c = make(NODE_DISPLAY, "C");
  NodeId calc = make(NODE_CALC, "Calc");
  // A literal kept in the operands and the token copy: past 512 bytes.
  const std::string tail = " = \"" + std::string(380, 'a') + "\"";
  auto stored = [&](uint16_t tag) {
    uint16_t length = 0;
    std::vector<uint8_t> out;
    if (uint8_t* value = ndgroup_lock_prop(calc, tag, &length)) {
      out.assign(value, value + length);
      ndgroup_unlock_prop(calc, tag, 0, value);
    }
    return out;
  };
  auto compiled = [&](const std::string& text) {
    set_expression(calc, 1500, text.c_str());
    std::vector<uint8_t> out = stored(1500);
    EXPECT_EQ(ndgroup_delete_prop(calc, 1500), 0);
    return out;
  };
  enum Damage { kNone, kCode, kTokens };
  const struct {
    const char* name;
    std::string text;
    Damage damage;
    bool write_fails;
  } cases[] = {
      {"short", "IconID@\"B\"", kNone, false},
      {"long", "IconID@\"B\"" + tail, kNone, false},
      {"damaged code", "IconID@\"B\"", kCode, false},
      {"damaged tokens", "IconID@\"B\"", kTokens, false},
      {"write fails", "IconID@\"B\"", kNone, true},
      {"long, write fails", "IconID@\"B\"" + tail, kNone, true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    std::vector<uint8_t> before = compiled(t.text);
    const std::string renamed = "IconID@\"C\"" + t.text.substr(std::string("IconID@\"B\"").size());
    const std::vector<uint8_t> after = compiled(renamed);
    ASSERT_GT(before.size(), 6u);
    ASSERT_NE(before, after);
    if (t.text.size() > 100) {
      ASSERT_GT(before.size(), 512u);
    }
    if (t.damage == kCode) before[2] = 0xFF;  // an operand area beyond the block
    if (t.damage == kTokens) before.back() = 0xEE;  // the token copy's final 0
    ASSERT_EQ(ndgroup_set_prop(calc, 1001, before.data(), static_cast<uint32_t>(before.size())), 0);
    node_set_attr(calc, NODE_ATTR_HOLDS_REFERENCES, 1);
    Renumber to_c{{{ix(b), ix(c)}}};
    int offers = 0;
    auto counted = [](const RefRecord* r, uint16_t* value, void* data) -> int32_t {
      auto* p = static_cast<std::pair<Renumber*, int*>*>(data);
      ++*p->second;
      return renumber(r, value, p->first);
    };
    std::pair<Renumber*, int*> both{&to_c, &offers};
    if (t.write_fails) pmem_fail_after(0);
    const int32_t done = ref_enum_icon_refs(calc, counted, &both);
    pmem_fail_after(-1);
    EXPECT_EQ(done, t.write_fails ? 0 : 1);
    EXPECT_EQ(offers, t.damage != kNone ? 0 : 2);  // the variable and the icon
    EXPECT_EQ(stored(1001), t.damage != kNone || t.write_fails ? before : after);
  }
}

TEST_F(RefTest, TriggerEntriesDroppedLeaveTheList) {
  NodeId a = make(NODE_DISPLAY, "A");
  NodeId calc = make(NODE_CALC, "Calc");
  std::vector<uint8_t> triggers = {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x20, 0, 0,  // mask: kinds 2 and 13
                                   13, 0, static_cast<uint8_t>(ix(a)), 0, 0, 0, 2, 0, static_cast<uint8_t>(ix(a)), 0, 0, 0};
  ASSERT_EQ(ndgroup_set_prop(calc, 3001, triggers.data(), static_cast<uint32_t>(triggers.size())), 0);
  node_set_attr(calc, NODE_ATTR_HOLDS_REFERENCES, 1);
  Renumber drop{{{ix(a), 0}}};
  ASSERT_EQ(ref_enum_icon_refs(calc, renumber, &drop), 1);
  uint16_t length = 0;
  EXPECT_EQ(ndgroup_lock_prop(calc, 3001, &length), nullptr);  // no entry left: no list
  EXPECT_EQ(node_get_attr(calc, NODE_ATTR_HOLDS_REFERENCES), 0);
}

TEST_F(RefTest, TheLastVariableBackPointerDeletesTheWorldRecord) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId one = make(NODE_CALC, "One");
  NodeId two = make(NODE_CALC, "Two");
  set_expression(one, 1001, "IconID@\"X\"");
  set_expression(two, 1001, "IconID@\"X\" + Abs(1)");
  ASSERT_EQ(bkptr_update_icon_refs(one), 1);
  ASSERT_EQ(bkptr_update_icon_refs(two), 1);
  const uint32_t iconid = bkptr_target(1, static_cast<uint16_t>(var_id("IconID")));
  EXPECT_EQ(list_of(REF_VARIABLE, iconid), (Entries{{ix(one), 1}, {ix(two), 1}}));
  EXPECT_EQ(bkptr_count_refs(1, REF_VARIABLE, iconid), 2);
  const uint16_t record = ndworld_get_slot(1, BKPTR_SLOT_VARIABLES);
  ASSERT_NE(record, 0);
  EXPECT_NE(ndworld_get_slot(1, BKPTR_SLOT_FUNCTIONS), 0);

  // Step by step: the variable's entries go, then its field, then the record.
  for (NodeId icon : {one, two}) {
    DynArray old;
    ASSERT_EQ(ref_collect_icon_refs(icon, &old), 1);
    ASSERT_EQ(ndgroup_delete_prop(icon, 1001), 0);
    ASSERT_EQ(bkptr_add_icon_refs(icon, &old), 1);
    wbs_free(&old);
  }
  EXPECT_EQ(list_of(REF_VARIABLE, iconid), Entries{});
  EXPECT_EQ(list_of(REF_ICON, x), Entries{});
  EXPECT_EQ(ndworld_get_slot(1, BKPTR_SLOT_VARIABLES), 0);
  EXPECT_EQ(ndworld_get_slot(1, BKPTR_SLOT_FUNCTIONS), 0);
  EXPECT_LE(record_get_size(ndworld_key(1, record)), 0);
  EXPECT_EQ(node_get_attr(x, NODE_ATTR_TITLE_REFERENCED), 0);
}

TEST_F(RefTest, RemovingAnIconAndRemovingReferrers) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId erase = make(NODE_ERASE, "E1");
  NodeId erase2 = make(NODE_ERASE, "E2");
  set_u16s(erase, 11, {ix(x)});
  set_u16s(erase2, 11, {ix(x), ix(x)});
  ASSERT_EQ(bkptr_update_icon_refs(erase), 1);
  ASSERT_EQ(bkptr_update_icon_refs(erase2), 1);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(erase), 1}, {ix(erase2), 2}}));
  ASSERT_EQ(bkptr_remove_icon_refs(erase2), 1);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(erase), 1}}));
  MemHandle icons = set_new();
  set_add(icons, ix(erase));
  ASSERT_EQ(bkptr_remove_referrers(REF_ICON, x, icons), 1);
  set_free(icons);
  EXPECT_FALSE(bkptr_has_list(x));
}

TEST_F(RefTest, RebuildingGivesTheListsThatUpdatesKeep) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId y = make(NODE_DISPLAY, "Y");
  NodeId calc = make(NODE_CALC, "Calc");
  NodeId erase = make(NODE_ERASE, "Erase");
  set_expression(calc, 1001, "IconID@\"X\" + Abs(2)");
  set_u16s(erase, 11, {ix(x), ix(y)});
  ASSERT_EQ(bkptr_update_icon_refs(calc), 1);
  ASSERT_EQ(bkptr_update_icon_refs(erase), 1);
  const uint32_t iconid = bkptr_target(1, static_cast<uint16_t>(var_id("IconID")));
  const Entries xs = list_of(REF_ICON, x), ys = list_of(REF_ICON, y), vs = list_of(REF_VARIABLE, iconid);
  // Damage the lists: a stale entry on y, and x's flag cleared.
  ASSERT_EQ(ndgroup_set_prop(y, NODE_PROP_BACK_POINTERS, std::vector<uint8_t>{9, 0, 5, 0}.data(), 4), 0);
  node_set_attr(x, NODE_ATTR_TITLE_REFERENCED, 0);
  ASSERT_EQ(bkptr_rebuild_world(1), 1);
  EXPECT_EQ(list_of(REF_ICON, x), xs);
  EXPECT_EQ(list_of(REF_ICON, y), ys);
  EXPECT_EQ(list_of(REF_VARIABLE, iconid), vs);
  EXPECT_EQ(node_get_attr(x, NODE_ATTR_TITLE_REFERENCED), 1);
  EXPECT_EQ(node_get_attr(y, NODE_ATTR_TITLE_REFERENCED), 0);
}

// Referrers in several property groups, an icon named twice by one
// referrer, a self-reference and a variable named by two icons: the
// rebuild gives each target one entry per referrer with its own count,
// whatever stale list the target held before.
TEST_F(RefTest, RebuildingCountsEachReferrerApartAcrossGroups) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId y = make(NODE_DISPLAY, "Y");
  NodeId early = make(NODE_ERASE, "Early");
  NodeId calc = make(NODE_CALC, "Calc");
  NodeId map = make(NODE_MAP, "Fill");
  for (NodeId filler = 0; ix(filler) < NDWORLD_GROUP_SIZE + 4;) ASSERT_NE(filler = node_create(1, NODE_CALC, "", 0), 0u);
  NodeId late = make(NODE_ERASE, "Late");
  ASSERT_GT(ix(late) / NDWORLD_GROUP_SIZE, ix(early) / NDWORLD_GROUP_SIZE);
  set_u16s(early, 11, {ix(x), ix(y), ix(x)});
  set_u16s(late, 11, {ix(late), ix(x), ix(y), ix(y), ix(y)});
  set_expression(calc, 1001, "IconID@\"X\" + IconID@\"Y\"");
  set_expression(map, 1001, "IconID@\"X\"");
  for (NodeId icon : {early, calc, map, late}) ASSERT_EQ(bkptr_update_icon_refs(icon), 1);
  const uint32_t iconid = bkptr_target(1, static_cast<uint16_t>(var_id("IconID")));
  const Entries xs{{ix(early), 2}, {ix(calc), 1}, {ix(map), 1}, {ix(late), 1}};
  const Entries ys{{ix(early), 1}, {ix(calc), 1}, {ix(late), 3}};
  ASSERT_EQ(list_of(REF_ICON, x), xs);
  ASSERT_EQ(list_of(REF_ICON, y), ys);
  ASSERT_EQ(list_of(REF_VARIABLE, iconid), (Entries{{ix(calc), 2}, {ix(map), 1}}));
  // Stale lists: a referrer that no longer refers, a wrong count, and a
  // list on an icon nobody names.
  ASSERT_EQ(ndgroup_set_prop(x, NODE_PROP_BACK_POINTERS, std::vector<uint8_t>{9, 0, 5, 0, static_cast<uint8_t>(ix(early)), 0, 7, 0}.data(), 8), 0);
  ASSERT_EQ(ndgroup_set_prop(calc, NODE_PROP_BACK_POINTERS, std::vector<uint8_t>{static_cast<uint8_t>(ix(map)), 0, 1, 0}.data(), 4), 0);
  ASSERT_EQ(bkptr_rebuild_world(1), 1);
  EXPECT_EQ(list_of(REF_ICON, x), xs);
  EXPECT_EQ(list_of(REF_ICON, y), ys);
  EXPECT_EQ(list_of(REF_ICON, late), Entries{});
  EXPECT_FALSE(bkptr_has_list(calc));
  EXPECT_EQ(list_of(REF_VARIABLE, iconid), (Entries{{ix(calc), 2}, {ix(map), 1}}));
  EXPECT_EQ(node_get_attr(x, NODE_ATTR_TITLE_REFERENCED), 1);
  EXPECT_EQ(node_get_attr(y, NODE_ATTR_TITLE_REFERENCED), 1);
  EXPECT_EQ(node_get_attr(late, NODE_ATTR_TITLE_REFERENCED), 0);
}

// The rebuild brings each target's records together by kind and number:
// targets whose numbers share a low byte or a high byte, named by icons
// before and after them and by expressions (icons and a variable), get
// the lists that updates icon by icon keep.
TEST_F(RefTest, RebuildBringsTogetherTargetsSharingAByteOfTheirNumber) {
  NodeId early = make(NODE_ERASE, "Early");
  NodeId calc = make(NODE_CALC, "Calc");
  std::vector<NodeId> icons;
  while (icons.size() < 2 * 256 + 2) icons.push_back(node_create(1, NODE_DISPLAY, "", 0));
  ASSERT_NE(icons.back(), 0u);
  NodeId late = make(NODE_ERASE, "Late");
  NodeId last = make(NODE_CALC, "Last");
  // lo and next share a high byte; lo, hi and far a low byte.
  const NodeId lo = icons[0], next = icons[1], hi = icons[256], far = icons[512];
  ASSERT_EQ(ix(hi) - ix(lo), 256);
  ASSERT_EQ(node_set_title(lo, "Lo"), 1);
  ASSERT_EQ(node_set_title(hi, "Hi"), 1);
  set_u16s(early, 11, {ix(far), ix(next), ix(lo), ix(hi), ix(next)});
  set_u16s(late, 11, {ix(lo), ix(hi), ix(next), ix(far), ix(lo)});
  set_expression(calc, 1001, "IconID@\"Hi\" + IconID@\"Lo\"");
  set_expression(last, 1001, "IconID@\"Lo\"");
  for (NodeId icon : {early, calc, late, last}) ASSERT_EQ(bkptr_update_icon_refs(icon), 1);
  const reftest::Lists kept = reftest::lists_of_world(1);
  EXPECT_EQ(list_of(REF_ICON, lo), (Entries{{ix(early), 1}, {ix(calc), 1}, {ix(late), 2}, {ix(last), 1}}));
  for (NodeId icon : {lo, next, hi, far}) ASSERT_EQ(ndgroup_delete_prop(icon, NODE_PROP_BACK_POINTERS), 0);
  ASSERT_EQ(bkptr_rebuild_world(1), 1);
  EXPECT_TRUE(kept == reftest::lists_of_world(1));
}

// Reference records applied to a stored list: per referrer the last record
// decides, count 0 (or less) removes, a self-reference changes nothing,
// and a list left as it was is not written again.
TEST_F(RefTest, ApplyingRecordsSetsAndRemovesEntriesInOnePass) {
  NodeId x = make(NODE_DISPLAY, "X");
  const uint16_t t = ix(x);
  struct Case {
    std::vector<uint8_t> stored;
    std::vector<std::pair<uint16_t, int16_t>> records;  // referrer, count, in this order
    Entries want;
  };
  const std::vector<Case> table = {
      {{5, 0, 2, 0, 8, 0, 1, 0, 12, 0, 3, 0},
       {{8, 0}, {5, 7}, {20, 1}, {12, 4}, {12, 0}, {3, 1}, {7, -1}},
       {{3, 1}, {5, 7}, {20, 1}}},
      {{}, {{9, 1}, {9, 32767}, {t, 5}, {4, 0}}, {{9, 32767}}},
      {{}, {{2, 3}, {2, 0}, {4, 0}, {4, 5}, {t, 1}, {t, 0}}, {{4, 5}}},
      {{30, 0, 1, 0}, {{30, 0}, {30, 2}, {2, 0}}, {{30, 2}}},
      {{6, 0, 1, 0}, {{6, 0}}, {}},
  };
  for (size_t n = 0; n < table.size(); ++n) {
    const Case& c = table[n];
    ASSERT_EQ(ndgroup_set_prop(x, NODE_PROP_BACK_POINTERS, c.stored.data(), static_cast<uint32_t>(c.stored.size())), 0);
    DynArray records;
    ASSERT_EQ(ref_new_list(&records), 1);
    for (auto [referrer, count] : c.records) {
      const RefRecord r{REF_ICON, static_cast<int16_t>(t), static_cast<int16_t>(referrer), count, 0, 1};
      ASSERT_NE(wbs_append(&records, &r), 0u);
    }
    EXPECT_EQ(bkptr_apply_list(1, &records), 1) << "case " << n;
    wbs_free(&records);
    EXPECT_EQ(list_of(REF_ICON, x), c.want) << "case " << n;
  }
  // Records that leave an out-of-order stored list as it reads keep its bytes.
  const std::vector<uint8_t> unordered = {9, 0, 2, 0, 4, 0, 1, 0};
  ASSERT_EQ(ndgroup_set_prop(x, NODE_PROP_BACK_POINTERS, unordered.data(), 8), 0);
  DynArray records;
  ASSERT_EQ(ref_new_list(&records), 1);
  for (const RefRecord& r : {RefRecord{REF_ICON, static_cast<int16_t>(t), 4, 1, 0, 1},
                             RefRecord{REF_ICON, static_cast<int16_t>(t), 11, 0, 0, 1}}) {
    ASSERT_NE(wbs_append(&records, &r), 0u);
  }
  EXPECT_EQ(bkptr_apply_list(1, &records), 1);
  wbs_free(&records);
  uint16_t length = 0;
  uint8_t* value = ndgroup_lock_prop(x, NODE_PROP_BACK_POINTERS, &length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(value, value + length), unordered);
  ndgroup_unlock_prop(x, NODE_PROP_BACK_POINTERS, 0, value);
}

TEST_F(RefTest, StoredListsAreReadInWholeEntriesInOrder) {
  NodeId x = make(NODE_DISPLAY, "X");
  // Out of order, a repeated referrer, a zero referrer, a torn last entry.
  const std::vector<uint8_t> stored = {20, 0, 1, 0, 8, 0, 2, 0, 20, 0, 3, 0, 0, 0, 7, 0, 9};
  ASSERT_EQ(ndgroup_set_prop(x, NODE_PROP_BACK_POINTERS, stored.data(), static_cast<uint32_t>(stored.size())), 0);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{8, 2}, {20, 4}}));
  // Counts saturate at the 16-bit limit.
  const std::vector<uint8_t> big = {8, 0, 0xFF, 0xFF, 8, 0, 0xFF, 0xFF};
  ASSERT_EQ(ndgroup_set_prop(x, NODE_PROP_BACK_POINTERS, big.data(), static_cast<uint32_t>(big.size())), 0);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{8, 0xFFFF}}));
}

TEST_F(RefTest, ReferenceCountsSaturate) {
  DynArray list;
  ASSERT_EQ(ref_new_list(&list), 1);
  for (int16_t count : {int16_t{30000}, int16_t{30000}, int16_t{1}}) {
    RefRecord r{REF_ICON, 9, 7, count, 0, 1};
    uint16_t value = 9;
    ASSERT_EQ(ref_collect_ref(&r, &value, &list), 1);
  }
  ASSERT_EQ(list.count, 1u);
  RefRecord got{};
  wbs_get(&list, 1, &got);
  EXPECT_EQ(got.count, 32767);
  // The referrer variant keeps different referrers apart.
  RefRecord other{REF_ICON, 9, 8, 1, 0, 1};
  uint16_t value = 9;
  ASSERT_EQ(ref_collect_ref_by_referrer(&other, &value, &list), 1);
  EXPECT_EQ(list.count, 2u);
  wbs_free(&list);
}

TEST_F(RefTest, AWorldSlotNamingAnotherRecordIsDamageNeverOverwritten) {
  NodeId calc = make(NODE_CALC, "Calc");
  set_expression(calc, 1001, "Abs(1)");
  ndworld_set_slot(1, BKPTR_SLOT_FUNCTIONS, 1);  // the header record itself
  const int32_t header_size = record_get_size(ndworld_key(1, 1));
  EXPECT_EQ(bkptr_update_icon_refs(calc), 0);
  EXPECT_EQ(record_get_size(ndworld_key(1, 1)), header_size);
  DynArray list;
  EXPECT_EQ(bkptr_load_list(REF_FUNCTION, bkptr_target(1, 31000), &list), 0);
  EXPECT_EQ(record_last_error(), ERR_FILE_DAMAGED);
  // A rebuild forgets the bad slot and carries on.
  ASSERT_EQ(bkptr_rebuild_world(1), 1);
  const uint16_t slot = ndworld_get_slot(1, BKPTR_SLOT_FUNCTIONS);
  EXPECT_NE(slot, 0);
  EXPECT_NE(slot, 1);
  EXPECT_EQ(record_get_size(ndworld_key(1, 1)), header_size);
  EXPECT_EQ(bkptr_count_refs(1, REF_FUNCTION, 31000), 1);
}

// The index of a world's lists reads each target's list as loading it
// alone does, also from a record stored out of tag order, with a tag twice
// and values of no whole entry; it follows lists stored after it was read
// and a slot naming another structure's record.
TEST_F(RefTest, AnIndexReadsEachListAsLoadingItDoes) {
  std::vector<uint8_t> raw;
  auto put = [&raw](uint16_t tag, std::vector<uint8_t> value) {
    for (uint16_t v : {tag, static_cast<uint16_t>(value.size())}) {
      raw.push_back(static_cast<uint8_t>(v));
      raw.push_back(static_cast<uint8_t>(v >> 8));
    }
    raw.insert(raw.end(), value.begin(), value.end());
    if (value.size() % 2) raw.push_back(0);
  };
  put(9, {5, 0, 1, 0});
  put(3, {4, 0, 2, 0, 1, 0, 1, 0, 4, 0, 3, 0});  // out of order, referrer 4 twice
  put(9, {6, 0, 1, 0});                          // the first 9 stands
  put(4, {1, 0, 2});                             // no whole entry
  put(12, {7, 0, 0, 0, 8, 0, 1, 0});             // a count of 0 is no entry
  raw.push_back(0);
  raw.push_back(0);
  const uint16_t number = record_find_free_number(ndworld_key(1, 2));
  ASSERT_NE(number, 0);
  MemHandle block = pmem_alloc(raw.size(), PMEM_MOVABLE);
  std::copy(raw.begin(), raw.end(), static_cast<uint8_t*>(pmem_address(block)));
  ASSERT_EQ(record_write(ndworld_key(1, number), block, static_cast<int32_t>(raw.size())), 0);
  ndworld_set_slot(1, BKPTR_SLOT_VARIABLES, number);

  BkptrIndex index;
  auto indexed = [&index](uint32_t target) {
    DynArray list;
    Entries out;
    if (!bkptr_index_load_list(&index, REF_VARIABLE, target, &list)) return Entries{{0xFFFF, 0xFFFF}};
    for (uint32_t n = 1; n <= list.count; ++n) {
      BackPointer e{};
      wbs_get(&list, n, &e);
      out.emplace_back(e.referrer, e.count);
    }
    wbs_free(&list);
    return out;
  };
  auto same_as_loading = [&indexed]() {
    for (uint16_t id = 1; id <= 13; ++id) {
      const uint32_t target = bkptr_target(1, id);
      EXPECT_EQ(indexed(target), list_of(REF_VARIABLE, target)) << id;
    }
  };
  same_as_loading();
  EXPECT_EQ(indexed(bkptr_target(1, 3)), (Entries{{1, 1}, {4, 5}}));
  EXPECT_EQ(indexed(bkptr_target(1, 9)), (Entries{{5, 1}}));

  // A list stored since, growing or shrinking the record, is read anew.
  for (const Entries& stored : {Entries{{2, 1}, {3, 1}, {11, 2}}, Entries{{2, 1}}, Entries{}}) {
    DynArray list;
    ASSERT_EQ(wbs_create(&list, sizeof(BackPointer), nullptr), 1);
    for (const auto& [referrer, count] : stored) {
      const BackPointer e{referrer, count};
      ASSERT_NE(wbs_append(&list, &e), 0u);
    }
    ASSERT_EQ(bkptr_save_list(REF_VARIABLE, bkptr_target(1, 9), &list), 1);
    wbs_free(&list);
    // Emptied, the first field 9 goes and the repeated one shows.
    EXPECT_EQ(indexed(bkptr_target(1, 9)), (stored.empty() ? Entries{{6, 1}} : stored));
    same_as_loading();
  }

  // A slot naming the header record is damage for the index too.
  ndworld_set_slot(1, BKPTR_SLOT_VARIABLES, 1);
  DynArray list;
  EXPECT_EQ(bkptr_index_load_list(&index, REF_VARIABLE, bkptr_target(1, 3), &list), 0);
  EXPECT_EQ(record_last_error(), ERR_FILE_DAMAGED);
  ndworld_set_slot(1, BKPTR_SLOT_VARIABLES, number);
  same_as_loading();
}

TEST_F(RefTest, OutOfMemoryFailsAnUpdateThatARetryCompletes) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId erase = make(NODE_ERASE, "Erase");
  set_u16s(erase, 11, {ix(x)});
  int32_t failed_at = -1;
  for (int n = 0; n < 40; ++n) {
    pmem_fail_after(n);
    const int32_t ok = bkptr_update_icon_refs(erase);
    pmem_fail_after(-1);
    if (ok) break;
    failed_at = n;
  }
  EXPECT_GE(failed_at, 0);
  ASSERT_EQ(bkptr_update_icon_refs(erase), 1);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(erase), 1}}));
  // Survives a save and a reopen.
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "refs.kvp"), 0);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(erase), 1}}));
}

// An allocation failing inside a rebuild fails it, never losing a list's
// other properties; a retry completes.
TEST_F(RefTest, ARebuildOutOfMemoryFailsAndARetryCompletes) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId y = make(NODE_DISPLAY, "Y");
  NodeId erase = make(NODE_ERASE, "Erase");
  NodeId calc = make(NODE_CALC, "Calc");
  set_u16s(erase, 11, {ix(x), ix(y), ix(y)});
  set_expression(calc, 1001, "IconID@\"Y\"");
  ASSERT_EQ(bkptr_rebuild_world(1), 1);
  const uint32_t iconid = bkptr_target(1, static_cast<uint16_t>(var_id("IconID")));
  const Entries xs{{ix(erase), 1}}, ys{{ix(erase), 2}, {ix(calc), 1}}, vs{{ix(calc), 1}};
  ASSERT_EQ(list_of(REF_ICON, y), ys);
  const std::vector<uint8_t> stale = {static_cast<uint8_t>(ix(x)), 0, 4, 0};
  auto lists_right = [&](const std::string& when) {
    EXPECT_EQ(list_of(REF_ICON, x), xs) << when;
    EXPECT_EQ(list_of(REF_ICON, y), ys) << when;
    EXPECT_EQ(list_of(REF_VARIABLE, iconid), vs) << when;
    EXPECT_FALSE(bkptr_has_list(calc)) << when;
    EXPECT_EQ(node_get_attr(y, NODE_ATTR_TITLE_REFERENCED), 1) << when;
  };
  int32_t failures = 0;
  for (int n = 0; n < 120; ++n) {
    ASSERT_EQ(ndgroup_set_prop(calc, NODE_PROP_BACK_POINTERS, stale.data(), 4), 0);
    node_set_attr(y, NODE_ATTR_TITLE_REFERENCED, 0);
    pmem_fail_after(n);
    const int32_t ok = bkptr_rebuild_world(1);
    pmem_fail_after(-1);
    if (ok) {
      lists_right("reported success with allocation " + std::to_string(n) + " failing");
      continue;
    }
    ++failures;
    ASSERT_EQ(bkptr_rebuild_world(1), 1) << "retry after " << n;
    lists_right("retry after " + std::to_string(n));
  }
  EXPECT_GT(failures, 1);
}

// References gathered by a renumbering walk stand in for the rebuild's own
// walk only where they still hold: one changed after its gathering and one
// whose walk ran out of memory are walked again, and the lists and flags
// are those of a full rebuild. Icons whose "holds references" flag is 0
// were passed over by the renumbering: displays that hold none, whose
// lists as targets are rebuilt all the same, and a stale icon that does
// hold some, which is listed nowhere (its references were never
// renumbered) and keeps its flags; with its references taken away a full
// rebuild agrees.
TEST_F(RefTest, GatheredReferencesRebuildWhatAFullRebuildMakes) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId y = make(NODE_DISPLAY, "Y");
  NodeId calc = make(NODE_CALC, "Calc");
  NodeId erase = make(NODE_ERASE, "Erase");
  NodeId stale = make(NODE_CALC, "Stale");
  NodeId repaired = make(NODE_CALC, "Repaired");
  NodeId short_of_memory = make(NODE_CALC, "Short");
  set_expression(calc, 1001, "IconID@\"X\" + IconID@\"Calc\"");
  set_u16s(erase, 11, {ix(x), ix(y)});
  for (NodeId icon : {stale, repaired, short_of_memory}) set_expression(icon, 1001, "IconID@\"X\"");
  ASSERT_EQ(bkptr_rebuild_world(1), 1);
  for (NodeId icon : {x, y, stale}) node_set_attr(icon, NODE_ATTR_HOLDS_REFERENCES, 0);

  BkptrGathered gathered;
  Renumber x_to_y{{{ix(x), ix(y)}}};
  for (NodeId icon : {root_, x, y, calc, erase, stale, repaired})
    ASSERT_EQ(bkptr_gather_icon_refs(icon, renumber, &x_to_y, &gathered), 1);
  // Changed again after its gathering (as a library icon's content is).
  Renumber y_to_x{{{ix(y), ix(x)}}};
  ASSERT_EQ(ref_enum_icon_refs(repaired, renumber, &y_to_x), 1);
  bkptr_forget_gathered(repaired, &gathered);
  pmem_fail_after(0);
  EXPECT_EQ(bkptr_gather_icon_refs(short_of_memory, renumber, &x_to_y, &gathered), 0);
  pmem_fail_after(-1);

  ASSERT_EQ(bkptr_rebuild_world_gathered(1, &gathered), 1);
  EXPECT_EQ(node_get_attr(stale, NODE_ATTR_HOLDS_REFERENCES), 0);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(repaired), 1}, {ix(short_of_memory), 1}}));
  ASSERT_EQ(ndgroup_delete_prop(stale, 1001), 0);
  auto expect_full_rebuild = [&](const std::string& when) {
    ASSERT_EQ(bkptr_rebuild_world_gathered(1, &gathered), 1) << when;
    const reftest::Lists lists = reftest::lists_of_world(1);
    ASSERT_EQ(bkptr_rebuild_world(1), 1) << when;
    EXPECT_TRUE(lists == reftest::lists_of_world(1)) << when;
  };
  expect_full_rebuild("one walk short of memory");
  for (NodeId icon : {x, y, stale}) EXPECT_EQ(node_get_attr(icon, NODE_ATTR_HOLDS_REFERENCES), 0);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(repaired), 1}, {ix(short_of_memory), 1}}));
  EXPECT_EQ(list_of(REF_ICON, y), (Entries{{ix(calc), 1}, {ix(erase), 2}}));
  EXPECT_EQ(node_get_attr(calc, NODE_ATTR_TITLE_REFERENCED), 1);
  // The walk tried again goes through and is taken.
  ASSERT_EQ(bkptr_gather_icon_refs(short_of_memory, renumber, &x_to_y, &gathered), 1);
  expect_full_rebuild("retry");
  EXPECT_EQ(list_of(REF_ICON, y), (Entries{{ix(calc), 1}, {ix(erase), 2}, {ix(short_of_memory), 1}}));
}

// Every expression and trigger list of an icon is walked, however many it
// has, while the callback changes the icon's property list under the walk
// (here it adds a large property at the first offer).
TEST_F(RefTest, EveryExpressionAndTriggerListIsWalkedWhileTheListChanges) {
  NodeId b = make(NODE_DISPLAY, "B");
  NodeId c = make(NODE_DISPLAY, "C");
  NodeId calc = make(NODE_CALC, "Calc");
  auto stored = [&](uint16_t tag) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(calc, tag, &length);
    return value ? std::vector<uint8_t>(value, value + length) : std::vector<uint8_t>{};
  };
  set_expression(calc, 1000, "IconID@\"C\"");
  const std::vector<uint8_t> renamed = stored(1000);
  std::vector<uint16_t> expressions, triggers;
  for (uint16_t n = 0; n < 12; ++n) expressions.push_back(static_cast<uint16_t>(1000 + n));
  expressions.push_back(2999);
  for (uint16_t n = 0; n < 10; ++n) triggers.push_back(static_cast<uint16_t>(3000 + n));
  for (uint16_t tag : expressions) set_expression(calc, tag, "IconID@\"B\"");
  const uint8_t trigger[] = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, static_cast<uint8_t>(ix(b)), 0, 0, 0};
  for (uint16_t tag : triggers) ASSERT_EQ(ndgroup_set_prop(calc, tag, trigger, sizeof trigger), 0);
  node_set_attr(calc, NODE_ATTR_HOLDS_REFERENCES, 1);

  struct Walk {
    Renumber to_c;
    NodeId icon;
    int offers = 0;
  } walk{{{{ix(b), ix(c)}}}, calc};
  auto growing = [](const RefRecord* r, uint16_t* value, void* data) -> int32_t {
    auto* w = static_cast<Walk*>(data);
    if (w->offers++ == 0) {
      const std::vector<uint8_t> filler(4000, 0x5A);
      if (ndgroup_set_prop(w->icon, 500, filler.data(), static_cast<uint32_t>(filler.size())) != 0) return 0;
    }
    return renumber(r, value, &w->to_c);
  };
  ASSERT_EQ(ref_enum_icon_refs(calc, growing, &walk), 1);
  EXPECT_EQ(walk.offers, 2 * static_cast<int>(expressions.size()) + static_cast<int>(triggers.size()));
  for (uint16_t tag : expressions) EXPECT_EQ(stored(tag), renamed) << tag;
  for (uint16_t tag : triggers) {
    const std::vector<uint8_t> list = stored(tag);
    ASSERT_EQ(list.size(), sizeof trigger) << tag;
    EXPECT_EQ(list[14] | list[15] << 8, ix(c)) << tag;
  }
  EXPECT_EQ(stored(500).size(), 4000u);
}

// A gathering that does not finish forgets what the icon had gathered
// before: the rebuild walks the icon again and lists what it holds now.
TEST_F(RefTest, AGatheringThatFailsForgetsWhatWasGatheredBefore) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId y = make(NODE_DISPLAY, "Y");
  NodeId calc = make(NODE_CALC, "Calc");
  set_expression(calc, 1001, "IconID@\"X\"");
  ASSERT_EQ(bkptr_rebuild_world(1), 1);
  BkptrGathered gathered;
  Renumber same;
  for (NodeId icon : {root_, x, y}) ASSERT_EQ(bkptr_gather_icon_refs(icon, renumber, &same, &gathered), 1);
  // Gathered naming Y, then renumbered back to X outside the gathering.
  Renumber x_to_y{{{ix(x), ix(y)}}};
  ASSERT_EQ(bkptr_gather_icon_refs(calc, renumber, &x_to_y, &gathered), 1);
  Renumber y_to_x{{{ix(y), ix(x)}}};
  ASSERT_EQ(ref_enum_icon_refs(calc, renumber, &y_to_x), 1);
  auto refuse = [](const RefRecord*, uint16_t*, void*) -> int32_t { return 0; };
  EXPECT_EQ(bkptr_gather_icon_refs(calc, refuse, nullptr, &gathered), 0);
  ASSERT_EQ(bkptr_rebuild_world_gathered(1, &gathered), 1);
  EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(calc), 1}}));
  EXPECT_EQ(list_of(REF_ICON, y), Entries{});
}

// The rebuild takes "referenced by title" from the references its walks
// found in expressions; the flags are those each icon's own search sets:
// named by a referrer's expression, by its own, only through an erase
// list or a navigate link (not by title), and by a referrer that names it
// both ways.
TEST_F(RefTest, RebuildTitleFlagsAreThoseOfTheSearch) {
  NodeId by_expression = make(NODE_DISPLAY, "By expression");
  NodeId itself = make(NODE_CALC, "Itself");
  NodeId by_list = make(NODE_DISPLAY, "By list");
  NodeId both = make(NODE_DISPLAY, "Both");
  NodeId erase = make(NODE_ERASE, "Erase");
  NodeId go = make(NODE_NAVIGATE, "Go");
  NodeId calc = make(NODE_CALC, "Calc");
  set_expression(calc, 1001, "IconID@\"By expression\"");
  set_expression(itself, 2001, "IconID@\"Itself\"");
  set_expression(erase, 1001, "IconID@\"Both\"");
  set_u16s(erase, 11, {ix(by_list), ix(both)});
  hyperlk_set_target(go, by_list);
  for (NodeId icon : {by_expression, itself, by_list, both, erase, go, calc}) node_set_attr(icon, NODE_ATTR_TITLE_REFERENCED, 1);
  ASSERT_EQ(bkptr_rebuild_world(1), 1);
  std::vector<int32_t> rebuilt, searched;
  for (NodeId icon : {by_expression, itself, by_list, both, erase, go, calc}) {
    rebuilt.push_back(node_get_attr(icon, NODE_ATTR_TITLE_REFERENCED));
    bkptr_update_title_flag(icon);
    searched.push_back(node_get_attr(icon, NODE_ATTR_TITLE_REFERENCED));
  }
  EXPECT_EQ(rebuilt, searched);
  EXPECT_EQ(rebuilt, (std::vector<int32_t>{1, 1, 0, 1, 0, 0, 0}));
}

// An icon's records are put in target order before they are merged, by
// insertion for a few and by a buffered sort for many: either way each
// target's entry counts every mention.
TEST_F(RefTest, RebuildMergesAnIconsReferencesHoweverMany) {
  std::vector<NodeId> targets;
  for (int i = 0; i < 6; ++i) targets.push_back(make(NODE_DISPLAY, ("T" + std::to_string(i)).c_str()));
  NodeId erase = make(NODE_ERASE, "Erase");
  for (size_t mentions : {2u, 16u, 17u, 40u}) {
    SCOPED_TRACE(mentions);
    std::vector<uint16_t> entries;  // descending, with repeats
    std::vector<uint16_t> expected(targets.size(), 0);
    for (size_t n = 0; n < mentions; ++n) {
      const size_t t = targets.size() - 1 - (n * 5) % targets.size();
      entries.push_back(ix(targets[t]));
      ++expected[t];
    }
    set_u16s(erase, 11, entries);
    ASSERT_EQ(bkptr_rebuild_world(1), 1);
    for (size_t t = 0; t < targets.size(); ++t) {
      const Entries want = expected[t] ? Entries{{ix(erase), expected[t]}} : Entries{};
      EXPECT_EQ(list_of(REF_ICON, targets[t]), want) << t;
    }
  }
}

// A stored list that loads as the rebuilt one is left as it is stored,
// whatever its bytes (out of order, a repeated referrer, an empty entry,
// a piece of an entry at the end); one that loads otherwise is written in
// order, one entry per referrer.
TEST_F(RefTest, ARebuildWritesAnIconsListOnlyWhenItLoadsOtherwise) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId calc = make(NODE_ERASE, "Twice");
  NodeId erase = make(NODE_ERASE, "Once");
  set_u16s(calc, 11, {ix(x), ix(x)});
  set_u16s(erase, 11, {ix(x)});
  const uint8_t c = static_cast<uint8_t>(ix(calc)), e = static_cast<uint8_t>(ix(erase));
  const std::vector<uint8_t> rebuilt{c, 0, 2, 0, e, 0, 1, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;
    bool kept;
  } cases[] = {
      {"as written", rebuilt, true},
      {"out of order", {e, 0, 1, 0, c, 0, 2, 0}, true},
      {"a referrer twice", {c, 0, 1, 0, e, 0, 1, 0, c, 0, 1, 0}, true},
      {"an empty entry", {c, 0, 2, 0, 9, 0, 0, 0, e, 0, 1, 0}, true},
      {"a piece at the end", {c, 0, 2, 0, e, 0, 1, 0, 7, 0}, true},
      {"another count", {c, 0, 1, 0, e, 0, 1, 0}, false},
      {"a stale referrer", {c, 0, 2, 0, e, 0, 1, 0, 9, 0, 1, 0}, false},
      {"missing", {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.stored.empty()) {
      ASSERT_EQ(ndgroup_delete_prop(x, NODE_PROP_BACK_POINTERS), 0);
    } else {
      ASSERT_EQ(ndgroup_set_prop(x, NODE_PROP_BACK_POINTERS, k.stored.data(), static_cast<uint32_t>(k.stored.size())), 0);
    }
    ASSERT_EQ(bkptr_rebuild_world(1), 1);
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(x, NODE_PROP_BACK_POINTERS, &length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(value, value + length), k.kept ? k.stored : rebuilt);
    EXPECT_EQ(list_of(REF_ICON, x), (Entries{{ix(calc), 2}, {ix(erase), 1}}));
  }
}

}  // namespace
