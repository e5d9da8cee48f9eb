// Navigation links read and written through Navigate icons and hot text,
// their descriptions, and the framework questions of navigation.
#include "model/hyperlk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../text/edtest_util.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "text/ed.h"
#include "text/edpack.h"
#include "graphics/txtstyle.h"
#include "model/node.h"
#include "script/embed.h"

namespace {

// Fixture for links held by icons and by text. Icons are made under the root of kFile's world, and
// the editors a test makes or unpacks are listed in mine_, which owns them until the teardown.
class HyperlkTest : public edtest::EditorTest {
 protected:
  // Editors and pooled blocks are released before the base fixture takes down its own state.
  void TearDown() override {
    for (MemHandle e : mine_) ed_destroy(e);
    embed_pool_free_all();
    EditorTest::TearDown();
  }
  // A parent of 0 means the root. The icon goes in at count + 1, the end of the list, so siblings
  // keep the order in which a test makes them.
  NodeId make(int32_t type, const char* title, NodeId parent = 0, int32_t list = 2) {
    NodeId n = node_create(kFile, type, title, 0);
    EXPECT_NE(n, 0u);
    NodeId p = parent ? parent : root_;
    EXPECT_EQ(node_link_at(n, p, list, node_count_list(p, list) + 1), 1);
    return n;
  }
  MemHandle text(const std::string& characters) {
    MemHandle e = ed_create({0, 0, 200, 32000}, {0, 0, 200, 100}, kFile, 0);
    EXPECT_NE(e, 0u);
    mine_.push_back(e);
    ed_insert_text(e, reinterpret_cast<const uint8_t*>(characters.data()), static_cast<int32_t>(characters.size()));
    return e;
  }
  static void select(MemHandle e, int32_t start, int32_t end) { ed_set_selection(e, 0, start, end); }
  // The buffer is filled with 'x', so the string ends only where hyperlk_describe_link put a
  // terminator. The size must be at least 1.
  static std::string describe(NodeId icon, int32_t size = 64) {
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    hyperlk_describe_link(icon, buffer.data(), size);
    return buffer.data();
  }
  // Returns a copy of the property's bytes and frees the handle it was given. An absent property
  // and a failed allocation both come back empty, so a test cannot tell them apart here.
  static std::vector<uint8_t> prop(NodeId icon, uint16_t tag) {
    MemHandle h = ndgroup_get_prop_hand(icon, tag);
    if (!h || h == MGROUP_NO_MEMORY) return {};
    std::vector<uint8_t> out(pmem_size(h));
    std::memcpy(out.data(), pmem_lock(h), out.size());
    pmem_unlock(h);
    pmem_free(h);
    return out;
  }
  NodeId root_ = ndworld_node(kFile, NODE_ROOT);
  std::vector<MemHandle> mine_;
};

// Every field of a link that a place stores.
std::string fields(const NavigationLink& l) {
  // Owner, property owner and resource are left out because they depend on where the link is read
  // from. One string lets a single comparison cover the rest and print it on failure.
  return "target " + std::to_string(l.target) + " kind " + std::to_string(l.kind) + " call " +
         std::to_string(l.call_and_return) + " framework " + std::to_string(l.current_framework) + " consider " +
         std::to_string(l.consider) + " immediately " + std::to_string(l.search_immediately) + " context " +
         std::to_string(l.show_in_context);
}

// Links of every kind with the flags set in different mixes.
std::vector<NavigationLink> every_kind(NodeId target) {
  std::vector<NavigationLink> links;
  // The flags come from the bits of the kind, so neighbouring kinds differ. Kind 6 gives call 0,
  // framework 1, consider 2, immediately 1. Only kind 0 gets a target, since a target on another
  // kind would not be read back and the comparison would fail.
  for (int16_t kind : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14}) {
    NavigationLink l{};
    l.kind = kind;
    l.target = kind == 0 ? target : 0;
    l.call_and_return = kind & 1;
    l.current_framework = (kind >> 1) & 1;
    l.consider = static_cast<int16_t>(kind & 3);
    l.search_immediately = (kind >> 2) & 1;
    l.show_in_context = kind == 8 || kind == 13;
    links.push_back(l);
  }
  return links;
}

