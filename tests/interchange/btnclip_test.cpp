// Button state images through the clipboard, and strips rebuilt around a
// pasted image.
#include "interchange/btnclip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "graphics/btntest_util.h"
#include "graphics/btndraw.h"
#include "graphics/btnstrip.h"
#include "platform/pclip.h"
#include "platform/pmodal.h"
#include "platform/ppal.h"
#include "shell/therm.h"

namespace {

using btntest::ButtonSurface;

// Red is in the lowest byte and blue in the third, so 0x00FFFF below, red with green, is yellow.
constexpr ColorRef kBtnclipRed = 0x0000FF;
constexpr ColorRef kBtnclipGreen = 0x00FF00;
constexpr ColorRef kBtnclipBlue = 0xFF0000;
constexpr ColorRef kYellow = 0x00FFFF;

class ButtonClipTest : public btntest::ButtonWorldTest {
 protected:
  void SetUp() override {
    ButtonWorldTest::SetUp();
    pclip_reset();
  }
  void TearDown() override {
    // Clipboard contents and scripted dialog answers are not members of the fixture; clearing them
    // here keeps a leftover from one test out of the next.
    pclip_reset();
    pmodal_script_clear();
    ButtonWorldTest::TearDown();
  }
  // A strip style of 20 x 10 frames red, green, blue: Up shows red, Down
  // green, Up & Checked blue, the other states take theirs from these.
  ButtonStyle strip_style() {
    ButtonStyle style{};
    style.flags = BUTTON_GRAPHIC;
    style.width = 20;
    style.height = 10;
    style.graphic = btntest::write_strip(1, {kBtnclipRed, kBtnclipGreen, kBtnclipBlue}, 20, 10);
    // Every state from 1 up is first marked as taking its graphic from another; the loop after
    // this one then gives three states frames of their own. In the other order this loop would
    // wipe the flags just set for Down and Up & Checked.
    for (int32_t s = 1; s < BUTTON_STATE_COUNT; ++s) style.states[s].flags = BUTTON_GRAPHIC_SAME;
    const int32_t own[3][2] = {{BUTTON_UP, 0}, {BUTTON_DOWN, 1}, {BUTTON_UP_CHECKED, 2}};
    for (const auto& o : own) {
      style.states[o[0]].flags = BUTTON_GRAPHIC_OWN;
      style.states[o[0]].frame = static_cast<uint8_t>(o[1]);
    }
    return style;
  }
  // A graphic style with no image yet.
  static ButtonStyle empty_style() {
    ButtonStyle style{};
    style.flags = BUTTON_GRAPHIC;
    // State 0 keeps zero flags, so the states marked as the same have no image to fall back on
    // until one is pasted.
    for (int32_t s = 1; s < BUTTON_STATE_COUNT; ++s) style.states[s].flags = BUTTON_GRAPHIC_SAME;
    return style;
  }
  // The colour the state shows at its graphic's top-left and centre, drawn
  // at run time (sources resolved); kUntouched when nothing is drawn.
  static ColorRef shown(const ButtonStyle& style, int32_t state) {
    ButtonSurface s(60, 40);
    button_draw_state(s.dc(), 1, &style, BUTTON_OPT_RUNTIME, "", state, Rect{0, 0, 60, 40}, nullptr);
    // Two samples catch a graphic that covers only a corner; for a 20 x 10 frame they are (0, 0)
    // and (10, 5). The check is an EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(s.at(0, 0), s.at(style.width / 2, style.height / 2)) << "state " << state;
    return s.at(0, 0);
  }
  // The clipboard emptied and given the one format.
  static void put(uint32_t format, uint32_t data) {
    // A failed ASSERT leaves only this helper, and the test that called it runs on.
    ASSERT_TRUE(pclip_open(0));
    ASSERT_TRUE(pclip_empty());
    ASSERT_TRUE(pclip_set_data(format, data));
    pclip_close();
  }
  static MemHandle text_block(const char* text) {
    MemHandle h = pmem_alloc(std::strlen(text) + 1, PMEM_MOVABLE);
    std::memcpy(pmem_lock(h), text, std::strlen(text) + 1);
    pmem_unlock(h);
    return h;
  }
};

TEST_F(ButtonClipTest, PastingWhenTheClipboardHoldsOnlyTextChangesNothing) {
  ButtonStyle style = strip_style();
  const ButtonStyle before = style;
  put(PCLIP_TEXT, text_block("words"));
  const size_t questions = pmodal_question_count();
  EXPECT_EQ(button_paste_image(&style, nullptr, BUTTON_OVER, 1), BUTTON_CLIP_NO_FORMAT);
  EXPECT_EQ(pmodal_question_count(), questions);
  EXPECT_EQ(std::memcmp(&style, &before, sizeof style), 0);
  EXPECT_FALSE(pclip_is_open());
}

TEST_F(ButtonClipTest, ACopiedStateImageAnnouncesThePictureFormatsAndPastesIntoAnotherStyle) {
  const ButtonStyle source = strip_style();
  ASSERT_EQ(button_copy_image(&source, BUTTON_DOWN_CHECKED, 1), ERR_NONE);  // shows Down's green
  ASSERT_TRUE(pclip_open(0));
  std::vector<uint32_t> order;
  // Passing 0 asks for the first format and each answer is passed back to get the next, until 0
  // ends the loop; order thus holds the formats in clipboard order.
  for (uint32_t f = pclip_enum_formats(0); f; f = pclip_enum_formats(f)) order.push_back(f);
  EXPECT_EQ(order, (std::vector<uint32_t>{pclip_register_format("PIM"), PCLIP_METAFILEPICT, PCLIP_DIB, PCLIP_BITMAP,
                                          PCLIP_PALETTE}));
  EXPECT_NE(pclip_get_data(PCLIP_DIB), 0u);  // made on request
  EXPECT_NE(pclip_get_data(PCLIP_BITMAP), 0u);
  pclip_close();

  // The empty style has width and height 0, so the 20 x 10 checked below can only come from the
  // pasted image.
  ButtonStyle target = empty_style();
  ButtonInfo info{};
  ASSERT_EQ(button_paste_image(&target, &info, BUTTON_UP, 1), ERR_NONE);
  EXPECT_TRUE(target.states[BUTTON_UP].flags & BUTTON_GRAPHIC_OWN);
  EXPECT_EQ(target.width, 20);
  EXPECT_EQ(target.height, 10);
  EXPECT_NE(info.graphic_signature, 0u);
  EXPECT_EQ(shown(target, BUTTON_UP), kBtnclipGreen);
  EXPECT_EQ(shown(target, BUTTON_DOWN), kBtnclipGreen);  // same as Up
}

TEST_F(ButtonClipTest, APackedBitmapGoesThroughTheBuiltInImporterAndTheClipboardOrderDecides) {
  // A packed bitmap put before a display list: the paste takes it.
  const ButtonStyle source = strip_style();
  ASSERT_EQ(button_copy_image(&source, BUTTON_UP, 1), ERR_NONE);
  const uint32_t display_list = pclip_register_format("PIM");
  ASSERT_TRUE(pclip_open(0));
  // The display list is copied to a block of its own so that its bytes outlast the emptying of the
  // clipboard below.
  MemHandle list = pmem_alloc(pmem_size(pclip_get_data(display_list)), PMEM_MOVABLE);
  std::memcpy(pmem_lock(list), pmem_lock(pclip_get_data(display_list)), pmem_size(list));
  pmem_unlock(list);
  pmem_unlock(pclip_get_data(display_list));
  ASSERT_TRUE(pclip_empty());
  // This picture is blue and 16 x 8 while the list holds the red 20 x 10 frame, so the width and
  // colour checked below tell which of the two the paste took.
  pclip_set_data(PCLIP_DIB, btntest::strip_picture({kBtnclipBlue}, 16, 8));
  pclip_set_data(display_list, list);
  pclip_close();
  ButtonStyle target = empty_style();
  ASSERT_EQ(button_paste_image(&target, nullptr, BUTTON_UP, 1), ERR_NONE);
  EXPECT_EQ(target.width, 16);
  EXPECT_EQ(shown(target, BUTTON_UP), kBtnclipBlue);

  // A bitmap (with no palette) goes the same way.
  GdiId yellow = pbmp_create(12, 6, 32);
  {
    GdiId dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, yellow);
    GdiId brush = pbrush_create_solid(kYellow);
    pblt_fill_rect(dc, PRect{0, 0, 12, 6}, brush);
    pgdi_delete_object(brush);
    // The memory DC goes before the bitmap is handed over, so the bitmap is no longer selected
    // anywhere when the paste reads it.
    pdc_delete(dc);
  }
  put(PCLIP_BITMAP, yellow);
  ButtonStyle second = empty_style();
  ASSERT_EQ(button_paste_image(&second, nullptr, BUTTON_UP, 1), ERR_NONE);
  EXPECT_EQ(shown(second, BUTTON_UP), kYellow);
}

