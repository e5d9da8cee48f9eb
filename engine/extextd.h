// The text members of an icon's display (engine/exdisp.h): text objects
// whose procedure adds the run-time behaviour of displayed text to the
// presentation text procedure (engine/extext.h): embedded values shown and
// refreshed by triggers, hot text (text in an interactive style) reacting
// to a click, a double click or the cursor moving in, the click variables
// WordClicked, LastWordClicked, LineClicked, LastLineClicked and
// HotTextClicked, and the highlighting of what a page search found.
//
// Member record: the text object's (graphics/textobj.h), then the display
// text's own fields (ExtextdData, little-endian, 2-byte aligned).
//
// Hot text: a press on a character whose style is interactive with
// interactivity 0 (single click), or 1 with a double click, activates it;
// so does the cursor entering text of interactivity 2 (cursor within),
// once per entry. With auto highlight the hot range is inverted while the
// pointer stays over it and acted on when the button comes up inside it;
// without, it is acted on at once. Acting sets HotTextClicked to the
// range's characters and jumps to the range's link, or, without a link,
// asks the authoring side (engine_hooks.edit_hot_text_link) once the mouse
// tracking ends to give the text one.
//
// A point on the border between two hot texts whose styles differ in
// interactivity or cursor belongs to neither.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/dispobj.h"
#include "graphics/rect.h"
#include "graphics/textobj.h"

using NodeId = uint32_t;

#pragma pack(push, 2)
struct ExtextdData {
  uint32_t icon;         // the icon whose display holds the text
  int16_t text_index;    // its index among the icon's text records (0-based)
  int32_t click_x;       // the point of the last press
  int32_t click_y;
  int16_t tracking;      // an auto-highlighted hot range follows the pointer
  int16_t highlighted;   // the hot range is inverted now
  int32_t hot_first;     // the hot range: first character and the one after it
  int32_t hot_end;
  int16_t found;         // found text is highlighted
  int32_t cursor;        // the last cursor answer (message 48) and its file
  int32_t cursor_file;
};
#pragma pack(pop)
static_assert(sizeof(ExtextdData) == 36 && offsetof(ExtextdData, click_x) == 6 &&
                  offsetof(ExtextdData, hot_first) == 18 && offsetof(ExtextdData, cursor) == 28,
              "a display text's own fields");
constexpr int32_t EXTEXTD_RECORD_SIZE = TEXTOBJ_RECORD_SIZE + static_cast<int32_t>(sizeof(ExtextdData));

// The display text's fields; null for a record too short to be one.
ExtextdData* extextd_data(DisplayObject* object);

// Makes the text member of a text element (the stored element: its 14-byte
// header, then the packed text; length bytes) of the icon's display for
// the style file, on the presentation window: found text highlighted as
// the search shows it, embedded values evaluated and shown, and with
// update (Update Displayed Variables) a trigger of action 3 registered for
// every property from the smallest to the largest slot of its markers. The
// member goes at the end of the group's list, its outer rectangle in
// *frame; its id, 0 when the text cannot be made (nothing is appended).
int32_t extext_create_display_text(const uint8_t* element, int32_t length, int32_t file, NodeId icon, int32_t update,
                                   DisplayList* group, Rect* frame, int32_t text_index);

// The procedure of display text members. Handled here: 6 press (block
// value: 1 for a double click), 3 move and 4 release while tracking a hot
// range, 48 cursor query (code 0 only: the cursor number in object_id,
// its file in value; 1 when the text claims the point), 49 found text
// (code 0 clears, 1 marks what the search found in the colour of value),
// 106 load (with the library icon's file when the icon is linked); the
// rest goes to extext_text_proc.
int32_t extext_display_text_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// The cursor code brackets each pass of cursor queries over the
// presentation's objects with these: a cursor-within hot text acts once
// when the cursor enters it, and again only after a pass that no such text
// claimed.
void extextd_begin_cursor_pass();
void extextd_end_cursor_pass();

// Variables set here.
constexpr int16_t EXTEXTD_WORD_CLICKED = 8344;
constexpr int16_t EXTEXTD_LINE_CLICKED = 8345;
constexpr int16_t EXTEXTD_LAST_WORD_CLICKED = 8351;
constexpr int16_t EXTEXTD_LAST_LINE_CLICKED = 8352;
constexpr int16_t EXTEXTD_HOT_TEXT_CLICKED = 8366;
constexpr int16_t EXTEXTD_LAST_SEARCH_STRING = 8378;