TEST_F(HyperlkTest, EveryKindRoundTripsThroughANavigateIcon) {
  NodeId page = make(NODE_MAP, "Page");
  NodeId nav = make(NODE_NAVIGATE, "Go");
  for (const NavigationLink& want : every_kind(page)) {
    // The same icon is rewritten for each kind, so a field left over from the previous link would
    // show up as a mismatch.
    hyperlk_put_link(nav, &want);
    NavigationLink got{};
    EXPECT_TRUE(hyperlk_get_link(nav, &got)) << fields(want);
    EXPECT_EQ(fields(got), fields(want));
    EXPECT_EQ(got.owner, nav);
    EXPECT_EQ(got.property_owner, nav);
    // The links are written with resource 0; on reading, the resource follows from the kind. Kinds
    // 13 and 14 get 0 even though they are described like 8 and 9.
    const int16_t resource = want.kind == 8 ? 1046 : want.kind == 9 ? 1045 : 0;
    EXPECT_EQ(got.resource, resource) << fields(want);
    EXPECT_FALSE(hyperlk_is_unlinked(nav));
  }
  // A page link without a page is no link.
  NavigationLink none{};
  hyperlk_put_link(nav, &none);
  NavigationLink got{};
  EXPECT_FALSE(hyperlk_get_link(nav, &got));
  EXPECT_TRUE(hyperlk_is_unlinked(nav));
  // The link's bytes leave the neighbouring settings alone.
  EXPECT_EQ(node_get_attr(nav, NODE_ATTR_TITLE_GIVEN), 1);
}

TEST_F(HyperlkTest, OnlyAPageLinkKeepsItsTarget) {
  NodeId page = make(NODE_MAP, "Page");
  NodeId nav = make(NODE_NAVIGATE, "Go");
  NavigationLink exit{};
  exit.kind = HYPERLK_EXIT;
  exit.target = page;
  hyperlk_put_link(nav, &exit);
  EXPECT_EQ(hyperlk_get_target(nav), 0u) << "writing stores no target for kind 5";
  hyperlk_set_target(nav, page);  // stored anyway, as an older file may have it
  NavigationLink got{};
  // The target is dropped on reading as well as on writing, and an exit link without one still
  // counts as a link.
  EXPECT_TRUE(hyperlk_get_link(nav, &got));
  EXPECT_EQ(got.kind, HYPERLK_EXIT);
  EXPECT_EQ(got.target, 0u);
}

TEST_F(HyperlkTest, AdditionalDataIsCopiedOnlyWhenThereIsSome) {
  NodeId source = make(NODE_CALC, "Settings");
  NodeId nav = make(NODE_NAVIGATE, "Find");
  const std::vector<uint8_t> old_settings{1, 2, 3, 4};
  // The steps below build on each other: these bytes must survive two writes before the third
  // replaces them.
  ASSERT_EQ(ndgroup_set_prop(nav, NODE_PROP_LINK_SEARCH, old_settings.data(), 4), 0);
  NavigationLink find{};
  find.kind = HYPERLK_FIND;
  hyperlk_put_link(nav, &find);
  EXPECT_EQ(prop(nav, NODE_PROP_LINK_SEARCH), old_settings) << "no resource: the settings stay";
  // A property of another icon that is absent changes nothing either.
  find.property_owner = source;
  find.resource = 1200;
  hyperlk_put_link(nav, &find);
  EXPECT_EQ(prop(nav, NODE_PROP_LINK_SEARCH), old_settings);
  // A present one is copied; the source keeps it.
  const std::vector<uint8_t> settings{9, 8, 7, 6, 5};
  ASSERT_EQ(ndgroup_set_prop(source, 1200, settings.data(), 5), 0);
  hyperlk_put_link(nav, &find);
  EXPECT_EQ(prop(nav, NODE_PROP_LINK_SEARCH), settings);
  EXPECT_EQ(prop(source, 1200), settings);
  // A pooled expression of a text goes to the expression property.
  MemHandle block = pmem_alloc(3, 0);
  ASSERT_NE(block, 0u);
  std::memcpy(pmem_lock(block), "\x05\x06\x07", 3);
  pmem_unlock(block);
  // Pool slots are negative, which keeps them apart from property tags in the same resource field.
  // The slot must fit in 16 bits, as the cast below shows.
  const int32_t slot = embed_pool_add(block);
  ASSERT_LT(slot, 0);
  NavigationLink expr{};
  expr.kind = HYPERLK_ICON_EXPR;
  expr.resource = static_cast<int16_t>(slot);
  hyperlk_put_link(nav, &expr);
  EXPECT_EQ(prop(nav, NODE_PROP_LINK_EXPRESSION), (std::vector<uint8_t>{5, 6, 7}));
  // Writing the link copies the bytes, so the block still belongs to the pool and is released in
  // the teardown, not here.
  EXPECT_EQ(embed_pool_get(slot), block) << "the pooled block stays with the text";
  EXPECT_EQ(prop(nav, NODE_PROP_LINK_SEARCH), settings) << "the other kind's data is left";
}

