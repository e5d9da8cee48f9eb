// Button styles: the built-in table, custom styles in a file's two tables
// (numbering, lookup, stored lengths, names, use counts, deleting), import
// between files, the same-as rules, the byte-order conversion of stored
// fields and the upgrades of older button data.
#include "graphics/button.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "btntest_util.h"
#include "core/chunk.h"
#include "core/fgroup.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "graphics/txtstyle.h"
#include "model/node.h"
#include "platform/pmodal.h"

namespace {

using ButtonBytes = std::vector<uint8_t>;

// Tests custom button styles as a file keeps them: a table of style records and a table of info
// records with names, use counts and measures, matched by number and found through two header
// slots. The put_ helpers write raw fields, the button_ functions act on them, and field, tags,
// name_of and use_count read the outcome back. Field 1 of the style table holds the data version
// and the last number, which adding and upgrading go by. An expected alert is answered by a script
// set before the call, or by a hook.
ButtonStyle plain_style(uint8_t frame = 0) {
  ButtonStyle s{};
  s.flags = BUTTON_GRAPHIC;
  s.width = 20;
  s.height = 10;
  for (int32_t i = 1; i < BUTTON_STATE_COUNT; ++i) s.states[i].flags = BUTTON_GRAPHIC_SAME | BUTTON_LABEL_SAME;
  s.states[0].flags = BUTTON_LABEL_OWN;
  s.states[0].label_style = 1;
  s.states[0].frame = frame;
  return s;
}

// The info starts zeroed and at most BUTTON_NAME_SIZE - 1 characters are copied, so the name stays
// terminated even when the text is too long.
ButtonInfo named_info(const char* name) {
  ButtonInfo info{};
  std::strncpy(info.name, name, BUTTON_NAME_SIZE - 1);
  return info;
}

// Gives an empty vector for a field of size 0, without asking for a block that has nowhere to go.
ButtonBytes field(RecordKey key, uint16_t tag) {
  ButtonBytes out(fg_get_size(key, tag));
  if (!out.empty()) fg_get_block(key, tag, out.data(), static_cast<uint32_t>(out.size()));
  return out;
}

// Positions count from 1 and a tag of 0 ends the walk. The tags come in stored order, not sorted,
// so a test can see whether a field kept its place. A zero key gives an empty list.
std::vector<uint16_t> tags(RecordKey key) {
  std::vector<uint16_t> out;
  for (int32_t n = 1; key && fg_tag_at(key, n); ++n) out.push_back(fg_tag_at(key, n));
  return out;
}

// Questions answered OK without a script, counted.
int g_alerts = 0;
void accept_question(const PModalQuestion&, const char*) { ++g_alerts; }

// Each test starts with files 1 and 2 open and no scripted answers. Tests that need a fresh file
// for each case create it as file 3 and close it again themselves.
class ButtonTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(button_init(), 0);
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    ASSERT_EQ(create(2, "other.kvp"), 0);
    pmodal_script_clear();
  }
  void TearDown() override {
    pmodal_script_clear();
    button_shutdown();
    WorldTest::TearDown();
  }

  // The table at the header slot, made on first use.
  RecordKey table(int32_t file, int32_t slot) {
    // The slot holds the table's record number, and 0 means that the file has no such table yet.
    uint16_t number = ndworld_get_slot(file, slot);
    if (!number) {
      // The number is merely noted in the slot, as the record does not exist until a field is put.
      // The two tables search from different numbers, 2 and 200, so that one is not given the
      // number noted for the other.
      number = record_find_free_number(rmfmt_key(file, static_cast<uint16_t>(slot == BUTTON_TABLE_SLOT ? 2 : 200)));
      ndworld_set_slot(file, slot, number);
    }
    return rmfmt_key(file, number);
  }
  void put_header(int32_t file, uint16_t version, uint16_t last) {
    // Two little-endian words, the version and then the last number: version 6 with last 45 is
    // stored as 6, 0, 45, 0.
    const uint8_t bytes[4] = {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
                              static_cast<uint8_t>(last), static_cast<uint8_t>(last >> 8)};
    ASSERT_EQ(fg_put_block(table(file, BUTTON_TABLE_SLOT), BUTTON_HEADER_FIELD, bytes, 4), 0);
  }
  void put_style(int32_t file, uint16_t number, const ButtonStyle& style) {
    ASSERT_EQ(fg_put_block(table(file, BUTTON_TABLE_SLOT), number, &style, BUTTON_STYLE_SIZE), 0);
  }
  void put_info(int32_t file, uint16_t number, const ButtonInfo& info) {
    ASSERT_EQ(fg_put_block(table(file, BUTTON_INFO_SLOT), number, &info, BUTTON_INFO_SIZE), 0);
  }
  std::string name_of(ButtonStyleId id) {
    ButtonInfo* info = button_lock_info(id);
    std::string name = info ? button_get_name(info) : "<none>";
    button_unlock_info(id, info, 0);
    return name;
  }
  // A push-button response (type 7) of the world.
  NodeId push_button(int32_t world, const char* title = "button") {
    NodeId n = node_create(world, NODE_CALC, title, 0);
    uint8_t image[NODE_MAX_RECORD] = {};
    const uint8_t* record = node_get_record(n);
    std::memcpy(image, record, static_cast<size_t>(node_get_record_size(n, record)));
    // The response type sits in the low four bits of byte 3. The high four bits belong to
    // something else and are kept.
    image[3] = static_cast<uint8_t>((image[3] & 0xF0) | 7);
    EXPECT_EQ(node_write_record(n, image), 0);
    EXPECT_EQ(node_get_response_type(n), 7);
    return n;
  }
  // Gives -1 when there is no info record, so that a count of 0 means an existing style that
  // nobody uses.
  int32_t use_count(ButtonStyleId id) {
    ButtonInfo* info = button_lock_info(id);
    int32_t n = info ? info->use_count : -1;
    button_unlock_info(id, info, 0);
    return n;
  }
};

TEST_F(ButtonTest, TheFirstCustomStyleNumberFollowsFieldOne) {
  struct Case {
    const char* what;
    bool header;
    uint16_t last;
    std::vector<uint16_t> existing;
    int32_t expected;
  };
  // A new table starts at 39, the first number past the built-in ones. With a header the search
  // starts at one past the last number, but not below 40, and steps over numbers in use: last 39
  // with 40 and 41 present gives 42.
  const Case cases[] = {
      {"no table", false, 0, {}, 39},
      {"last 0", true, 0, {}, 40},
      {"last 38", true, 38, {}, 40},
      {"last 39", true, 39, {}, 40},
      {"last 45", true, 45, {}, 46},
      {"next taken", true, 39, {40, 41}, 42},
  };
  int32_t file = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("f") + std::to_string(file) + ".kvp";
    ASSERT_EQ(create(3, name), 0);
    if (c.header) put_header(3, 6, c.last);
    for (uint16_t n : c.existing) put_style(3, n, plain_style());
    const ButtonStyle style = plain_style();
    const ButtonInfo info = named_info("new");
    const ButtonStyleId id = button_add_style(3, &style, &info);
    EXPECT_EQ(id, button_make_id(3, c.expected));
    EXPECT_TRUE(button_exists(id));
    const ButtonBytes header = field(button_table_key(3), BUTTON_HEADER_FIELD);
    ASSERT_EQ(header.size(), 4u);
    EXPECT_EQ(header[0] | header[1] << 8, 6);
    // The header records the number given, so the next style added starts after it.
    EXPECT_EQ(header[2] | header[3] << 8, c.expected);
    EXPECT_EQ(name_of(id), "new");
    // Adding a style does not count as using it; the count moves with button_add_ref and
    // button_release_ref.
    EXPECT_EQ(use_count(id), 0);
    ASSERT_EQ(ndworld_close_file(3), 0);
    ++file;
  }
}

