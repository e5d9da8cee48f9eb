// Icon titles above the node records: display titles and labels, titles the
// author sets (offsets, hashes, the text-entry flag), the uniqueness rules
// with their alerts, unique titles, and the window captions.
#include "model/title.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "script/ev_scan.h"
#include "desk/wnd.h"

namespace {

class TitleTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "titles.kvp"), 0);
  }
  NodeId make(int32_t type, const char* title, NodeId parent = 0) {
    NodeId n = node_create(1, type, title, 0);
    EXPECT_NE(n, 0u);
    if (parent) {
      EXPECT_EQ(node_link_at(n, parent, 2, node_count_children(parent) + 1), 1);
    }
    return n;
  }
  std::string display(NodeId n) {
    char buffer[TITLE_MAX_LENGTH + 1];
    title_get_title(n, buffer, sizeof buffer);
    return buffer;
  }
  std::string label(NodeId n) {
    char buffer[TITLE_MAX_LENGTH + 1];
    title_get_label(n, buffer, sizeof buffer);
    return buffer;
  }
  std::string unique(const std::string& text, int32_t size = 64) {
    std::string buffer(static_cast<size_t>(size), '\0');
    std::memcpy(buffer.data(), text.c_str(), std::min<size_t>(text.size() + 1, buffer.size()));
    title_make_unique(1, buffer.data(), size);
    EXPECT_LT(std::strlen(buffer.c_str()), static_cast<size_t>(size));
    return buffer.c_str();
  }
  NodeId root_ = ndworld_node(1, NODE_ROOT);
};

TEST_F(TitleTest, DisplayTitlesAndLabels) {
  NodeId calc = 0;
  for (int i = 7; i <= 9; ++i) calc = make(NODE_CALC, "", root_);
  ASSERT_EQ(calc & 0xFFFF, 9u);
  EXPECT_EQ(display(calc), "");
  EXPECT_EQ(label(calc), "Calc icon with ID 65545");
  NodeId blank = make(NODE_INTERACTION, " \t ", root_);
  EXPECT_EQ(label(blank), "Interaction icon with ID " + std::to_string(blank));
  NodeId titled = make(NODE_DISPLAY, "Welcome", root_);
  EXPECT_EQ(display(titled), "Welcome");
  EXPECT_EQ(label(titled), "Welcome");
  // A piece's root shows the piece's title; no piece is open here.
  EXPECT_EQ(display(root_), "[Untitled]");
  EXPECT_EQ(display(ndworld_node(1, NODE_LIBRARY_ROOT)), "");
  // A text style's Navigate icon is labelled by the style tables.
  NodeId style_nav = node_create(1, NODE_NAVIGATE, "", 0);
  ASSERT_EQ(node_link(style_nav, ndworld_node(1, NODE_STYLE_ROOT), 2), 1);
  EXPECT_EQ(display(style_nav), "Style Nav ");
  // Truncated, always terminated.
  char small[4] = "xyz";
  title_get_title(titled, small, sizeof small);
  EXPECT_STREQ(small, "Wel");
  title_get_label(calc, small, 1);
  EXPECT_STREQ(small, "");
}

TEST_F(TitleTest, SettingTitlesMovesOffsetsAndHashes) {
  NodeId a = make(NODE_DISPLAY, "A", root_);
  NodeId b = make(NODE_DISPLAY, "Bee", root_);
  auto offset = [](NodeId n) { return node_image_title_offset(node_get_record(n)); };
  const uint32_t ob = offset(b);
  ASSERT_EQ(title_set_title(a, "ABC"), 1);
  EXPECT_EQ(offset(b), ob + 2);
  ASSERT_EQ(title_set_title(a, ""), 1);
  EXPECT_EQ(offset(a), 0u);
  EXPECT_EQ(offset(b), ob + 2 - 4) << "the whole string with its zero is gone";
  EXPECT_EQ(node_find_by_title(1, "bee", 0, nullptr), b);
  EXPECT_EQ(node_find_by_title(1, "abc", 0, nullptr), 0u);

  // The hash: signed bytes, an arithmetic shift, and a final 0 made 1.
  struct Case {
    const char* text;
    uint16_t hash;
  } cases[] = {
      {"", 1},
      {"a", 97},
      {"AB", 97 * 4 + 98},
      {"\xC9", 0xFFE9},           // lowered to 0xE9, taken as -23
      {"\xC9" "A", 4},            // 97 + 4 * -23 + (-23 >> 14 = -1)
      {"\x01\xFC", 1},            // -4 + 4 * 1 = 0, kept as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(node_title_hash(c.text), c.hash);
  }
}