TEST_F(HyperlkTest, EveryKindRoundTripsThroughHotTextAndPacking) {
  NodeId display = make(NODE_DISPLAY, "Text");
  NodeId page = make(NODE_MAP, "Page");
  for (const NavigationLink& want : every_kind(page)) {
    MemHandle e = text("Go to the next page now");
    // Characters 6 up to but not including 14 are "the next". A fresh editor for each kind keeps
    // earlier runs out of the result.
    select(e, 6, 14);
    ASSERT_TRUE(hyperlk_set_text_link(e, &want)) << fields(want);
    NavigationLink got{};
    EXPECT_TRUE(hyperlk_get_text_link(display, e, 6, 14, &got)) << fields(want);
    EXPECT_EQ(fields(got), fields(want));
    EXPECT_EQ(got.owner, display);
    // Characters outside the link have none.
    EXPECT_FALSE(hyperlk_get_text_link(display, e, 0, 5, &got)) << fields(want);
    // Both of these ranges are empty, a mere position. Position 14 is already past the link while
    // 13 is still in it, so a link's end is exclusive.
    EXPECT_FALSE(hyperlk_get_text_link(display, e, 14, 14, &got)) << fields(want);
    EXPECT_TRUE(hyperlk_get_text_link(display, e, 13, 13, &got)) << fields(want);
    // The stored form keeps it.
    int32_t size = 0;
    // 23 is the full length of the text, so the whole of it is packed.
    MemHandle block = edpack_pack(e, 0, 23, 0, &size);
    ASSERT_NE(block, 0u);
    MemHandle copy = 0;
    {
      // The inner scope ends the lock before the block is freed below.
      PmemLock lock(block);
      ASSERT_EQ(edpack_unpack(lock.data(), size, &copy, kFile), 1);
    }
    pmem_free(block);
    // The unpacked editor is a separate one and needs its own entry for the teardown.
    mine_.push_back(copy);
    EXPECT_TRUE(hyperlk_get_text_link(display, copy, 6, 14, &got));
    EXPECT_EQ(fields(got), fields(want));
  }
}

TEST_F(HyperlkTest, RewritingHotTextReplacesItsLink) {
  NodeId display = make(NODE_DISPLAY, "Text");
  NodeId first = make(NODE_MAP, "First page");
  NodeId second = make(NODE_MAP, "Second page");
  MemHandle e = text("one two three");
  NavigationLink link{};
  link.target = first;
  link.call_and_return = 1;
  select(e, 4, 7);
  ASSERT_TRUE(hyperlk_set_text_link(e, &link));
  // Clearing the link also clears call_and_return. The selection 4..7 is still in place, so the
  // second write covers exactly the first.
  link = NavigationLink{};
  link.target = second;
  ASSERT_TRUE(hyperlk_set_text_link(e, &link));
  NavigationLink got{};
  ASSERT_TRUE(hyperlk_get_text_link(display, e, 4, 7, &got));
  EXPECT_EQ(got.target, second);
  EXPECT_EQ(got.call_and_return, 0) << "the old flags run is gone";
  // One run is the target alone: with no flags set, no second run is written.
  EXPECT_EQ(ed_get_run_count(e), 1);
}