TEST_F(ButtonClipTest, AMetafileHasNoImporterHere) {
  ButtonStyle style = strip_style();
  const ButtonStyle before = style;
  // The contents do not matter, as the alert checked below is about the importer and not about the
  // data. The OK that answers it has to be queued before the call that raises it.
  put(PCLIP_METAFILEPICT, text_block("not a picture"));
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(button_paste_image(&style, nullptr, BUTTON_UP, 1), BUTTON_CLIP_IMPORT_FAILED);
  EXPECT_NE(alerttest::last_alert_text().find("The importer \"qz3meta32.imp\" is not in"), std::string::npos)
      << alerttest::last_alert_text();
  EXPECT_EQ(std::memcmp(&style, &before, sizeof style), 0);
  EXPECT_FALSE(pclip_is_open());
}

TEST_F(ButtonClipTest, AClipboardHeldByAnotherProgram) {
  ButtonStyle style = strip_style();
  pclip_set_held_elsewhere(true);
  // Counted before the refused copy, so an equal count afterwards shows that the copy left no
  // block behind.
  const size_t live = pmem_live_blocks();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(button_copy_image(&style, BUTTON_UP, 1), BUTTON_CLIP_UNAVAILABLE);
  EXPECT_NE(alerttest::last_alert_text().find("Unable to access the clipboard"), std::string::npos);
  EXPECT_EQ(pmem_live_blocks(), live);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(button_paste_image(&style, nullptr, BUTTON_UP, 1), BUTTON_CLIP_UNAVAILABLE);
  pclip_set_held_elsewhere(false);
  EXPECT_EQ(button_copy_image(&style, BUTTON_UP, 1), ERR_NONE);
}

