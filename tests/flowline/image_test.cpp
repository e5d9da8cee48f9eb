// Suspending display editing: the open edit ends at the first suspension,
// nested suspensions only count, and the last resume starts a fresh edit of
// the same icon.
#include "flowline/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr NodeId kIcon = ndworld_node(1, 7);

class ImageSuspendTest : public testing::Test {
 protected:
  void TearDown() override {
    image_set_edited_icon(0);
    image_clear_modified();
  }
};

TEST_F(ImageSuspendTest, NestedSuspensionsEndTheEditOnceAndTheLastResumeStartsItAgain) {
  image_set_edited_icon(kIcon);
  image_mark_modified();
  struct Step {
    const char* what;
    bool suspend;
    int32_t result;
    NodeId edited;
  };
  const std::vector<Step> steps = {
      {"first suspension ends the edit", true, 1, 0},
      {"a nested one only counts", true, 1, 0},
      {"inner resume", false, 0, 0},
      {"last resume edits the icon again", false, 1, kIcon},
      {"nothing left to resume", false, 0, kIcon},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.suspend ? image_suspend_editing() : image_resume_editing(), step.result);
    EXPECT_EQ(image_get_edited_icon(), step.edited);
  }
  EXPECT_EQ(image_is_modified(), 0);  // a fresh edit
}

TEST_F(ImageSuspendTest, WithoutAnOpenEditNothingIsSuspended) {
  EXPECT_EQ(image_suspend_editing(), 1);
  EXPECT_EQ(image_resume_editing(), 0);
  EXPECT_EQ(image_get_edited_icon(), 0u);
}

TEST_F(ImageSuspendTest, NamingAnEditForgetsTheSuspension) {
  image_set_edited_icon(kIcon);
  ASSERT_EQ(image_suspend_editing(), 1);
  image_set_edited_icon(0);
  EXPECT_EQ(image_resume_editing(), 0);
  EXPECT_EQ(image_get_edited_icon(), 0u);
}

}  // namespace
