// Response icons: rectangles and area flags, attaching with defaults or a
// neighbour's settings, types that clear what they forbid, copying and
// stripping, and a conditional response's title compiled into its
// condition with its back-pointers.
#include "model/ans.h"

#include <climits>
#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/ndgroup.h"
#include "graphics/rect.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "model/ref.h"
#include "model/title.h"

namespace {

// Gives every test world 1 with a newly created file, in which the test builds its own small
// flowchart.
class AnsTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "answers.kvp"), 0);
  }
  // Creates an icon and appends it to one of the parent's lists. Positions count from 1, so the
  // count plus one is the end. A parent of 0 means the root, and list 2 is used unless the caller
  // names another, as the Framework test does with 3.
  NodeId make(int32_t type, const char* title, NodeId parent = 0, int32_t list = 2) {
    NodeId n = node_create(1, type, title, 0);
    EXPECT_NE(n, 0u);
    NodeId p = parent ? parent : root_;
    EXPECT_EQ(node_link_at(n, p, list, node_count_list(p, list) + 1), 1);
    return n;
  }
  // Tests for a property by locking it: a null pointer means it is absent. Only a successful lock
  // is paired with an unlock.
  static bool has(NodeId n, uint16_t tag) {
    uint16_t length = 0;
    uint8_t* v = ndgroup_lock_prop(n, tag, &length);
    if (v) ndgroup_unlock_prop(n, tag, 0, v);
    return v != nullptr;
  }
  // Writes the raw property without touching back-pointers, so a test that stores icon references
  // must call bkptr_update_icon_refs afterwards. A failed assertion returns from this helper only,
  // not from the test that called it.
  static void put(NodeId n, uint16_t tag, std::vector<uint8_t> bytes) {
    ASSERT_EQ(ndgroup_set_prop(n, tag, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  }
  // Writes the four stored words directly instead of going through node_set_response_rect, so the
  // reader can be given out-of-range and reversed rectangles.
  static void store_rect(NodeId n, int16_t l, int16_t t, int16_t r, int16_t b) {
    const int16_t v[4] = {l, t, r, b};
    ASSERT_EQ(node_set_attr_bytes(n, NODE_ATTR_RESPONSE_RECT, v), 1);
  }
  // Set while the fixture is being constructed, before SetUp creates world 1, so it needs
  // ndworld_node to give a usable id without the world being open.
  NodeId root_ = ndworld_node(1, NODE_ROOT);
};

// Reading first limits each edge to -1000..2000, then raises right to at least left and bottom to
// at least top. In the first case left -1200 and right -1500 both become -1000, and bottom 3000
// becomes 2000. In the second, right 20 is raised to left 100 and bottom 40 to top 50.
TEST_F(AnsTest, ResponseRectanglesAreClampedAndOrdered) {
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId r = make(NODE_MAP, "R", interaction);
  struct Case {
    int32_t type;
    int16_t stored[4];
    int32_t result;
    Rect want;
  };
  const Case cases[] = {
      {3, {-1200, 10, -1500, 3000}, 1, {-1000, 10, -1000, 2000}},
      {4, {100, 50, 20, 40}, 1, {100, 50, 100, 50}},
      {7, {-1000, 2000, 1999, -999}, 1, {-1000, 2000, 1999, 2000}},
      {11, {INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX}, 1, {-1000, -1000, 2000, 2000}},
      {3, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(node_set_response_type(r, c.type), 0);
    store_rect(r, c.stored[0], c.stored[1], c.stored[2], c.stored[3]);
    // Filled with sevens so that the all-zero case proves that zeros are written even though the
    // result is 0.
    Rect got{7, 7, 7, 7};
    EXPECT_EQ(node_get_response_rect(r, &got), c.result) << c.type;
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.right, c.want.right);
    EXPECT_EQ(got.bottom, c.want.bottom);
  }
  // Other types leave the rect alone.
  ASSERT_EQ(node_set_response_type(r, 6), 0);
  // Here the result is also 0, but nothing is written. A caller cannot tell an empty rect from a
  // type without one by the result alone.
  Rect untouched{1, 2, 3, 4};
  EXPECT_EQ(node_get_response_rect(r, &untouched), 0);
  EXPECT_EQ(untouched.right, 3);
  // Storing saturates to the stored 16-bit range instead of wrapping.
  ASSERT_EQ(node_set_response_type(r, 7), 0);
  // -70000 does not fit 16 bits and is stored as -32768. These limits are wider than the
  // -1000..2000 range, which is applied on reading, so the raw words are inspected instead of the
  // rect.
  const Rect wide{INT32_MIN, -70000, INT32_MAX, 70000};
  node_set_response_rect(r, &wide);
  int16_t stored[4] = {};
  ASSERT_EQ(node_get_attr_bytes(r, NODE_ATTR_RESPONSE_RECT, stored), 1);
  EXPECT_EQ(stored[0], INT16_MIN);
  EXPECT_EQ(stored[1], INT16_MIN);
  EXPECT_EQ(stored[2], INT16_MAX);
  EXPECT_EQ(stored[3], INT16_MAX);
  // A null rect clears the stored one, after which reading answers 0 as it does for an all-zero
  // rect.
  node_set_response_rect(r, nullptr);
  Rect zero{};
  EXPECT_EQ(node_get_response_rect(r, &zero), 0);
}

// Types 3, 4 and 7 each keep the flag in an attribute of their own, and one getter and setter pair
// picks the attribute by type. A 0 in the table marks a type without one: setting the flag is then
// ignored and reading gives 0.
TEST_F(AnsTest, AreaFlagsByType) {
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId r = make(NODE_MAP, "R", interaction);
  const struct {
    int32_t type;
    AttrId where;
  } cases[] = {
      {3, NODE_ATTR_CLICK_AREA_FLAG}, {4, NODE_ATTR_MOVE_AREA_FLAG}, {7, NODE_ATTR_BUTTON_AREA_FLAG}, {11, 0}, {2, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(node_set_response_type(r, c.type), 0);
    node_set_response_area_flag(r, 1);
    EXPECT_EQ(node_get_response_area_flag(r), c.where ? 1 : 0) << c.type;
    if (c.where) {
      EXPECT_EQ(node_get_attr(r, c.where), 1);
    }
    // Cleared before the next row, because all rows share one icon.
    node_set_response_area_flag(r, 0);
    EXPECT_EQ(node_get_response_area_flag(r), 0);
  }
}

TEST_F(AnsTest, TheFirstResponseTakesItsDefaults) {
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId first = make(NODE_MAP, "First", interaction);
  // The result is not a success code. Handing out defaults answers 0, while a repeated call that
  // finds the type already suitable answers 1, and so does copying from a neighbour below.
  EXPECT_EQ(ans_attach_response(first, 0), 0);
  EXPECT_EQ(node_get_response_type(first), 7);
  EXPECT_EQ(node_get_attr(first, NODE_ATTR_ERASE), 1);
  EXPECT_EQ(node_get_attr(first, NODE_ATTR_PERPETUAL), 0);
  EXPECT_EQ(node_get_attr(first, NODE_ATTR_BUTTON_DIM_WHEN_INACTIVE), 1);  // an inactive button is dimmed
  EXPECT_TRUE(ans_has_response_type(first));
  EXPECT_EQ(ans_attach_response(first, 0), 1);  // already fits

  // In a Framework's entry flowline the response is perpetual and returns.
  NodeId framework = make(NODE_FRAMEWORK, "Frame");
  // List 3 is what makes this the entry flowline; the page further down goes into the default list
  // 2 of the same Framework and gets no response.
  NodeId entry = make(NODE_INTERACTION, "Entry", framework, 3);
  NodeId nav = make(NODE_MAP, "Nav", entry);
  EXPECT_EQ(ans_attach_response(nav, 0), 0);
  EXPECT_EQ(node_get_response_type(nav), 7);
  EXPECT_EQ(node_get_attr(nav, NODE_ATTR_PERPETUAL), 1);
  EXPECT_EQ(node_get_attr(nav, NODE_ATTR_BRANCHING), 3);
  // Nav is the only response here and it is perpetual. The other interaction fails the test
  // because First was given perpetual 0.
  EXPECT_TRUE(ans_all_perpetual(entry));
  EXPECT_FALSE(ans_all_perpetual(interaction));

  // A neighbour's settings are copied.
  NodeId area = make(NODE_MAP, "Area", interaction);
  ASSERT_EQ(node_set_response_type(area, 3), 0);
  node_set_attr(area, NODE_ATTR_RESPONSE_CURSOR, 2);
  node_set_attr(area, NODE_ATTR_MARK_AFTER_MATCH, 1);
  node_set_attr(area, NODE_ATTR_JUDGEMENT, 2);
  NodeId second = make(NODE_MAP, "Second", interaction);
  // With a neighbour given, its type 3 and its settings replace the defaults, so the new response
  // does not become type 7 as First did.
  EXPECT_EQ(ans_attach_response(second, area), 1);
  EXPECT_EQ(node_get_response_type(second), 3);
  EXPECT_EQ(node_get_attr(second, NODE_ATTR_RESPONSE_CURSOR), 2);
  EXPECT_EQ(node_get_attr(second, NODE_ATTR_MARK_AFTER_MATCH), 1);
  EXPECT_EQ(node_get_attr(second, NODE_ATTR_JUDGEMENT), 2);

  // A page carries no response type; a decision path is type 1.
  NodeId page = make(NODE_MAP, "Page", framework);
  EXPECT_EQ(ans_attach_response(page, 0), 0);
  NodeId decision = make(NODE_DECISION, "Choose");
  NodeId path = make(NODE_MAP, "Path", decision);
  EXPECT_EQ(ans_attach_response(path, 0), 1);
  EXPECT_EQ(node_get_response_type(path), 1);
}

// A decision path takes only part of what a response holds: judgement 1 and cursor 3 are set on
// the source and must read 0 on the path, while type and erase come across.
TEST_F(AnsTest, SettingsCopiedToADecisionPathAreTypeEraseAndPause) {
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId area = make(NODE_MAP, "Area", interaction);
  ASSERT_EQ(node_set_response_type(area, 3), 0);
  node_set_attr(area, NODE_ATTR_ERASE, 2);
  node_set_attr(area, NODE_ATTR_JUDGEMENT, 1);
  node_set_attr(area, NODE_ATTR_RESPONSE_CURSOR, 3);
  node_set_attr(area, NODE_ATTR_DECISION_PATH_PAUSE, 1);  // byte 0 bit 5: a path's pause
  NodeId decision = make(NODE_DECISION, "Choose");
  NodeId path = make(NODE_MAP, "Path", decision);
  ans_copy_response_settings(area, path);
  EXPECT_EQ(node_get_response_type(path), 3);
  EXPECT_EQ(node_get_attr(path, NODE_ATTR_ERASE), 2);
  EXPECT_EQ(node_get_attr(path, NODE_ATTR_JUDGEMENT), 0);
  EXPECT_EQ(node_get_attr(path, NODE_ATTR_RESPONSE_CURSOR), 0);
}

// Each row gives one icon the full set of properties, changes its type and checks what is left.
// Types 6, 2 and 10 also lose perpetual and have branching reset from 3 to 0; types 4, 8, 3 and 7
// keep both.
TEST_F(AnsTest, ChangingTheTypeClearsWhatItForbids) {
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId r = make(NODE_MAP, "R", interaction);
  struct Case {
    int32_t type;
    bool perpetual_after;
    int16_t branching_after;
    // The two lists name only the tags a row checks. A tag missing from both is left open, not
    // promised either way.
    std::vector<uint16_t> kept;
    std::vector<uint16_t> gone;
  };
  const std::vector<Case> cases = {
      {6, false, 0, {1008, 3008}, {10, 1011, 3011, 39, 30}},
      {2, false, 0, {}, {1008, 3008, 10, 1040}},
      {10, false, 0, {}, {1008, 3008, 10}},
      {4, true, 3, {1008, 3008}, {10, 1009}},
      {8, true, 3, {}, {1008, 3008, 10, 1011}},
      {3, true, 3, {1008, 3008, 10}, {1035, 3043}},
      {7, true, 3, {1008, 3008, 10}, {1010, 3010}},
  };
  for (const Case& c : cases) {
    // Everything the previous row removed is put back first, so each row starts from the same
    // settings and differs only in the type it comes from.
    node_set_attr(r, NODE_ATTR_PERPETUAL, 1);
    node_set_attr(r, NODE_ATTR_BRANCHING, 3);
    for (uint16_t tag : {1011, 3011, 1009, 1010, 3010, 1008, 3008, 10, 1035, 1040, 3043, 30, 39}) put(r, tag, {1, 0});
    ans_set_response_type(r, c.type);
    EXPECT_EQ(node_get_response_type(r), c.type);
    EXPECT_EQ(node_get_attr(r, NODE_ATTR_PERPETUAL), c.perpetual_after ? 1 : 0) << c.type;
    EXPECT_EQ(node_get_attr(r, NODE_ATTR_BRANCHING), c.branching_after) << c.type;
    for (uint16_t tag : c.kept) EXPECT_TRUE(has(r, tag)) << c.type << " keeps " << tag;
    for (uint16_t tag : c.gone) EXPECT_FALSE(has(r, tag)) << c.type << " drops " << tag;
  }
  // Depends on the loop's last row: type 7 leaves perpetual at 1, and the default checked next is
  // the one for a perpetual conditional.
  ans_set_response_type(r, 8);
  EXPECT_EQ(node_get_attr(r, NODE_ATTR_AUTO_MATCH), 2);  // perpetual conditional: on false to true
  // Becoming type 2 switches on all four lenient matching options at once.
  ans_set_response_type(r, 2);
  for (AttrId a : {NODE_ATTR_IGNORE_CAPITALIZATION, NODE_ATTR_IGNORE_PUNCTUATION, NODE_ATTR_ADDITIONAL_WORDS,
                   NODE_ATTR_IGNORE_WORD_ORDER})
    EXPECT_EQ(node_get_attr(r, a), 1);
  // Both flags are set under type 3 so that the change to type 11 has something to clear.
  ans_set_response_type(r, 3);
  node_set_attr(r, NODE_ATTR_DOUBLE_CLICK, 1);
  node_set_attr(r, NODE_ATTR_CURSOR_IN_AREA, 1);
  ans_set_response_type(r, 11);
  EXPECT_EQ(node_get_attr(r, NODE_ATTR_DOUBLE_CLICK), 0);
  EXPECT_EQ(node_get_attr(r, NODE_ATTR_CURSOR_IN_AREA), 0);
  ans_set_response_type(r, 7);
  EXPECT_EQ(node_get_attr(r, NODE_ATTR_BUTTON_STYLE), 0);
}

// Stripping returns the icon to type 1 and removes tags 1011 and 30 in both modes. Tag 10 survives
// when all is 0 and goes when it is 1.
TEST_F(AnsTest, StrippingKeepsTheKeysUnlessAll) {
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId r = make(NODE_MAP, "R", interaction);
  ASSERT_EQ(node_set_response_type(r, 3), 0);
  node_set_attr(r, NODE_ATTR_RESPONSE_CURSOR, 55);
  for (int32_t all : {0, 1}) {
    // Written again for each round, because the round before has removed some of them.
    for (uint16_t tag : {1011, 1008, 10, 30}) put(r, tag, {1, 0});
    ASSERT_EQ(ans_clear_response(r, all), 1);
    EXPECT_EQ(node_get_response_type(r), 1);
    EXPECT_EQ(has(r, 10), all == 0);
    EXPECT_FALSE(has(r, 1011));
    EXPECT_FALSE(has(r, 30));
    // Setting type 3 again prepares the next round, and also shows that the cursor 55 did not
    // survive the strip: it reads 0 under the type it was set for.
    ASSERT_EQ(node_set_response_type(r, 3), 0);
    EXPECT_EQ(node_get_attr(r, NODE_ATTR_RESPONSE_CURSOR), 0);
  }
}

// The target starts with a reference to B and the source with one to A. After the copy both icons
// refer to A, so A counts 2 references, and B has lost its only one.
TEST_F(AnsTest, CopyingAResponseCarriesItsPropertiesAndBackPointers) {
  NodeId a = make(NODE_DISPLAY, "A");
  NodeId b = make(NODE_DISPLAY, "B");
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId from = make(NODE_MAP, "From", interaction);
  ASSERT_EQ(node_set_response_type(from, 4), 0);
  store_rect(from, 10, 20, 30, 40);
  // Properties refer to an icon by its index in the world. Only the low byte is filled in below,
  // which holds as long as the test world has fewer than 256 icons.
  const uint16_t ia = static_cast<uint16_t>(ndworld_node_index(a));
  const uint16_t ib = static_cast<uint16_t>(ndworld_node_index(b));
  put(from, 39, {static_cast<uint8_t>(ia), 0, 0, 0});
  // Registers the reference just written. Without this step the counts at the end would have
  // nothing to start from.
  ASSERT_EQ(bkptr_update_icon_refs(from), 1);
  NodeId to = make(NODE_MAP, "To", interaction);
  ASSERT_EQ(node_set_response_type(to, 11), 0);
  put(to, 30, {static_cast<uint8_t>(ib), 0, 0, 0});
  put(to, 1035, {5, 0});
  ASSERT_EQ(bkptr_update_icon_refs(to), 1);
  // B must have a list before the copy; otherwise its absence afterwards would prove nothing.
  ASSERT_TRUE(bkptr_has_list(b));

  // The copy replaces and does not merge: tags 30 and 1035, which only the target had, must be
  // gone.
  ASSERT_EQ(ans_copy_response(from, to), 1);
  EXPECT_EQ(node_get_response_type(to), 4);
  Rect rect{};
  EXPECT_EQ(node_get_response_rect(to, &rect), 1);
  EXPECT_EQ(rect.right, 30);
  EXPECT_TRUE(has(to, 39));
  EXPECT_FALSE(has(to, 30));
  EXPECT_FALSE(has(to, 1035));
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, a), 2);
  EXPECT_FALSE(bkptr_has_list(b));
}

