// Alert templates are handed out as their stored byte images; dialog
// templates by number.
#include "platform/pres.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies a resource into a vector, empty when there is none. The size starts at 99 so that a
// failed search has to set it to 0 itself.
std::vector<uint8_t> image(uint16_t type, uint16_t id) {
  size_t size = 99;
  const uint8_t* data = pres_find_resource(type, id, &size);
  if (!data) {
    EXPECT_EQ(size, 0u);
    return {};
  }
  return std::vector<uint8_t>(data, data + size);
}

// Builds the expected image: the icon number as two bytes, low byte first, then the strings, each
// closed by a zero. Icon 1 gives 1, 0, and an empty string still takes one byte.
std::vector<uint8_t> bytes(std::initializer_list<std::string> strings, uint16_t icon) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(icon & 0xFF), static_cast<uint8_t>(icon >> 8)};
  for (const std::string& s : strings) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  return out;
}

TEST(PresTest, AlertTemplatesKeepTheirStoredLayout) {
  EXPECT_EQ(image(RES_TYPE_ALERT, 49),
            bytes({"2Cancel", "1Continue", "",
                   "There is probably not enough space to save \"%s\" on drive %s. Click Cancel to choose "
                   "another disk or click Continue to try anyway."},
                  1));
  EXPECT_EQ(image(RES_TYPE_ALERT, 207),
            bytes({"Continue", "&Quit", "", "A serious error has occurred: Could not load message resource #%d."}, 2));
  std::vector<uint8_t> alert15 = image(RES_TYPE_ALERT, 15);
  std::vector<uint8_t> head = bytes({"Cancel", "", "", "%m"}, 2);
  // Must stop the test when it fails, since the comparison below reads head.size() bytes from
  // alert15.
  ASSERT_GT(alert15.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), alert15.begin()));
  EXPECT_EQ(alert15.back(), 0) << "the last sub-message is terminated";
}

TEST(PresTest, MissingResourcesAreNull) {
  EXPECT_TRUE(image(RES_TYPE_ALERT, 9999).empty());
  // Number 15 does exist as an alert, so a search by number alone would find it.
  EXPECT_TRUE(image(257, 15).empty()) << "the type is part of the name";
  EXPECT_EQ(pres_find_dialog(9999), nullptr);
}

TEST(PresTest, TheAlertDialogHasItsControls) {
  const ResDialog* dialog = pres_find_dialog(229);
  ASSERT_NE(dialog, nullptr);
  // The order matters as well as the ids: the buttons 1, 2 and 3 come last, which is why they are
  // items 2 to 4 below.
  std::vector<int32_t> ids;
  for (const ResDialogItem& item : dialog->items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{101, 100, 1, 2, 3}));
  // Three button slots 42 units wide at 29, 86 and 143.
  const ResDialogItem* items = dialog->items.begin();
  EXPECT_EQ(items[2].x, 29);
  EXPECT_EQ(items[3].x, 86);
  EXPECT_EQ(items[4].x, 143);
  // A slot of 42 at 29 ends at 71 and the next starts at 86, so the gaps are 15 units.
  for (int i = 2; i < 5; ++i) EXPECT_EQ(items[i].cx, 42);
}

}  // namespace