TEST_F(HyperlkTest, OverlappingTargetRunsGiveTheLastOne) {
  NodeId display = make(NODE_DISPLAY, "Text");
  NodeId a = make(NODE_MAP, "A");
  NodeId b = make(NODE_MAP, "B");
  MemHandle e = text("abcdefghij");
  // The runs are appended directly, because hyperlk_set_text_link would replace the older one. A
  // link run holds the icon's index in its world, not its NodeId. Range 4..5 lies in both runs and
  // gives the later one, A; range 1..2 lies in B's alone.
  ASSERT_NE(ed_append_run(e, EditRun{0, 6, static_cast<int32_t>(ndworld_node_index(b)), ED_RUN_LINK, 0}), 0);
  ASSERT_NE(ed_append_run(e, EditRun{3, 9, static_cast<int32_t>(ndworld_node_index(a)), ED_RUN_LINK, 0}), 0);
  NavigationLink got{};
  ASSERT_TRUE(hyperlk_get_text_link(display, e, 4, 5, &got));
  EXPECT_EQ(got.target, a);
  ASSERT_TRUE(hyperlk_get_text_link(display, e, 1, 2, &got));
  EXPECT_EQ(got.target, b);
  // A target that names no icon is no link.
  MemHandle f = text("abc");
  ASSERT_NE(ed_append_run(f, EditRun{0, 3, 4000, ED_RUN_LINK, 0}), 0);
  EXPECT_FALSE(hyperlk_get_text_link(display, f, 0, 3, &got));
  // The variable still held B from the read above, so the 0 shows that a failed read clears the
  // target too.
  EXPECT_EQ(got.target, 0u);
}

TEST_F(HyperlkTest, AStyleLinkIsReadFromTheStylesNavigateIcon) {
  NodeId display = make(NODE_DISPLAY, "Text");
  NodeId page = make(NODE_MAP, "Page");
  // The icon hangs under the style root rather than among the ordinary icons; the style refers to
  // it by its index.
  NodeId style_nav = node_create(kFile, NODE_NAVIGATE, "", 0);
  ASSERT_EQ(node_link(style_nav, ndworld_node(kFile, NODE_STYLE_ROOT), 2), 1);
  NavigationLink styled{};
  styled.target = page;
  styled.call_and_return = 1;
  hyperlk_put_link(style_nav, &styled);
  const int32_t s = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kFile);
  txtstyle_set_navigate_link(s, kFile, static_cast<int32_t>(ndworld_node_index(style_nav)));
  MemHandle e = text("hot words here");
  ASSERT_NE(ed_append_run(e, EditRun{0, 9, s, ED_RUN_STYLE, 0}), 0);
  NavigationLink got{};
  ASSERT_TRUE(hyperlk_get_text_link(display, e, 2, 3, &got));
  EXPECT_EQ(got.target, page);
  EXPECT_EQ(got.call_and_return, 1);
  EXPECT_EQ(got.owner, display);
  // The two owners differ here: owner is the icon showing the text, while property_owner is the
  // icon the link was read from, where any data of the link would have to be looked up.
  EXPECT_EQ(got.property_owner, style_nav);
  // A direct link on the characters wins over the style's.
  select(e, 0, 4);
  NavigationLink next{};
  next.kind = HYPERLK_NEXT;
  ASSERT_TRUE(hyperlk_set_text_link(e, &next));
  ASSERT_TRUE(hyperlk_get_text_link(display, e, 2, 3, &got));
  EXPECT_EQ(got.kind, HYPERLK_NEXT);
  // The direct link replaces the style's as a whole; the page the style points to does not show
  // through.
  EXPECT_EQ(got.target, 0u);
}