TEST_F(TitleTest, TextEntryResponsesFollowTheirTitle) {
  NodeId interaction = make(NODE_INTERACTION, "Ask", root_);
  NodeId response = make(NODE_MAP, "", interaction);
  ASSERT_EQ(node_set_response_type(response, 2), 0);
  struct Case {
    bool option;
    const char* title;
    int16_t flag;
  } cases[] = {
      {true, "*  --comment", 1}, {true, "*", 1},     {true, "--", 1},      {true, "yes", 0},
      {true, " --x", 0},         {true, "**", 0},    {false, "--", 0},     {false, "*", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    node_set_attr(response, NODE_ATTR_ADDITIONAL_WORDS, c.option);
    node_set_attr(response, NODE_ATTR_TEXT_MATCH, 1 - c.flag);
    ASSERT_EQ(title_set_title(response, c.title), 1);
    EXPECT_EQ(node_get_attr(response, NODE_ATTR_TEXT_MATCH), c.flag);
    EXPECT_EQ(display(response), c.title);
  }
  // Other icons keep their response bits.
  NodeId calc = make(NODE_CALC, "", root_);
  node_set_attr(calc, NODE_ATTR_ADDITIONAL_WORDS, 1);
  title_update_text_match(calc, "");
  EXPECT_EQ(node_get_attr(calc, NODE_ATTR_TEXT_MATCH), 0);
  // A conditional response's title is its condition: not stored as text.
  NodeId conditional = make(NODE_MAP, "", interaction);
  ASSERT_EQ(node_set_response_type(conditional, 8), 0);
  EXPECT_EQ(title_set_title(conditional, "x > 1"), 0);
  EXPECT_EQ(node_image_title_offset(node_get_record(conditional)), 0u);
}

TEST_F(TitleTest, ConditionalResponsesShowTheirCondition) {
  NodeId interaction = make(NODE_INTERACTION, "Ask", root_);
  NodeId conditional = make(NODE_MAP, "", interaction);
  ASSERT_EQ(node_set_response_type(conditional, 8), 0);
  // No condition yet: nothing to show, so the label names the icon.
  EXPECT_EQ(display(conditional), "");
  EXPECT_EQ(label(conditional), "Map icon with ID " + std::to_string(conditional));

  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  ASSERT_EQ(ev_scan_compile(conditional, "12 >= 3 + 4", &block, &size, 0, '.', ',', &position, &length), 0);
  ASSERT_EQ(ndgroup_set_prop_hand(conditional, 1011, block, static_cast<uint32_t>(size)), 0);
  pmem_free(block);
  EXPECT_EQ(display(conditional), "12 >= 3 + 4");
  EXPECT_EQ(label(conditional), "12 >= 3 + 4");
  char small[5] = "xxxx";
  title_get_title(conditional, small, sizeof small);
  EXPECT_STREQ(small, "12 >");

  // Only a response below an Interaction is titled by its condition.
  NodeId outside = make(NODE_MAP, "Plain", root_);
  ASSERT_EQ(node_set_response_type(outside, 8), 0);
  ASSERT_EQ(ndgroup_copy_props(conditional, outside), 0);
  EXPECT_EQ(display(outside), "Plain");

  // A stored value that is no compiled block shows nothing.
  const uint8_t junk[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(ndgroup_set_prop(conditional, 1011, junk, sizeof junk), 0);
  EXPECT_EQ(display(conditional), "");
}

TEST_F(TitleTest, UniquenessOfReferencedTitles) {
  NodeId intro = make(NODE_DISPLAY, "Intro", root_);
  NodeId other = make(NODE_DISPLAY, "Other", root_);
  // Unreferenced icons may share titles and use reserved ones.
  EXPECT_EQ(title_check_unique(other, "INTRO"), 1);
  EXPECT_EQ(title_check_unique(other, "Untitled"), 1);
  EXPECT_EQ(title_is_conflicting(other, "intro"), 0);
  EXPECT_TRUE(title_is_reserved("deletedicon"));
  EXPECT_FALSE(title_is_reserved("Untitled2"));

  // This icon is referenced: a reserved title and a taken title are refused.
  node_set_attr(other, NODE_ATTR_TITLE_REFERENCED, 1);
  struct Case {
    const char* text;
    int32_t accepted;
    const char* alert;
  } referenced[] = {
      {"Untitled", 0,
       "The title \"Untitled\" is a reserved title.  That icon is referenced by an '@' variable and its title must "
       "be unique.  A reserved title cannot be unique.  Enter a different title."},
      {"INTRO", 0,
       "The title \"INTRO\" is used elsewhere in the file.  You must use a unique title for this icon because it "
       "is referenced elsewhere with '@'."},
      {"Other", 1, nullptr},  // its own title
      {"Fresh", 1, nullptr},
  };
  for (const Case& c : referenced) {
    SCOPED_TRACE(c.text);
    if (c.alert) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    const size_t asked = pmodal_question_count();
    EXPECT_EQ(title_check_unique(other, c.text), c.accepted);
    EXPECT_EQ(title_is_conflicting(other, c.text), 1 - c.accepted);
    EXPECT_EQ(pmodal_question_count(), asked + (c.alert ? 1 : 0));
    if (c.alert) {
      EXPECT_EQ(alerttest::last_alert_text(), c.alert);
    }
  }

  // The other icon is referenced: refused only when it also has back-pointers;
  // the quiet test looks at the reference flag alone.
  node_set_attr(other, NODE_ATTR_TITLE_REFERENCED, 0);
  node_set_attr(intro, NODE_ATTR_TITLE_REFERENCED, 1);
  EXPECT_EQ(title_check_unique(other, "intro"), 1);
  EXPECT_EQ(title_is_conflicting(other, "intro"), 1);
  const uint8_t pointers[4] = {1, 0, 9, 0};
  ASSERT_EQ(ndgroup_set_prop(intro, 14, pointers, sizeof pointers), 0);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  EXPECT_EQ(title_check_unique(other, "intro"), 0);
  EXPECT_EQ(alerttest::last_alert_text(),
            "The title \"intro\" is used for another icon.  That icon is referenced by an '@' variable and its "
            "title must be unique.  Enter a different title.");
}

TEST_F(TitleTest, UniqueTitles) {
  for (const char* t : {"Page", "Page3", "Page7", "INTRO5", "intro2", "fresh2", "Chapt99", "Big99999999999999",
                        "Neg-40"}) {
    make(NODE_DISPLAY, t, root_);
  }
  struct Case {
    const char* text;
    int32_t size;
    const char* expected;
  } cases[] = {
      {"Page12", 64, "Page8"},
      {"Other", 64, "Other2"},
      // Titles compare without case, so stems do too: "Fresh2" and "Intro2"
      // would be the titles of other icons.
      {"Fresh", 64, "Fresh3"},
      {"Intro", 64, "Intro6"},
      {"Big", 64, "Big2147483647"},  // a long digit run is clamped
      {"Neg", 64, "Neg2"},
      // The stem is cut to size - 3, then so that the number fits: "Chapt"
      // would need 100, and the shorter "Chap" needs only 2.
      {"Chapters", 8, "Chap2"},
      {"Page", 3, "2"},  // no stem: no title starts with digits
      {"Page", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string made = unique(c.text, c.size);
    EXPECT_EQ(made, c.expected);
    if (!made.empty()) {
      EXPECT_EQ(node_find_by_title(1, made.c_str(), 0, nullptr), 0u) << "no icon has the title made";
    }
  }
}

TEST_F(TitleTest, UniqueTitlesFollowEveryChangeOfTheTree) {
  const char* titles[] = {"Page3", "page12", "PAGE 7", "Page-4", "Pages9", "Intro2", "intro", "X+5", "12", "Page"};
  const char* stems[] = {"Page", "page1", "PAGE ", "Pages", "Intro", "", "X", "Nothing"};
  // The answer of a walk over every titled node below the root.
  auto walked = [](const char* stem) {
    struct Scan {
      std::string stem;
      int64_t highest;
    } scan{stem, 1};
    node_walk_titled(ndworld_node(1, NODE_ROOT), 1,
                     [](NodeId, const char* title, void* d) -> int32_t {
                       auto* s = static_cast<Scan*>(d);
                       if (std::strlen(title) < s->stem.size() ||
                           pcp1252_compare_nocase_n(title, s->stem.c_str(), s->stem.size()) != 0) {
                         return 1;
                       }
                       const char* p = title + s->stem.size();
                       while (*p == ' ') ++p;
                       const bool negative = *p == '-';
                       if (*p == '+' || *p == '-') ++p;
                       int64_t value = 0;
                       for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
                       s->highest = std::max(s->highest, negative ? -value : value);
                       return 1;
                     },
                     &scan);
    return scan.highest;
  };
  std::vector<NodeId> live;
  std::mt19937 random(11);
  auto pick = [&] { return live[random() % live.size()]; };
  auto check = [&](int step) {
    for (const char* stem : stems) {
      ASSERT_EQ(node_highest_number_after(1, stem), walked(stem)) << "step " << step << " stem " << stem;
    }
  };
  for (int step = 0; step < 400; ++step) {
    const char* title = titles[random() % 10];
    const unsigned op = live.size() < 6 ? 0 : random() % 9;
    if (op <= 1) {  // below the root or below another icon
      NodeId parent = op == 0 || live.empty() ? root_ : pick();
      live.push_back(make(NODE_MAP, title, parent));
    } else if (op == 2) {  // not linked: does not count
      live.push_back(make(NODE_MAP, title));
    } else if (op == 3) {
      ASSERT_EQ(node_set_title(pick(), title), 1);
    } else if (op == 4) {
      node_remove_title(pick());
    } else if (op == 5) {  // a subtree taken out, or put back
      NodeId n = pick();
      if (node_get_parent(n)) {
        node_unlink(n);
      } else {
        node_link(n, root_, 2);
      }
    } else if (op == 6) {  // a leaf deleted
      NodeId n = pick();
      if (node_get_first_child(n)) continue;
      node_unlink(n);
      node_delete(n);
      live.erase(std::find(live.begin(), live.end(), n));
    } else if (op == 7 && step % 2) {  // a record written over with its title offset cleared
      NodeId n = pick();
      uint8_t image[NODE_MAX_RECORD] = {};
      std::memcpy(image, node_get_record(n), static_cast<size_t>(node_get_record_size(n, node_get_record(n))));
      node_image_set_title_offset(image, 0);
      ASSERT_EQ(node_write_record(n, image), 0);
    } else if (op == 7) {  // a title changed, then the record put back
      NodeId n = pick();
      MemHandle snapshot = node_save_snapshot(n);
      ASSERT_EQ(node_set_title(n, title), 1);
      node_restore_snapshot(n, snapshot);
      pmem_free(snapshot);
    } else {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%s", title);
      title_make_unique(1, buffer, sizeof buffer);
      EXPECT_EQ(node_find_by_title(1, buffer, 0, nullptr), 0u) << buffer;
    }
    check(step);
  }
  ASSERT_EQ(ndworld_save(1, 0), 0);
  ASSERT_EQ(ndworld_close_file(1), 0);
  ASSERT_EQ(open(1, "titles.kvp"), 0);
  check(-1);
}

TEST_F(TitleTest, CaptionsOfWindowsThatShowTheIcon) {
  NodeId map = make(NODE_MAP, "Chapter", root_);
  NodeId unrelated = make(NODE_MAP, "Else", root_);
  WindowId shown = pwin_create({"test", "old", {}, 0, 0, 0, true});
  WindowId other = pwin_create({"test", "keep", {}, 0, 0, 0, true});
  wnd_register(shown, WND_KIND_MAP, static_cast<int32_t>(map));
  wnd_register(other, WND_KIND_MAP, static_cast<int32_t>(unrelated));
  ASSERT_EQ(title_set_title(map, "Chapter One"), 1);
  title_update_windows(map);
  EXPECT_EQ(pwin_get_text(shown), "Chapter One");
  EXPECT_EQ(pwin_get_text(other), "keep");
  wnd_unregister(shown);
  wnd_unregister(other);
  pwin_destroy(shown);
  pwin_destroy(other);
}

}  // namespace