// Pasting into a state rebuilds the strip: frames shared by several states
// stay shared, a state's unshared frame is replaced, and a state that
// shared its frame gets one of its own.
TEST_F(ButtonClipTest, TheStripKeepsSharedFramesAndGivesAPastedStateItsOwn) {
  ButtonStyle style = strip_style();
  // This leaves frame 1, the green one, without a user. The rebuild drops it, so the strip goes
  // from red, green, blue to red, yellow, and Up & Checked moves from frame 2 to frame 1.
  style.states[BUTTON_DOWN].frame = 0;  // Up and Down share red; Up & Checked blue
  PackedDib yellow = btntest::strip_picture({kYellow}, 20, 10);
  put(PCLIP_DIB, yellow);
  ASSERT_EQ(button_paste_image(&style, nullptr, BUTTON_UP_CHECKED, 1), ERR_NONE);
  EXPECT_EQ(style.states[BUTTON_UP].frame, 0);
  EXPECT_EQ(style.states[BUTTON_DOWN].frame, 0);
  EXPECT_EQ(style.states[BUTTON_UP_CHECKED].frame, 1);
  EXPECT_TRUE(button_strip_has_frame(1, &style, 1));
  EXPECT_FALSE(button_strip_has_frame(1, &style, 2));  // two frames: nothing was added
  EXPECT_EQ(shown(style, BUTTON_UP), kBtnclipRed);
  EXPECT_EQ(shown(style, BUTTON_DOWN), kBtnclipRed);
  EXPECT_EQ(shown(style, BUTTON_UP_CHECKED), kYellow);

  put(PCLIP_DIB, btntest::strip_picture({kBtnclipGreen}, 20, 10));
  ASSERT_EQ(button_paste_image(&style, nullptr, BUTTON_DOWN, 1), ERR_NONE);
  // Down gave up the red frame it shared with Up and got the next number after frames 0 and 1; the
  // strip is now red, yellow, green.
  EXPECT_EQ(style.states[BUTTON_DOWN].frame, 2);
  EXPECT_TRUE(button_strip_has_frame(1, &style, 2));
  EXPECT_EQ(shown(style, BUTTON_UP), kBtnclipRed);
  EXPECT_EQ(shown(style, BUTTON_DOWN), kBtnclipGreen);
  EXPECT_EQ(shown(style, BUTTON_UP_CHECKED), kYellow);
  EXPECT_EQ(shown(style, BUTTON_DOWN_CHECKED), kBtnclipGreen);  // from Down
}

// The observer is a plain function that is handed only the status text, so what it hears has to be
// kept at namespace scope.
std::vector<std::string> g_statuses;
void note_status(const char* status) { g_statuses.push_back(status); }

TEST_F(ButtonClipTest, BuildingAStripShowsItsProgressPerFrameAndAtTheEnd) {
  ButtonStyle style = strip_style();
  put(PCLIP_DIB, btntest::strip_picture({kYellow}, 20, 10));
  g_statuses.clear();
  therm_set_status_observer(note_status);
  const ErrorCode error = button_paste_image(&style, nullptr, BUTTON_UP_CHECKED, 1);
  // The observer is removed before the ASSERT, since a failure there returns at once and would
  // leave it hooked for later tests.
  therm_set_status_observer(nullptr);
  ASSERT_EQ(error, ERR_NONE);
  const std::string converting = "Converting to Bitmap";
  EXPECT_EQ(g_statuses, (std::vector<std::string>{converting, converting, converting, "Building Button"}))
      << "one status per frame of the three-frame strip, then the last step";
}

}  // namespace