TEST_F(HyperlkTest, ADataResourceBecomesAPooledSlotOfTheText) {
  NodeId display = make(NODE_DISPLAY, "Text");
  NodeId nav = make(NODE_NAVIGATE, "Find");
  const std::vector<uint8_t> settings{4, 3, 2, 1};
  ASSERT_EQ(ndgroup_set_prop(nav, NODE_PROP_LINK_SEARCH, settings.data(), 4), 0);
  NavigationLink link{};
  link.kind = HYPERLK_FIND;
  link.search_immediately = 1;
  hyperlk_put_link(nav, &link);
  // Reading the link back fills in the resource and its owner, which hyperlk_set_text_link needs
  // to find the settings.
  ASSERT_TRUE(hyperlk_get_link(nav, &link));
  ASSERT_EQ(link.resource, NODE_PROP_LINK_SEARCH);
  MemHandle e = text("find it");
  select(e, 0, 4);
  ASSERT_TRUE(hyperlk_set_text_link(e, &link));
  NavigationLink got{};
  ASSERT_TRUE(hyperlk_get_text_link(display, e, 0, 4, &got));
  // The data now lives in a pooled block and the text holds its slot, so the link no longer
  // depends on the Navigate icon's property.
  ASSERT_LT(got.resource, 0);
  MemHandle pooled = embed_pool_get(got.resource);
  ASSERT_NE(pooled, 0u);
  ASSERT_EQ(pmem_size(pooled), 4u);
  EXPECT_EQ(std::memcmp(pmem_address(pooled), settings.data(), 4), 0);
  // Written back to another Navigate icon, the data follows.
  NodeId other = make(NODE_NAVIGATE, "Other");
  hyperlk_put_link(other, &got);
  EXPECT_EQ(prop(other, NODE_PROP_LINK_SEARCH), settings);
  // A resource naming an absent property adds no slot run.
  MemHandle f = text("none");
  select(f, 0, 4);
  NavigationLink absent{};
  absent.kind = HYPERLK_FIND;
  absent.property_owner = display;
  absent.resource = 1046;
  ASSERT_TRUE(hyperlk_set_text_link(f, &absent));
  // The run left is the link itself; a slot would have made a second one.
  EXPECT_EQ(ed_get_run_count(f), 1);
}

TEST_F(HyperlkTest, RemovingLinksByOverlapOrInside) {
  struct Case {
    int32_t start, end;
    bool inside_only;
    int32_t left;  // link runs that stay of the three
  } cases[] = {{0, 10, false, 0}, {0, 10, true, 0}, {4, 5, false, 1}, {4, 5, true, 3},
               {2, 6, true, 1}, {8, 9, false, 3}, {6, 9, true, 2}, {5, 6, false, 2}};
  // Link and raw runs both count as links. Range 4..5 overlaps 2..6 and 3..5, leaving one, yet
  // contains none of them whole, so inside_only leaves three. Touching is not overlapping: 5..6
  // meets 3..5 and 6..8 only at their ends and removes just 2..6.
  for (const Case& c : cases) {
    MemHandle e = text("0123456789");
    ASSERT_NE(ed_append_run(e, EditRun{2, 6, 7, ED_RUN_LINK, 0}), 0);
    ASSERT_NE(ed_append_run(e, EditRun{3, 5, 0x10, ED_RUN_RAW, 0}), 0);
    ASSERT_NE(ed_append_run(e, EditRun{6, 8, 7, ED_RUN_LINK, 0}), 0);
    // The highlight run spans every range tried, so it would go if the kind were not checked. It
    // is the 1 added to the expected count.
    ASSERT_NE(ed_append_run(e, EditRun{0, 10, -1, ED_RUN_HIGHLIGHT, 0}), 0);
    hyperlk_remove_text_links(e, c.start, c.end, c.inside_only);
    EXPECT_EQ(ed_get_run_count(e), c.left + 1) << c.start << ".." << c.end << " inside " << c.inside_only;
  }
}