TEST_F(ButtonTest, NumbersAtTheTopOfTheRangeFailWithoutWrapping) {
  struct Case {
    const char* what;
    uint16_t last;
    bool top_taken;
  };
  // Adding 1 to 0xFFFF in 16 bits would wrap to 0, a built-in style's number. The second case
  // begins one lower, at 0xFFFE, finds 0xFFFF taken and has nowhere left to go.
  for (const Case& c : {Case{"last is the top", 0xFFFF, false}, Case{"top taken", 0xFFFE, true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(create(3, std::string(c.top_taken ? "b" : "a") + ".kvp"), 0);
    put_header(3, 6, c.last);
    if (c.top_taken) put_style(3, 0xFFFF, plain_style());
    const std::vector<uint16_t> before = tags(button_table_key(3));
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    const ButtonStyle style = plain_style();
    // A number of 0 is the failure answer. It cannot be mistaken for a new style, as custom
    // numbers start at 39.
    EXPECT_EQ(button_id_number(button_add_style(3, &style, nullptr)), 0);
    EXPECT_EQ(alerttest::last_alert_text(), "Not enough memory to add a button.");
    // A failed add leaves no trace: no field is added to the style table and no info table is
    // made.
    EXPECT_EQ(tags(button_table_key(3)), before);
    EXPECT_EQ(button_info_key(3), 0u);
    ASSERT_EQ(ndworld_close_file(3), 0);
  }
}

TEST_F(ButtonTest, AFieldOfAnotherLengthCountsAsAbsent) {
  // A style record is 10 bytes followed by 8 states of 18 bytes, 154 in all. The lengths 153 and
  // 155 miss it by one on either side, and none of the four suits the info record either.
  for (uint32_t length : {1u, 153u, 155u, 300u}) {
    SCOPED_TRACE(length);
    ButtonBytes bytes(length, 0x11);
    ASSERT_EQ(fg_put_block(table(1, BUTTON_TABLE_SLOT), 40, bytes.data(), length), 0);
    ASSERT_EQ(fg_put_block(table(1, BUTTON_INFO_SLOT), 40, bytes.data(), length), 0);
    const ButtonStyleId id = button_make_id(1, 40);
    EXPECT_FALSE(button_exists(id));
    EXPECT_EQ(button_lock_style(id), nullptr);
    // The copying calls answer 0 where the locking calls answer null, so neither hands out a
    // record of the wrong length.
    EXPECT_EQ(button_get_style_copy(id), 0u);
    EXPECT_EQ(button_lock_info(id), nullptr);
    EXPECT_EQ(button_get_info_copy(id), 0u);
  }
  // The right lengths make the style appear.
  put_style(1, 40, plain_style());
  put_info(1, 40, named_info("right"));
  EXPECT_TRUE(button_exists(button_make_id(1, 40)));
  EXPECT_EQ(name_of(button_make_id(1, 40)), "right");
}

TEST_F(ButtonTest, NamesAreCutWithTheEllipsisAndBoundedToTheirField) {
  struct Case {
    size_t length;
    std::string expected;
  };
  // The field has 80 bytes, so 79 characters and the terminator just fit. From 80 characters on,
  // 76 are kept and three dots follow, which makes 79 again.
  const Case cases[] = {
      {5, std::string(5, 'a')},
      {79, std::string(79, 'a')},
      {80, std::string(76, 'a') + "..."},
      {100, std::string(76, 'a') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ButtonInfo info{};
    // Filling the field with a letter first means that a terminator found afterwards was written
    // by button_set_name.
    std::memset(info.name, 'z', sizeof info.name);
    std::string text(c.length, 'a');
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    button_set_name(&info, buffer.data());
    EXPECT_EQ(std::string(button_get_name(&info)), c.expected);
    EXPECT_EQ(info.name[BUTTON_NAME_SIZE - 1], '\0');
  }
  EXPECT_EQ(button_get_name(nullptr), nullptr);

  // A stored name filling its whole field.
  ButtonInfo full{};
  // All 80 bytes are letters, with no terminator in the field. Readers have to stop at 79
  // characters by themselves rather than run on into the use count or whatever follows the name.
  std::memset(full.name, 'n', sizeof full.name);
  put_style(1, 40, plain_style());
  put_info(1, 40, full);
  EXPECT_EQ(name_of(button_make_id(1, 40)), std::string(79, 'n'));
  char found[200];
  std::memset(found, 'x', sizeof found);
  // The Up state of style 40 uses label style 1, so the search finds it and copies its name out.
  // The buffer was filled with letters, so the terminator must come from the call.
  ASSERT_TRUE(button_find_label_style_user(1, 1, 1, found, sizeof found));
  EXPECT_EQ(std::string(found), std::string(79, 'n'));
}

TEST_F(ButtonTest, BuiltinsAreEnumeratedInListOrder) {
  struct Seen {
    std::vector<int32_t> all;
    std::vector<std::string> listed;
  } seen;
  // Answering 1 goes on to the next style and 0 stops. Hidden styles are passed to the callback as
  // well, marked in flags, and it is up to the callback to skip them.
  auto cb = [](ButtonStyleId id, int32_t flags, ButtonStyle*, ButtonInfo* info, int32_t, void* user) -> int32_t {
    auto* s = static_cast<Seen*>(user);
    s->all.push_back(button_id_number(id));
    if (!(flags & BUTTON_INFO_HIDDEN)) s->listed.push_back(button_get_name(info));
    return 1;
  };
  // The result is 0 when the callback let the enumeration run to its end.
  EXPECT_EQ(button_enum_styles(1, cb, &seen, true), 0u);
  // The first nine come in the order of a list, not of their numbers: push buttons, checkboxes and
  // radio-buttons, each as Macintosh, Windows and Windows 95. Then 9 to 37 follow, all hidden.
  // Number 38 can be locked but is not enumerated.
  std::vector<int32_t> expected = {1, 0, 6, 3, 2, 7, 5, 4, 8};
  for (int32_t n = 9; n <= 37; ++n) expected.push_back(n);
  EXPECT_EQ(seen.all, expected);
  EXPECT_EQ(seen.listed, (std::vector<std::string>{
                             "Standard Macintosh Button", "Standard Windows Button", "Standard Windows 95 Button",
                             "Standard Macintosh Checkbox", "Standard Windows Checkbox",
                             "Standard Windows 95 Checkbox", "Standard Macintosh Radio-button",
                             "Standard Windows Radio-button", "Standard Windows 95 Radio-button"}));

  // A callback that answers 0 stops at its style.
  auto stop_at_six = [](ButtonStyleId id, int32_t, ButtonStyle*, ButtonInfo*, int32_t, void*) -> int32_t {
    return button_id_number(id) != 6;
  };
  // Style 6 comes third, after 1 and 0, and the id at which the callback stopped is the result.
  EXPECT_EQ(button_enum_styles(1, stop_at_six, nullptr, true), button_make_id(1, 6));
}

TEST_F(ButtonTest, BuiltinRecordsHoldTheirKindsAndFrames) {
  struct Case {
    int32_t number;
    uint8_t flags;
    uint16_t graphic;
    int16_t width;
    int16_t height;
    std::vector<int32_t> own;  // states with their own graphic
  };
  // The last column shows which states fall back on others: style 0 leaves out 1 and 5, Over and
  // Over & Checked, while style 8 has a graphic for all eight. Style 9 has no graphic at all.
  const Case cases[] = {
      {0, BUTTON_STANDARD | BUTTON_LABEL_SHIFT, 1, 0, 0, {0, 2, 3, 4, 6, 7}},
      {2, BUTTON_SYMBOL | BUTTON_AUTO_CHECK | BUTTON_LABEL_BESIDE | BUTTON_MASKED, 227, 13, 13, {0, 2, 3, 4, 6, 7}},
      {8, BUTTON_STANDARD | BUTTON_AUTO_CHECK | BUTTON_LABEL_BESIDE | BUTTON_MASKED, 5, 12, 12, {0, 1, 2, 3, 4, 5, 6, 7}},
      {9, 0, 0, 0, 0, {}},
      {12, BUTTON_SYMBOL, 209, 65, 26, {0, 2, 3, 4}},
      {22, BUTTON_SYMBOL, 219, 27, 26, {0, 2}},
      {29, BUTTON_SYMBOL, 230, 43, 26, {0, 2, 3, 4}},
      {38, BUTTON_SYMBOL, 239, 23, 22, {0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const ButtonStyleId id = button_make_id(1, c.number);
    ButtonStyle* s = button_lock_style(id);
    ASSERT_NE(s, nullptr);
    // The unary plus passes a copy of the field, widened to int, instead of a reference into the
    // locked record; a uint8_t would also print as a character.
    EXPECT_EQ(+s->flags, c.flags);
    EXPECT_EQ(+s->graphic, c.graphic);
    EXPECT_EQ(+s->width, c.width);
    EXPECT_EQ(+s->height, c.height);
    std::vector<int32_t> own;
    for (int32_t st = 0; st < BUTTON_STATE_COUNT; ++st) {
      if (button_state_has(s, st, BUTTON_ASPECT_GRAPHIC)) own.push_back(st);
    }
    EXPECT_EQ(own, c.own);
    button_unlock_style(id, s, 0);
  }
}

TEST_F(ButtonTest, SameAsResolvesThroughTheCheckedStates) {
  struct Case {
    const char* what;
    std::vector<int32_t> own;  // states that are not same-as
    int32_t state;
    int32_t expected;
    const char* text;
  };
  // A checked state tries itself, then its unchecked counterpart, then Up & Checked and at last
  // Up. For state 6 that is 6, 2, 4, 0: with 0 and 4 own it ends at 4, with 0 and 2 own at 2. An
  // unchecked state goes straight to Up, so state 3 ignores an own state 4.
  const Case cases[] = {
      {"own", {0, 6}, 6, 6, "Same as Down & Checked"},
      {"2 and 4 same-as", {0}, 6, 0, "Same as Up"},
      {"only 2 same-as", {0, 4}, 6, 4, "Same as Up & Checked"},
      {"2 own", {0, 2}, 6, 2, "Same as Down"},
      {"over from up", {0, 1, 2}, 5, 1, "Same as Over"},
      {"plain states", {0, 4}, 3, 0, "Same as Up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ButtonStyle s{};
    s.flags = BUTTON_GRAPHIC;
    // Each state is made same-as first, Up included, and the case then lists those with a graphic.
    // State 0 is in all the lists, so the search has an end.
    for (int32_t st = 0; st < BUTTON_STATE_COUNT; ++st) s.states[st].flags = BUTTON_GRAPHIC_SAME;
    for (int32_t st : c.own) s.states[st].flags = BUTTON_GRAPHIC_OWN;
    EXPECT_EQ(button_resolve_state(&s, c.state, BUTTON_ASPECT_GRAPHIC), c.expected);
    // A state that resolves to itself inherits nothing, so the same-as text is checked for the
    // others alone.
    if (c.expected != c.state) {
      char text[64];
      bool inherits = false;
      bool has_own = false;
      button_same_as_text(&s, c.state, BUTTON_ASPECT_GRAPHIC, text, sizeof text, &inherits, &has_own);
      EXPECT_STREQ(text, c.text);
      EXPECT_TRUE(inherits);
      EXPECT_TRUE(has_own);
    }
  }
}

TEST_F(ButtonTest, ImportingAStyleTwiceMakesOneCopy) {
  ButtonStyle style = plain_style(3);
  const ButtonInfo info = named_info("shared");
  const ButtonStyleId source = button_add_style(2, &style, &info);
  ASSERT_EQ(source, button_make_id(2, 39));
  button_add_ref(source);

  // A style already in the target file needs no copy, and a built-in one exists in each file, so
  // both ids come back unchanged, the built-in one still naming file 2.
  EXPECT_EQ(button_import_style(2, source), source);
  EXPECT_EQ(button_import_style(1, button_make_id(2, 6)), button_make_id(2, 6));
  const ButtonStyleId first = button_import_style(1, source);
  // The second import finds an equal style in file 1 and returns its id. Without that comparison,
  // each copied button would add one more record to the file.
  const ButtonStyleId second = button_import_style(1, source);
  EXPECT_EQ(first, button_make_id(1, 39));
  EXPECT_EQ(second, first);
  EXPECT_EQ(tags(button_table_key(1)), (std::vector<uint16_t>{1, 39}));
  EXPECT_EQ(name_of(first), "shared");
  // The copy starts unused whatever the source's count is. The caller that puts it to use adds the
  // reference.
  EXPECT_EQ(use_count(first), 0);
  EXPECT_EQ(use_count(source), 1);

  // A different frame is another style.
  style = plain_style(4);
  const ButtonStyleId other = button_add_style(2, &style, &info);
  // Names are the same but the Up frame is 4 instead of 3, which is enough to make it another
  // style with the next number.
  EXPECT_EQ(button_import_style(1, other), button_make_id(1, 40));
}

TEST_F(ButtonTest, LabelStylesOutsideTheStyleTableNeverCompareEqual) {
  ButtonStyle a = plain_style();
  ButtonStyle b = plain_style();
  a.states[0].label_style = 900;
  b.states[0].label_style = 901;
  // The rest of the test depends on 900 lying outside the text style table, so this is made sure
  // of first.
  ASSERT_FALSE(txtstyle_is_valid_style(900, 1));
  EXPECT_FALSE(button_styles_equal(1, &a, nullptr, 2, &b, nullptr));
  // Even a style and itself differ across two files, because label style 900 cannot be looked up
  // in either table to see whether it means the same. Within one file, as on the next line, the
  // same number is enough.
  EXPECT_FALSE(button_styles_equal(1, &a, nullptr, 2, &a, nullptr));
  EXPECT_TRUE(button_styles_equal(1, &a, nullptr, 1, &a, nullptr));

  // An import gives such a label the default style of the target.
  const ButtonStyleId source = button_add_style(2, &a, nullptr);
  const ButtonStyleId copy = button_import_style(1, source);
  ASSERT_NE(button_id_number(copy), 0);
  ButtonStyle* s = button_lock_style(copy);
  ASSERT_NE(s, nullptr);
  // The number 900 would mean nothing in the target file, so the copy refers to label style 1
  // instead.
  EXPECT_EQ(+s->states[0].label_style, 1);
  button_unlock_style(copy, s, 0);
  button_mark_label_styles(1);
}

TEST_F(ButtonTest, UseCountsDeletionAndTheDefaultStyle) {
  const ButtonStyle style = plain_style();
  const ButtonStyleId id = button_add_style(1, &style, nullptr);
  button_add_ref(id);
  button_add_ref(id);
  button_release_ref(id);
  EXPECT_EQ(use_count(id), 1);
  ButtonInfo* info = button_lock_info(id);
  ASSERT_NE(info, nullptr);
  // The count is a signed 16-bit number and this is its largest value. One more reference has to
  // leave it there, since wrapping would make it negative.
  info->use_count = 32767;
  // The last argument is 1 because the record was changed; the calls that just read pass 0.
  button_unlock_info(id, info, 1);
  button_add_ref(id);
  EXPECT_EQ(use_count(id), 32767);
  // Built-in styles are shared by all and not counted, so the reference is accepted without
  // effect.
  button_add_ref(button_make_id(1, 3));
  EXPECT_EQ(use_count(button_make_id(1, 3)), 0);

  const uint32_t stored = id;
  // Makes the custom style the file's default, so that deleting it leaves this property pointing
  // at a style that no longer exists.
  ASSERT_EQ(ndgroup_set_prop(ndworld_node(1, 1), NODE_PROP_BUTTON_STYLE, &stored, 4), 0);
  EXPECT_EQ(button_get_default_style(1), id);
  button_delete_style(id);
  EXPECT_FALSE(button_exists(id));
  // The header field stays behind when the last style goes, so numbering goes on from there. The
  // info table has no header and is removed whole, which clears its slot.
  EXPECT_EQ(button_table_key(1) ? tags(button_table_key(1)) : std::vector<uint16_t>{},
            (std::vector<uint16_t>{1}));
  EXPECT_EQ(ndworld_get_slot(1, BUTTON_INFO_SLOT), 0);
  const ButtonStyleId fallback = button_get_default_style(1);
  EXPECT_TRUE(button_id_number(fallback) == 0 || button_id_number(fallback) == 6);
  // Asking for the default also repairs it: the fallback is written back to the property in place
  // of the deleted style's id.
  EXPECT_EQ(ndgroup_get_prop_long(ndworld_node(1, 1), NODE_PROP_BUTTON_STYLE), fallback);
}

TEST_F(ButtonTest, StateSoundsAndGraphicsAreStoredAndDeletedWithTheStyle) {
  ButtonStyle style = plain_style();
  style.graphic = btntest::write_strip(1, {0x0000FF, 0x00FF00}, 20, 10);
  // plain_style gives Up no graphic of its own, so the flag is added here to make the strip belong
  // to a state.
  style.states[0].flags |= BUTTON_GRAPHIC_OWN;
  // With the later states same-as for sound, Down & Checked can inherit the sound that is set on
  // Down further on.
  for (int32_t s = 1; s < BUTTON_STATE_COUNT; ++s) style.states[s].flags |= BUTTON_SOUND_SAME;
  const uint16_t graphic = style.graphic;
  ButtonInfo info = named_info("noisy");

  MemHandle list = chunk_new_list(1);
  ASSERT_NE(list, 0u);
  const ButtonBytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The chunk's data travels in a movable block, which has to be locked while its bytes are copied
  // in.
  MemHandle block = pmem_alloc(data.size(), PMEM_MOVABLE);
  std::memcpy(pmem_lock(block), data.data(), data.size());
  pmem_unlock(block);
  ASSERT_EQ(chunk_write_chunk(list, 1, block, static_cast<int32_t>(data.size())), 0);
  chunk_release(list, 1);
  ASSERT_EQ(button_set_state_sound(&style, &info, 1, BUTTON_DOWN, list), 0);
  EXPECT_TRUE(button_state_has(&style, BUTTON_DOWN, BUTTON_ASPECT_SOUND));
  EXPECT_NE(+style.sound, 0);
  // The info keeps a checksum of the sound, taken from the same list that was stored.
  EXPECT_EQ(+info.states[BUTTON_DOWN].sound_signature, chunk_checksum(list));
  // The sound now has its own record in the file, so the list is freed here; the load further on
  // reads from the file.
  chunk_free_list(list);

  // Down & Checked takes the sound of Down.
  MemHandle loaded = button_load_state_sound(&style, 1, BUTTON_DOWN_CHECKED);
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(chunk_total_size(loaded), static_cast<int32_t>(data.size()));
  chunk_free_list(loaded);
  // Up has no sound and nothing to inherit one from, so there is no list to free.
  EXPECT_EQ(button_load_state_sound(&style, 1, BUTTON_UP), 0u);

  const ButtonStyleId id = button_add_style(1, &style, &info);
  ASSERT_NE(button_id_number(id), 0);
  // The record numbers are noted before the deletion, as they are needed to show that the records
  // went with the style. A size of 0 or less means that there is no such record.
  const uint16_t sound = style.sound;
  button_delete_style(id);
  EXPECT_FALSE(button_exists(id));
  EXPECT_LE(record_get_size(rmfmt_key(1, graphic)), 0);
  EXPECT_LE(record_get_size(rmfmt_key(1, sound)), 0);

  // Taking away the last own graphic deletes the graphic record.
  ButtonStyle other = plain_style();
  other.graphic = btntest::write_strip(1, {0x0000FF}, 20, 10);
  other.states[0].flags |= BUTTON_GRAPHIC_OWN;
  const uint16_t other_graphic = other.graphic;
  // Gives Down a graphic of its own next to that of Up, so two states now depend on the one strip.
  button_set_state(&other, 1, BUTTON_DOWN, BUTTON_ASPECT_GRAPHIC, true);
  EXPECT_FALSE(button_state_inherits(&other, BUTTON_DOWN, BUTTON_ASPECT_GRAPHIC));
  // Up gives its graphic up, but the strip record has to stay, since Down still draws from it. It
  // goes with the next call, which takes away the last owner and clears the number in the style.
  button_set_state(&other, 1, BUTTON_UP, BUTTON_ASPECT_GRAPHIC, false);
  EXPECT_GT(record_get_size(rmfmt_key(1, other_graphic)), 0);
  button_set_state(&other, 1, BUTTON_DOWN, BUTTON_ASPECT_GRAPHIC, false);
  EXPECT_EQ(+other.graphic, 0);
  EXPECT_LE(record_get_size(rmfmt_key(1, other_graphic)), 0);
  // A state that turns to a label of its own needs a usable label style, so 0 is replaced by the
  // default, 1.
  other.states[3].label_style = 0;
  button_set_state(&other, 1, 3, BUTTON_ASPECT_LABEL, true);
  EXPECT_EQ(button_state_label_style(&other, 3), 1);
}

// A failed write while adding: no id for a style that was not stored; a
// stored style keeps its id even when its info could not be written, and
// the repair of the next opening gives it an info record.
TEST_F(ButtonTest, AStyleAddedUnderAFailedWriteKeepsItsIdAndIsRepaired) {
  // The alert can come at a different point in each round or not at all, so a hook answers and
  // counts it instead of a script.
  PModalUnexpectedHook previous = pmodal_set_unexpected_hook(accept_question);
  bool saw_failure = false;
  bool saw_info_failure = false;
  // Each round lets the allocation failure strike a little later. Early ones hit the style itself,
  // later ones its info record, and the loop ends once both outcomes have been seen or after 40
  // rounds.
  for (int n = 0; n < 40 && !(saw_failure && saw_info_failure); ++n) {
    SCOPED_TRACE(n);
    const std::string name = "fault" + std::to_string(n) + ".kvp";
    ASSERT_EQ(create(3, name), 0);
    put_header(3, 6, 45);
    const ButtonStyle style = plain_style();
    const ButtonInfo info = named_info("fresh");
    g_alerts = 0;
    pmem_fail_after(n);
    const ButtonStyleId id = button_add_style(3, &style, &info);
    // Failures are switched off before anything is checked, so that the reading calls below work
    // normally.
    pmem_fail_after(-1);
    bool info_lost = false;
    // The style was not stored. The number it would have had, 46 after the header's 45, must not
    // exist, and the user is told once.
    if (button_id_number(id) == 0) {
      saw_failure = true;
      EXPECT_FALSE(button_exists(button_make_id(3, 46)));
      EXPECT_EQ(g_alerts, 1);
    } else {
      ASSERT_EQ(id, button_make_id(3, 46));
      EXPECT_TRUE(button_exists(id));
      info_lost = name_of(id) != "fresh";
      if (info_lost) {
        saw_info_failure = true;
        EXPECT_EQ(button_lock_info(id), nullptr);
        EXPECT_EQ(g_alerts, 1);
      }
    }
    // Saved and opened again, the file goes on working.
    ASSERT_EQ(save_and_close(3), 0);
    g_alerts = 0;
    // Opening the file runs the repair, which raises one alert if it had to rebuild an info record
    // and none otherwise.
    ASSERT_EQ(open(3, name), 0);
    EXPECT_EQ(g_alerts, info_lost ? 1 : 0);
    if (button_id_number(id) != 0) {
      EXPECT_TRUE(button_exists(id));
      // The name was held in the lost record alone, so a rebuilt one is empty. The measures can be
      // recovered, as the 20 below is the width in the style record.
      EXPECT_EQ(name_of(id), info_lost ? "" : "fresh");
      EXPECT_EQ(use_count(id), 0);
      ButtonInfo* rebuilt = button_lock_info(id);
      ASSERT_NE(rebuilt, nullptr);
      EXPECT_EQ(+rebuilt->states[7].width, 20);
      button_unlock_info(id, rebuilt, 0);
    }
    const ButtonStyleId next = button_add_style(3, &style, &info);
    EXPECT_TRUE(button_exists(next));
    EXPECT_EQ(name_of(next), "fresh");
    ASSERT_EQ(ndworld_close_file(3), 0);
  }
  pmodal_set_unexpected_hook(previous);
  // If no round had hit one of the two failures, its checks above would have been skipped
  // unnoticed.
  EXPECT_TRUE(saw_failure);
  EXPECT_TRUE(saw_info_failure);
}

TEST_F(ButtonTest, StoredRecordsConvertFromTheOtherByteOrder) {
  // A style record as the other platform writes it: big-endian, the label
  // rectangle as top, left, bottom, right and the offset as y, x.
  ButtonBytes big(BUTTON_STYLE_SIZE, 0);
  big[0] = BUTTON_GRAPHIC;
  big[1] = 8;
  // Writes a 16-bit value high byte first: 300 becomes 1, 44.
  auto be16 = [&](size_t at, int32_t v) {
    big[at] = static_cast<uint8_t>(v >> 8);
    big[at + 1] = static_cast<uint8_t>(v);
  };
  be16(2, 300);
  be16(4, -20);
  be16(6, 0x1234);
  be16(8, 0x0102);
  // Ten bytes of style header and three states of 18 bytes come first, so state 3 starts at byte
  // 64.
  const size_t s3 = 10 + 18 * 3;
  big[s3] = BUTTON_LABEL_OWN;
  big[s3 + 1] = 2;
  be16(s3 + 4, 11);   // top
  be16(s3 + 6, -12);  // left
  be16(s3 + 8, 13);   // bottom
  be16(s3 + 10, 14);  // right
  be16(s3 + 12, 15);  // y
  be16(s3 + 14, -16); // x
  be16(s3 + 16, 7);
  ButtonBytes data = big;
  // Field 40 is a style, any number but 1 being taken as one here. The conversion is done in
  // place, in data, and big is kept for comparison.
  ASSERT_EQ(button_swap_table_field(40, data.data(), BUTTON_STYLE_SIZE), 0);
  ButtonStyle s{};
  std::memcpy(&s, data.data(), BUTTON_STYLE_SIZE);
  EXPECT_EQ(+s.flags, BUTTON_GRAPHIC);
  EXPECT_EQ(+s.depth, 8);
  EXPECT_EQ(+s.width, 300);
  EXPECT_EQ(+s.height, -20);
  EXPECT_EQ(+s.graphic, 0x1234);
  EXPECT_EQ(+s.sound, 0x0102);
  const ButtonState& st = s.states[3];
  EXPECT_EQ(+st.frame, 2);
  // Not just the bytes but the places are exchanged: left, second in the other platform's order,
  // arrives in the first slot, and the offset turns from y, x into x, y.
  EXPECT_EQ(+st.label_rect[0], -12);
  EXPECT_EQ(+st.label_rect[1], 11);
  EXPECT_EQ(+st.label_rect[2], 14);
  EXPECT_EQ(+st.label_rect[3], 13);
  EXPECT_EQ(+st.offset[0], -16);
  EXPECT_EQ(+st.offset[1], 15);
  EXPECT_EQ(+st.label_style, 7);
  // Converting again gives the other platform's bytes back.
  ASSERT_EQ(button_swap_table_field(40, data.data(), BUTTON_STYLE_SIZE), 0);
  // Reversing bytes and exchanging pairs both undo themselves, so one function serves both
  // directions.
  EXPECT_EQ(data, big);

  // The info record: name untouched, numbers reversed.
  ButtonInfo info = named_info("Name");
  // Each byte of these values differs from its neighbours, so a number left as it was, or swapped
  // at the wrong width, would show.
  info.use_count = 0x0102;
  info.graphic_signature = 0x01020304;
  info.states[7].width = 0x0506;
  info.states[7].sound_signature = 0x0A0B0C0D;
  ButtonBytes bytes(BUTTON_INFO_SIZE);
  std::memcpy(bytes.data(), &info, BUTTON_INFO_SIZE);
  const ButtonBytes original = bytes;
  ASSERT_EQ(button_swap_info_field(40, bytes.data(), BUTTON_INFO_SIZE), 0);
  ButtonInfo swapped{};
  std::memcpy(&swapped, bytes.data(), BUTTON_INFO_SIZE);
  EXPECT_EQ(+swapped.use_count, 0x0201);
  EXPECT_EQ(+swapped.graphic_signature, 0x04030201u);
  EXPECT_EQ(+swapped.states[7].width, 0x0605);
  EXPECT_EQ(+swapped.states[7].sound_signature, 0x0D0C0B0Au);
  EXPECT_STREQ(swapped.name, "Name");
  ASSERT_EQ(button_swap_info_field(40, bytes.data(), BUTTON_INFO_SIZE), 0);
  EXPECT_EQ(bytes, original);

  // Field 1 must give version 6; other lengths are bad data.
  struct Case {
    uint16_t tag;
    ButtonBytes bytes;
    ErrorCode result;
    const char* alert;
  };
  const char* kVersion =
      "Button data found while converting from the other platform has an unsupported version. (Convert on that "
      "platform). The piece may be unusable.";
  // The good header is big-endian, version 6 and last number 41, and becomes 6, 0, 41, 0. A header
  // of 2 bytes has no room for both words and gets the version alert, just like version 5; a style
  // of 100 bytes instead of 154 gets the other one.
  const Case cases[] = {
      {1, {0, 6, 0, 41}, 0, nullptr},
      {1, {0, 5, 0, 41}, ERR_FILE_DAMAGED, kVersion},
      {1, {0, 6}, ERR_FILE_DAMAGED, kVersion},
      {40, ButtonBytes(100, 0), ERR_FILE_DAMAGED,
       "Bad button data found while converting from the other platform. The piece may be unusable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    ButtonBytes b = c.bytes;
    if (c.alert) pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    // Counting questions before and after shows that the good header raises no alert; no answer is
    // scripted for it.
    const size_t asked = pmodal_question_count();
    EXPECT_EQ(button_swap_table_field(c.tag, b.data(), static_cast<uint32_t>(b.size())), c.result);
    if (c.alert) {
      EXPECT_EQ(alerttest::last_alert_text(), c.alert);
    } else {
      EXPECT_EQ(pmodal_question_count(), asked);
      EXPECT_EQ(b, (ButtonBytes{6, 0, 41, 0}));
    }
  }
}

// ---- Upgrades ----

TEST_F(ButtonTest, TheLastPassRenumbersStylesUsingBuiltinNumbers) {
  // Style 5 has a number that now belongs to a built-in style, while 40 and 41 lie above that
  // range and must keep theirs.
  put_header(1, 5, 41);
  put_style(1, 5, plain_style(1));
  put_style(1, 40, plain_style(2));
  put_style(1, 41, plain_style(3));
  put_info(1, 5, named_info("five"));
  put_info(1, 40, named_info("forty"));
  put_info(1, 41, named_info("forty-one"));
  // Clears the mark left by the set-up writes, so that a dirty file at the end is the upgrade's
  // doing.
  ndworld_set_dirty(1, 0);
  EXPECT_EQ(button_data_version(1), 5);

  EXPECT_EQ(button_run_upgrades(1), 0);
  // Style 5 takes 42, the first number after 41, and stays in its place at the front of the table,
  // as its tag is changed rather than the field moved.
  EXPECT_EQ(tags(button_table_key(1)), (std::vector<uint16_t>{1, 42, 40, 41}));
  // The last-number word ends at 43, one more than the number given out, which is why the next
  // style added below gets 44 and not 43.
  EXPECT_EQ(field(button_table_key(1), 1), (ButtonBytes{6, 0, 43, 0}));
  EXPECT_EQ(button_data_version(1), 6);
  // The info record moves to the same new number as its style, or the name would be lost.
  EXPECT_EQ(name_of(button_make_id(1, 42)), "five");
  EXPECT_EQ(name_of(button_make_id(1, 40)), "forty");
  ButtonStyle* s = button_lock_style(button_make_id(1, 42));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(+s->states[0].frame, 1);
  button_unlock_style(button_make_id(1, 42), s, 0);
  EXPECT_TRUE(ndworld_is_dirty(1));

  // The next style added steps past the last-number word.
  const ButtonStyle style = plain_style();
  EXPECT_EQ(button_add_style(1, &style, nullptr), button_make_id(1, 44));
  // At version 6 nothing runs again.
  const std::vector<uint16_t> before = tags(button_table_key(1));
  // The upgrade must be harmless when called again: a second renumbering would break ids that are
  // already stored in buttons.
  EXPECT_EQ(button_run_upgrades(1), 0);
  EXPECT_EQ(tags(button_table_key(1)), before);
}

TEST_F(ButtonTest, AVersionThreeFileRunsTheLaterPassesAndRepairsInfo) {
  put_header(1, 3, 39);
  ButtonStyle style = plain_style();
  // No info records are put for these styles, which is the damage to be repaired. Style 7 must be
  // renumbered as well, so both kinds of work meet in one run.
  put_style(1, 39, style);
  put_style(1, 7, style);
  EXPECT_EQ(button_data_version(1), 3);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(button_run_upgrades(1), 0);
  EXPECT_EQ(alerttest::last_alert_text(),
            "A problem occured (probably) while saving a button, and the authoring data was lost. This data will "
            "be rebuilt, but some names will be lost.");
  EXPECT_EQ(button_data_version(1), 6);
  // The old style 7 became 40, the first number after 39.
  EXPECT_EQ(tags(button_table_key(1)), (std::vector<uint16_t>{1, 39, 40}));
  for (int32_t n : {39, 40}) {
    ButtonInfo* info = button_lock_info(button_make_id(1, n));
    ASSERT_NE(info, nullptr);
    // The measures are taken from the style's 20 x 10 frame and filled in for a same-as state too.
    EXPECT_EQ(+info->states[5].width, 20);
    EXPECT_EQ(+info->states[5].height, 10);
    button_unlock_info(button_make_id(1, n), info, 0);
  }
}

TEST_F(ButtonTest, AVersionTwoFileHasItsImagesRebuiltAndMeasuresBounded) {
  put_header(1, 2, 40);
  ButtonStyle style = plain_style();
  style.graphic = btntest::write_strip(1, {0x0000FF, 0x00FF00}, 20, 10);
  // Up and Down have their own frames of the strip; the other states stay same-as, which matters
  // for the measures below.
  style.states[2].flags = BUTTON_GRAPHIC_OWN | BUTTON_LABEL_SAME;
  style.states[2].frame = 1;
  style.states[0].flags |= BUTTON_GRAPHIC_OWN;
  put_style(1, 40, style);
  ButtonInfo info = named_info("old");
  // Up is wider than the 20 x 10 frame but not as high, and state 3 has a measure although it has
  // no graphic of its own.
  info.states[0].width = 30;
  info.states[0].height = 4;
  info.states[3].width = 7;
  info.states[3].height = 7;
  put_info(1, 40, info);

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(button_run_upgrades(1), 0);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Optimizing button images. This only needs to be done once. Save the file, or re-create your model "
            "after optimization is complete.");
  EXPECT_EQ(button_data_version(1), 6);
  const ButtonStyleId id = button_make_id(1, 40);
  ButtonInfo* after = button_lock_info(id);
  ASSERT_NE(after, nullptr);
  // Each measure is held to the frame by itself: width 30 is cut to 20 while height 4 stays. State
  // 3 goes to 0 x 0.
  EXPECT_EQ(+after->states[0].width, 20);
  EXPECT_EQ(+after->states[0].height, 4);
  EXPECT_EQ(+after->states[3].width, 0);
  EXPECT_EQ(+after->states[3].height, 0);
  // The info was stored with a signature of 0; rebuilding the images fills it in.
  EXPECT_NE(+after->graphic_signature, 0u);
  EXPECT_STREQ(after->name, "old");
  button_unlock_info(id, after, 0);
  ButtonStyle* s = button_lock_style(id);
  ASSERT_NE(s, nullptr);
  // The rebuilt strip may be another record, so the test asks for a number other than 0 and not
  // for the old one.
  EXPECT_NE(+s->graphic, 0);
  EXPECT_EQ(+s->width, 20);
  EXPECT_EQ(+s->height, 10);
  EXPECT_TRUE(button_state_has(s, 2, BUTTON_ASPECT_GRAPHIC));
  button_unlock_style(id, s, 0);
}

TEST_F(ButtonTest, RenumberingPastTheTopFailsAndKeepsBothTables) {
  put_header(1, 5, 39);
  put_style(1, 5, plain_style());
  // Number 40 is free, yet the upgrade fails: new numbers start after the highest one in use, and
  // nothing follows 0xFFFF.
  put_style(1, 0xFFFF, plain_style());
  put_info(1, 5, named_info("five"));
  put_info(1, 0xFFFF, named_info("top"));
  const std::vector<uint16_t> before = tags(button_table_key(1));
  EXPECT_EQ(button_run_upgrades(1), 8);
  EXPECT_EQ(tags(button_table_key(1)), before);
  // The version stays at 5, so the file still counts as not upgraded and the renumbering is not
  // taken as done.
  EXPECT_EQ(button_data_version(1), 5);
  // The info table is checked too. If one table had been renumbered without the other, style and
  // name would no longer match.
  EXPECT_EQ(field(button_info_key(1), 5).size(), static_cast<size_t>(BUTTON_INFO_SIZE));
}

TEST_F(ButtonTest, VersionOneDataIsLeftAloneAfterTheFailedPass) {
  // A version 1 header is a single word, the last number. Its length of 2 is what marks it, as
  // there is no version word to read.
  const uint8_t old_header[2] = {39, 0};
  RecordKey key = table(1, BUTTON_TABLE_SLOT);
  ASSERT_EQ(fg_put_block(key, BUTTON_HEADER_FIELD, old_header, 2), 0);
  put_style(1, 40, plain_style());
  // The whole table is kept as bytes, to show at the end that none of the calls in between changed
  // it.
  const std::string stored = rmtest::get(key);
  EXPECT_EQ(button_data_version(1), 1);

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(button_run_upgrades(1), 5001);
  EXPECT_EQ(alerttest::last_alert_text(),
            "The button data in this file is too old to be converted. Please use version 3.0 to convert this file.");
  // Nothing left in the script means that the alert did come up and took its answer.
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_TRUE(ndworld_is_open(1));
  EXPECT_EQ(ndworld_get_slot(1, BUTTON_INFO_SLOT), 0);
  // The field has the right length, but with data this old the custom styles count as absent.
  // Adding one fails as well, with an alert of its own, for which the next answer is scripted.
  EXPECT_FALSE(button_exists(button_make_id(1, 40)));
  EXPECT_EQ(button_lock_style(button_make_id(1, 40)), nullptr);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  const ButtonStyle style = plain_style();
  EXPECT_EQ(button_id_number(button_add_style(1, &style, nullptr)), 0);
  button_mark_label_styles(1);
  EXPECT_EQ(rmtest::get(key), stored);
  // Built-in styles still answer.
  EXPECT_TRUE(button_exists(button_make_id(1, 6)));
}

}  // namespace

TEST_F(ButtonTest, LabelAttributeChangesMakeOrShareAStyleAndLeaveTheOldOne) {
  enum Attribute { kFace, kSize, kChars, kColor };
  struct Case {
    Attribute attribute;
    uint32_t bit;  // the mask bit that differs from the default style afterwards
  };
  const Case cases[] = {
      {kFace, TXTSTYLE_FACE}, {kSize, TXTSTYLE_SIZE}, {kChars, 0x01}, {kColor, TXTSTYLE_COLOR}};
  // Walks the file's text styles, starting from 0, until 0 comes back, and counts them. The
  // difference before and after a change tells a new style from a shared one.
  auto in_use = [] {
    int32_t n = 0;
    for (int32_t i = txtstyle_next_style(0, 1); i; i = txtstyle_next_style(i, 1)) ++n;
    return n;
  };
  auto change = [](const Case& c, ButtonStyle* s) {
    switch (c.attribute) {
      case kFace: button_set_label_font(s, 1, BUTTON_UP, "Label Face"); break;
      case kSize: button_set_label_size(s, 1, BUTTON_UP, 31); break;
      case kChars: button_set_label_char_style(s, 1, BUTTON_UP, 0x101, 0x1FF); break;
      case kColor: button_set_label_color(s, 1, BUTTON_UP, 0x123456); break;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    ButtonStyle first = plain_style();
    const int32_t styles = in_use();
    change(c, &first);
    const int32_t made = first.states[0].label_style;
    ASSERT_TRUE(txtstyle_is_valid_style(made, 1));
    EXPECT_NE(made, 1);
    // The new style is the default with a single attribute changed, so the comparison reports just
    // that bit. The default itself is not touched, since other labels use it too.
    EXPECT_EQ(txtstyle_compare_styles(1, 1, made, 1), c.bit);
    EXPECT_EQ(in_use(), styles + 1);

    ButtonStyle second = plain_style();
    change(c, &second);
    // The same change on a second button finds the style made for the first, and the count does
    // not grow.
    EXPECT_EQ(+second.states[0].label_style, made);
    EXPECT_EQ(in_use(), styles + 1);

    // A label style outside the table starts from nothing.
    ButtonStyle stray = plain_style();
    stray.states[0].label_style = 900;
    change(c, &stray);
    const int32_t fresh = stray.states[0].label_style;
    ASSERT_TRUE(txtstyle_is_valid_style(fresh, 1));
    // There is nothing to copy from number 900, so the mask of the new style holds the changed
    // attribute and no other.
    EXPECT_EQ(txtstyle_get_mask(fresh, 1), c.bit);
  }
  ButtonStyle sized = plain_style();
  button_set_label_size(&sized, 1, BUTTON_UP, 31);
  ButtonFontSpec font{};
  button_state_label_font(&sized, 1, BUTTON_UP, &font);
  EXPECT_EQ(font.size, 31);
  // Down takes its label from Up until now. Colouring it must give it a style of its own; changing
  // the shared one would recolour Up, which the next line rules out.
  button_set_label_color(&sized, 1, BUTTON_DOWN, 0x00FF00);
  EXPECT_EQ(button_state_label_color(&sized, 1, BUTTON_UP), txtstyle_get_color(1, 1));
}

TEST_F(ButtonTest, CopyingAButtonGivesTheTargetAUsableStyle) {
  const ButtonStyle plain = plain_style(3);
  const ButtonStyleId custom = button_add_style(1, &plain, nullptr);
  // Equal to custom in content, but under its own number, so it can be deleted in its case while
  // custom lives on.
  const ButtonStyleId gone = button_add_style(1, &plain, nullptr);
  const NodeId not_button = node_create(1, NODE_CALC, "calc", 0);
  struct Case {
    const char* what;
    ButtonStyleId from_style;  // 0xFFFFFFFF: from is not a push button
    int32_t result;
    bool imported;      // to's style is a custom style of its file equal to from's
    int32_t to_number;  // else to's number
  };
  // A source that is not a push button answers 0 and leaves the target at its style 5. A deleted
  // source style still answers 1, but the target gets style 0 since there is nothing to import.
  const Case cases[] = {
      {"not a push button", 0xFFFFFFFFu, 0, false, 5},
      {"built-in", button_make_id(1, 6), 1, false, 6},
      {"custom", custom, 1, true, 0},
      {"deleted custom", gone, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NodeId from = c.from_style == 0xFFFFFFFFu ? not_button : push_button(1);
    if (c.from_style != 0xFFFFFFFFu) button_set_icon_style(from, c.from_style);
    // Deleted after it was given to the button, so that the button holds the id of a style that is
    // gone.
    if (c.from_style == gone) button_delete_style(gone);
    const NodeId to = push_button(2);
    button_set_icon_style(to, button_make_id(2, 5));
    EXPECT_EQ(button_copy_icon_button(from, to), c.result);
    const ButtonStyleId got = button_get_icon_style(to);
    // The id names the target's file in each case, even for a built-in style taken over from file
    // 1.
    EXPECT_EQ(button_id_file(got), 2);
    if (c.imported) {
      ASSERT_FALSE(button_is_builtin(got));
      ButtonStyle* s = button_lock_style(got);
      ASSERT_NE(s, nullptr);
      // Frame 3 identifies the imported style as the one built from plain_style(3).
      EXPECT_EQ(+s->states[0].frame, 3);
      button_unlock_style(got, s, 0);
      EXPECT_EQ(use_count(got), 1);
    } else {
      EXPECT_EQ(button_id_number(got), c.to_number);
    }
  }
  // A second copy shares the imported style and counts one more use.
  const NodeId from = push_button(1);
  button_set_icon_style(from, custom);
  const NodeId to = push_button(2);
  EXPECT_EQ(button_copy_icon_button(from, to), 1);
  // The target of the first custom copy still uses the style, so the second copy makes two uses of
  // one record.
  EXPECT_EQ(use_count(button_get_icon_style(to)), 2);
  EXPECT_EQ(button_copy_icon_button(from, 0), 0);
}

TEST_F(ButtonTest, AVersionTwoFileRemeasuresPushButtonsWithCustomStyles) {
  put_header(1, 2, 40);
  ButtonStyle style = plain_style();
  style.graphic = btntest::write_strip(1, {0x0000FF}, 20, 10);
  // There is no label flag and the buttons have empty titles, so the size comes from the 20 x 10
  // frame alone.
  style.states[0].flags = BUTTON_GRAPHIC_OWN;
  put_style(1, 40, style);
  put_info(1, 40, named_info("old"));
  const ButtonStyleId custom = button_make_id(1, 40);
  const Rect stored{100, 100, 300, 250};
  struct Case {
    const char* what;
    ButtonStyleId style;
    bool area_flag;
    bool remeasured;
  };
  const Case cases[] = {
      {"custom style", custom, false, true},
      {"area derived at run time", custom, true, false},
      {"built-in style", button_make_id(1, 0), false, false},
  };
  std::vector<NodeId> nodes;
  for (const Case& c : cases) {
    const NodeId n = push_button(1, "");
    // The number is written as a bare attribute. button_set_icon_style would also move use counts,
    // which is not wanted for a file that is still at version 2.
    node_set_attr(n, NODE_ATTR_BUTTON_STYLE, static_cast<int16_t>(button_id_number(c.style)));
    node_set_response_area_flag(n, c.area_flag ? 1 : 0);
    node_set_response_rect(n, &stored);
    nodes.push_back(n);
  }
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(button_run_upgrades(1), 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    Rect r{};
    ASSERT_TRUE(node_get_response_rect(nodes[i], &r));
    if (cases[i].remeasured) {
      // The centre is kept while the size changes: left and right add up to 400 with a width of
      // 20, which gives 190 and 210; top and bottom add up to 350 with a height of 10, which gives
      // 170 and 180.
      EXPECT_EQ(r.left + r.right, stored.left + stored.right);  // kept centred
      EXPECT_EQ(r.top + r.bottom, stored.top + stored.bottom);
      EXPECT_EQ(r.right - r.left, 20);
      EXPECT_EQ(r.bottom - r.top, 10);
    } else {
      EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
                std::vector<int32_t>({stored.left, stored.top, stored.right, stored.bottom}));
    }
  }
}

TEST_F(ButtonTest, AStyleChangeMovesTheUseAndLeavesAButtonOffScreenInPlace) {
  const ButtonStyle plain = plain_style();
  const ButtonStyleId a = button_add_style(1, &plain, nullptr);
  const ButtonStyleId b = button_add_style(1, &plain, nullptr);
  const ButtonStyleId gone = button_add_style(1, &plain, nullptr);
  const Rect stored{10, 20, 110, 60};
  struct Case {
    const char* what;
    ButtonStyleId before, after;
  };
  // Built-in styles have no count, so the cases cover both sides: a custom style left, a custom
  // style taken on, and a deleted one that has no count to lower.
  const Case cases[] = {
      {"custom to custom", a, b},
      {"deleted to custom", gone, b},
      {"Macintosh to custom", button_make_id(1, 1), a},
      {"custom to Macintosh", b, button_make_id(1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NodeId n = push_button(1);
    button_set_icon_style(n, c.before);
    if (c.before == gone) button_delete_style(gone);
    node_set_response_rect(n, &stored);
    // The earlier cases leave their buttons on styles a and b, so the counts do not start at 0 and
    // are compared with those taken just before the change.
    const int32_t before_uses = use_count(c.before), after_uses = use_count(c.after);
    button_set_icon_style(n, c.after);
    EXPECT_EQ(button_get_icon_style(n), c.after);
    if (!button_is_builtin(c.before) && c.before != gone) {
      EXPECT_EQ(use_count(c.before), before_uses - 1);
    }
    if (!button_is_builtin(c.after)) {
      EXPECT_EQ(use_count(c.after), after_uses + 1);
    }
    Rect r{};
    ASSERT_TRUE(node_get_response_rect(n, &r));
    // The style changes but the stored area does not, not even when changing to or from the
    // Macintosh button.
    EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}), std::vector<int32_t>({10, 20, 110, 60}));
  }
}