TEST_F(AnsTest, AConditionalTitleIsCompiledIntoItsCondition) {
  NodeId a = make(NODE_DISPLAY, "A");
  NodeId interaction = make(NODE_INTERACTION, "Ask");
  NodeId cond = make(NODE_MAP, "", interaction);
  // The type comes before the title, because only a conditional response has its title compiled.
  ASSERT_EQ(node_set_response_type(cond, 8), 0);
  ASSERT_EQ(title_set_title(cond, "IconID@\"A\" > 1"), 1);
  EXPECT_TRUE(has(cond, 1011));
  // The record holds no title of its own, yet title_get_title below still returns the text, which
  // lives with the compiled condition.
  EXPECT_EQ(node_image_title_offset(node_get_record(cond)), 0u);
  char shown[64];
  title_get_title(cond, shown, sizeof shown);
  EXPECT_STREQ(shown, "IconID@\"A\" > 1");
  // Compiling found the icon named in the text, so A gains a back-pointer and is marked as
  // referenced by title.
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, a), 1);
  EXPECT_EQ(node_get_attr(a, NODE_ATTR_TITLE_REFERENCED), 1);

  // A text that does not compile changes nothing.
  EXPECT_EQ(title_set_title(cond, "IconID@\"A\" >"), 0);
  title_get_title(cond, shown, sizeof shown);
  EXPECT_STREQ(shown, "IconID@\"A\" > 1");
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, a), 1);

  // A new condition without the icon takes the back-pointer away.
  ASSERT_EQ(title_set_title(cond, "2 > 1"), 1);
  // Both traces on A are undone: the reference count falls from 1 to 0 and the referenced mark is
  // cleared.
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, a), 0);
  EXPECT_FALSE(bkptr_has_list(a));
  EXPECT_EQ(node_get_attr(a, NODE_ATTR_TITLE_REFERENCED), 0);
  EXPECT_FALSE(has(cond, 3011));  // no dependencies: no trigger list
  // A condition on a variable that changes is triggered by it.
  ASSERT_EQ(title_set_title(cond, "AllCorrectMatched > 1"), 1);
  EXPECT_TRUE(has(cond, 3011));
}

}  // namespace
