// The icon functions over the tree, called from expressions: neighbours,
// parents, the three lists of a Framework, places of icons deep below a
// parent, type names and titles, and the arguments that name no icon.
#include "script/sficon.h"

#include <gtest/gtest.h>

#include <string>

#include "core/noderec.h"
#include "sfexpr_util.h"

namespace {

// The small tree is built anew for each test, and the members keep the ids that the expected
// answers are made from.
class SficonTest : public sfexpr::ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    // root: Calc (the fixture's), Framework [pages: p1, p2, p3 (Map:
    // Inside)], entry list: Entry; exit list: Exit1, Exit2.
    framework_ = node_create(1, NODE_FRAMEWORK, "Frame", 0);
    // The arguments are the icon, its parent, the list and the place counted from 1. The fixture's
    // Calc already holds place 1 under the root, so the Framework goes second.
    ASSERT_EQ(node_link_at(framework_, root_, 2, 2), 1);
    for (int32_t i = 0; i < 3; ++i) {
      pages_[i] = node_create(1, NODE_MAP, ("Page " + std::to_string(i + 1)).c_str(), 0);
      ASSERT_EQ(node_link_at(pages_[i], framework_, 2, i + 1), 1);
    }
    // Puts two levels between the Framework's third page and the display, for the functions that
    // look deep below a parent.
    map_ = node_create(1, NODE_MAP, "Group", 0);
    ASSERT_EQ(node_link_at(map_, pages_[2], 2, 1), 1);
    // The title carries a comment after the dashes, which the title test expects to get back.
    inside_ = node_create(1, NODE_DISPLAY, "Inside -- a note", 0);
    ASSERT_EQ(node_link_at(inside_, map_, 2, 1), 1);
    entry_ = node_create(1, NODE_CALC, "Entry", 0);
    ASSERT_EQ(node_link_at(entry_, framework_, 3, 1), 1);
    exit1_ = node_create(1, NODE_CALC, "Exit1", 0);
    exit2_ = node_create(1, NODE_CALC, "Exit2", 0);
    ASSERT_EQ(node_link_at(exit1_, framework_, 4, 1), 1);
    ASSERT_EQ(node_link_at(exit2_, framework_, 4, 2), 1);
  }
  // Writes the call as source text: the name ChildNumToID with 7 and 2 becomes "ChildNumToID(7,
  // 2)". The 64-bit arguments let ids and negative numbers be written with their own value.
  std::string call(const char* name, std::initializer_list<int64_t> args) {
    std::string source = std::string(name) + "(";
    const char* separator = "";
    for (int64_t a : args) {
      source += separator + std::to_string(a);
      separator = ", ";
    }
    return value_of(source + ")");
  }
  // Script integers are signed 32-bit, so an id with its top bit set is expected as a negative
  // number.
  static std::string id(NodeId icon) { return "i:" + std::to_string(static_cast<int32_t>(icon)); }

  NodeId framework_ = 0;
  NodeId pages_[3] = {};
  NodeId map_ = 0;
  NodeId inside_ = 0;
  NodeId entry_ = 0;
  NodeId exit1_ = 0;
  NodeId exit2_ = 0;
};

TEST_F(SficonTest, NeighboursAndParents) {
  // The Calc and the Framework are the only two icons under the root, so each is the other's
  // neighbour and has none on its other side.
  EXPECT_EQ(call("IconNext", {icon_}), id(framework_));
  EXPECT_EQ(call("IconNext", {framework_}), "i:0") << "the last in its list";
  EXPECT_EQ(call("IconPrev", {framework_}), id(icon_));
  EXPECT_EQ(call("IconPrev", {icon_}), "i:0");
  EXPECT_EQ(call("IconNext", {exit1_}), id(exit2_)) << "a Framework's exit list";
  EXPECT_EQ(call("IconPrev", {exit2_}), id(exit1_));
  EXPECT_EQ(call("IconParent", {inside_}), id(map_));
  // The parent is found from the entry list as well as from the pages.
  EXPECT_EQ(call("IconParent", {entry_}), id(framework_));
  EXPECT_EQ(call("IconParent", {root_}), "i:0") << "the root has none";
}