TEST_F(HyperlkTest, Descriptions) {
  NodeId page = make(NODE_MAP, "Chapter One");
  NodeId nav = make(NODE_NAVIGATE, "");
  // An untitled Navigate icon takes its description as its title, so a link to itself needs its
  // own wording: asking for the target's title would lead straight back. Kinds 10 and 15 have no
  // description of their own and read as unlinked.
  struct Case {
    int16_t kind;
    NodeId target;
    const char* text;
  } cases[] = {{0, page, "Navigate to Chapter One"},
               {12, page, "Navigate to Chapter One"},
               {0, 0, "Unlinked"},
               {0, nav, "Navigate to itself"},
               {1, 0, "Next"},
               {2, 0, "Prev"},
               {3, 0, "First"},
               {4, 0, "Last"},
               {5, 0, "Exit"},
               {6, 0, "Backup"},
               {7, 0, "Recent"},
               {8, 0, "Find"},
               {13, 0, "Find"},
               {9, 0, "Icon Expr"},
               {14, 0, "Icon Expr"},
               {10, 0, "Unlinked"},
               {15, 0, "Unlinked"}};
  for (const Case& c : cases) {
    NavigationLink link{};
    link.kind = c.kind;
    link.target = c.target;
    hyperlk_put_link(nav, &link);
    // Setting the target after the write gives kind 12 a page to name without relying on
    // hyperlk_put_link to store it.
    if (c.kind == 12) hyperlk_set_target(nav, c.target);
    EXPECT_EQ(describe(nav), c.text) << "kind " << c.kind;
    char title[64];
    node_get_title(nav, title, sizeof title);
    EXPECT_STREQ(title, c.text) << "an untitled Navigate icon shows its description";
  }
  // A title that does not fit is left off; the buffer stays terminated.
  NavigationLink to_page{};
  to_page.target = page;
  hyperlk_put_link(nav, &to_page);
  // The prefix takes 12 characters and the title 11, so with the terminator 24 are needed and 20
  // are too few. The title is dropped whole, whereas the prefix is cut to fit: size 5 leaves four
  // characters and the terminator.
  EXPECT_EQ(describe(nav, 20), "Navigate to ");
  EXPECT_EQ(describe(nav, 5), "Navi");
  EXPECT_EQ(describe(nav, 1), "");
}

TEST_F(HyperlkTest, UntitledNavigateIconsLinkingEachOtherDescribeOnce) {
  NodeId a = make(NODE_NAVIGATE, "");
  NodeId b = make(NODE_NAVIGATE, "");
  hyperlk_set_target(a, b);
  hyperlk_set_target(b, a);
  // Describing a asks for b's title, which is b's own description and leads back to a. The chain
  // has to stop there, adding nothing more, or it would recurse without end.
  EXPECT_EQ(describe(a), "Navigate to Navigate to ");
}

TEST_F(HyperlkTest, FrameworksAndPagesAroundIcons) {
  // root: Outside, Frame { entry: Entry; pages: P1 { Shown, Inner { pages: Q1 { Deep } } }, P2 }
  NodeId outside = make(NODE_DISPLAY, "Outside");
  NodeId frame = make(NODE_FRAMEWORK, "Frame");
  // List 3 of a framework holds its entry icons and list 2 its pages, which is why Entry gets a
  // framework but no page below.
  NodeId entry = make(NODE_DISPLAY, "Entry", frame, 3);
  NodeId p1 = make(NODE_MAP, "P1", frame, 2);
  NodeId p2 = make(NODE_DISPLAY, "P2", frame, 2);
  NodeId shown = make(NODE_DISPLAY, "Shown", p1);
  NodeId inner = make(NODE_FRAMEWORK, "Inner", p1);
  NodeId q1 = make(NODE_MAP, "Q1", inner, 2);
  NodeId deep = make(NODE_CALC, "Deep", q1);
  struct Case {
    // The nearest framework counts, and an icon is not inside itself: Frame gives 0, Inner belongs
    // to Frame and P1, and Deep to Inner and Q1. A page is its own page, and the root and icon 0
    // have neither.
    NodeId icon;
    NodeId framework, page;
  } cases[] = {{outside, 0, 0}, {frame, 0, 0},      {entry, frame, 0},  {p1, frame, p1},   {p2, frame, p2},
               {shown, frame, p1}, {inner, frame, p1}, {q1, inner, q1}, {deep, inner, q1}, {root_, 0, 0},
               {0, 0, 0}};
  for (const Case& c : cases) {
    char title[32];
    node_get_title(c.icon, title, sizeof title);
    EXPECT_EQ(hyperlk_enclosing_framework(c.icon), c.framework) << title;
    EXPECT_EQ(hyperlk_page_of(c.icon), c.page) << title;
  }
}

}  // namespace