TEST_F(SficonTest, TheFlagPicksTheList) {
  struct ListCase {
    const char* name;
    int32_t flag;
    std::string value;
  };
  // Flags 0, 1 and 2 stand for lists 2, 3 and 4 of the tree. Other flags answer 0 and do not fall
  // back to the first list.
  const ListCase cases[] = {
      {"IconNumChildren", 0, "i:3"},      {"IconNumChildren", 1, "i:1"},      {"IconNumChildren", 2, "i:2"},
      {"IconNumChildren", 3, "i:0"},      {"IconNumChildren", -1, "i:0"},     {"IconFirstChild", 0, id(pages_[0])},
      {"IconFirstChild", 1, id(entry_)},  {"IconFirstChild", 2, id(exit1_)},  {"IconFirstChild", 3, "i:0"},
      {"IconLastChild", 0, id(pages_[2])}, {"IconLastChild", 2, id(exit2_)},  {"IconLastChild", 7, "i:0"},
  };
  for (const ListCase& c : cases) EXPECT_EQ(call(c.name, {framework_, c.flag}), c.value) << c.name << " " << c.flag;
  EXPECT_EQ(call("IconNumChildren", {framework_}), "i:3") << "no flag: the first list";
  // An icon without children answers 0 for a flag out of range as well.
  EXPECT_EQ(call("IconNumChildren", {inside_, 3}), "i:0");
  EXPECT_EQ(call("IconNumChildren", {map_, 1}), "i:0") << "only a Framework has lists 3 and 4";
  EXPECT_EQ(call("IconFirstChild", {inside_}), "i:0") << "no children";
  EXPECT_EQ(call("IconLastChild", {inside_}), "i:0");
}

TEST_F(SficonTest, PlacesInAList) {
  // The answer is the place of the direct child that holds the icon: the display lies in Group,
  // Group on the third page, so 3.
  EXPECT_EQ(call("ChildIDToNum", {framework_, inside_}), "i:3") << "inside a map on the third page";
  EXPECT_EQ(call("ChildIDToNum", {framework_, pages_[1]}), "i:2");
  EXPECT_EQ(call("ChildIDToNum", {framework_, exit2_, 2}), "i:2");
  EXPECT_EQ(call("ChildIDToNum", {framework_, exit2_}), "i:0") << "in another list of the parent";
  // The display is reached through the pages, so asking for the entry list finds nothing.
  EXPECT_EQ(call("ChildIDToNum", {framework_, inside_, 1}), "i:0");
  EXPECT_EQ(call("ChildIDToNum", {map_, icon_}), "i:0") << "not below the parent";
  // An icon does not count as lying below itself.
  EXPECT_EQ(call("ChildIDToNum", {framework_, framework_}), "i:0");
  EXPECT_EQ(call("ChildIDToNum", {framework_, 0}), "i:0");
  EXPECT_EQ(call("ChildIDToNum", {framework_, inside_, 5}), "i:0");
  EXPECT_EQ(call("ChildNumToID", {framework_, 2}), id(pages_[1]));
  EXPECT_EQ(call("ChildNumToID", {framework_, 1, 1}), id(entry_));
  EXPECT_EQ(call("ChildNumToID", {framework_, 2, 2}), id(exit2_));
  // Places start at 1 and there are three pages, so 0 and 4 are the nearest misses on either side;
  // neither is moved to the closest page.
  for (int64_t n : {0, -1, 4, 2147483647}) EXPECT_EQ(call("ChildNumToID", {framework_, n}), "i:0") << n;
}

TEST_F(SficonTest, TypesNamesAndTitles) {
  EXPECT_EQ(call("IconType", {framework_}), "i:12");
  EXPECT_EQ(call("IconType", {inside_}), "i:1");
  // Takes a type number, not an icon. The names run from 1 to 13, so 0 and 14 below test both
  // edges.
  EXPECT_EQ(call("IconTypeName", {1}), "s:Display");
  EXPECT_EQ(call("IconTypeName", {8}), "s:Calc");
  EXPECT_EQ(call("IconTypeName", {13}), "s:Navigate");
  for (int64_t n : {0, 14, -1, 2147483647}) EXPECT_EQ(call("IconTypeName", {n}), "s:") << n;
  EXPECT_EQ(call("IconTitle", {inside_}), "s:Inside -- a note") << "comments included";
  EXPECT_EQ(call("IconTitle", {root_}), "s:") << "a reserved icon";
}

TEST_F(SficonTest, ArgumentsThatNameNoIcon) {
  // Created and deleted at once, so this id did name an icon before; a check for 0 alone would let
  // it through.
  const int64_t dead = node_create(1, NODE_CALC, "Gone", 0);
  node_delete(static_cast<NodeId>(dead));
  for (int64_t bad : {int64_t{0}, int64_t{-1}, dead, int64_t{0x7FFF0009}}) {
    // Adds the id to each failure message, since the checks below are the same for all four.
    SCOPED_TRACE(bad);
    EXPECT_EQ(call("IconNext", {bad}), "i:0");
    EXPECT_EQ(call("IconPrev", {bad}), "i:0");
    EXPECT_EQ(call("IconParent", {bad}), "i:0");
    EXPECT_EQ(call("IconNumChildren", {bad}), "i:0");
    EXPECT_EQ(call("IconFirstChild", {bad}), "i:0");
    EXPECT_EQ(call("IconType", {bad}), "i:0");
    EXPECT_EQ(call("IconTitle", {bad}), "s:");
    // The child is a live icon, so only the parent can be the cause of the 0.
    EXPECT_EQ(call("ChildIDToNum", {bad, inside_}), "i:0");
    EXPECT_EQ(call("ChildNumToID", {bad, 1}), "i:0");
  }
}

}  // namespace
