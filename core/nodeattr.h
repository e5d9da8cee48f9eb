// Icon attribute ids: the one list of the small settings that node records
// keep, each named once. model/node reads and writes them
// (node_get_attr, node_set_attr); the floors above name them from here.
//
// An AttrId names where a small setting lives:
//   bits 24-31 kind: 0 a computed setting (selector 0-9 in bits 0-7);
//     1 / 2 a bit field of the response / type area (byte offset in bits
//     16-23, shift in bits 8-15, mask in bits 0-7): (byte AND mask) >> shift;
//     3 / 4 bytes of the response / type area (byte offset in bits 16-23,
//     length in bits 0-7); kinds above 4 are invalid.
// The type area of index 1 (a Map, whose type area is empty) is followed by
// its 20-byte settings area, which kind-2 and kind-4 ids reach there.
//
// The ids are stored nowhere themselves, but each addresses stored bits:
// their values are part of the node record's format. An id does not carry
// the icon type, so one value can name different settings of different
// icon types (0x2000308 is the root's Resume and a Video icon's User
// Control); each setting has its own name below, under its icon type.
#pragma once

#include <cstdint>

using AttrId = uint32_t;

// Selectors of kind 0.
constexpr AttrId NODE_ATTR_RESPONSE_TYPE = 0;
constexpr AttrId NODE_ATTR_HAS_CALC = 1;          // word 0 bit 20
constexpr AttrId NODE_ATTR_HOLDS_REFERENCES = 2;  // stamp-table flag bit 0
constexpr AttrId NODE_ATTR_TITLE_REFERENCED = 3;  // stamp-table flag bit 1
constexpr AttrId NODE_ATTR_PAUSE = 4;
constexpr AttrId NODE_ATTR_POSITIONING = 5;
constexpr AttrId NODE_ATTR_LINKED_FROM_FILES = 6;  // link-name table bit 0
constexpr AttrId NODE_ATTR_ERASE = 7;
constexpr AttrId NODE_ATTR_COLOUR = 8;  // stamp-table flag bits 2-5
constexpr AttrId NODE_ATTR_PREVENT_ERASE = 9;

// The response area, byte 0: every response type.
constexpr AttrId NODE_ATTR_PERPETUAL = 0x1000102;
constexpr AttrId NODE_ATTR_JUDGEMENT = 0x100020c;            // 0 not judged, 1 correct, 2 wrong
constexpr AttrId NODE_ATTR_BRANCHING = 0x1000430;            // 0 try again, 1 exit, 2 continue, 3 return
constexpr AttrId NODE_ATTR_DECISION_PATH_PAUSE = 0x1000520;  // a decision path's pause (selector 4)
constexpr AttrId NODE_ATTR_ERASE_FEEDBACK = 0x10006c0;       // selector 7 of a response
// Rectangle (bytes 1-8) and cursor (bytes 9-10) of click areas, move
// objects, push buttons and click objects; a push button's style (12-13).
constexpr AttrId NODE_ATTR_RESPONSE_RECT = 0x3010008;
constexpr AttrId NODE_ATTR_RESPONSE_CURSOR = 0x3090002;
constexpr AttrId NODE_ATTR_BUTTON_STYLE = 0x30c0002;
// Text entry, byte 1.
constexpr AttrId NODE_ATTR_TEXT_MATCH = 0x1010102;  // derived from the title
constexpr AttrId NODE_ATTR_INCREMENTAL_MATCH = 0x1010204;
constexpr AttrId NODE_ATTR_IGNORE_WORD_ORDER = 0x1010308;
constexpr AttrId NODE_ATTR_ADDITIONAL_WORDS = 0x1010410;
constexpr AttrId NODE_ATTR_IGNORE_SPACES = 0x1010520;
constexpr AttrId NODE_ATTR_IGNORE_PUNCTUATION = 0x1010640;
constexpr AttrId NODE_ATTR_IGNORE_CAPITALIZATION = 0x1010780;
constexpr AttrId NODE_ATTR_TEXT_OPTIONS = 0x10100fc;  // bits 2-7 of byte 1, unshifted
// Conditional, byte 1.
constexpr AttrId NODE_ATTR_AUTO_MATCH = 0x10106c0;  // 0 off, 1 when true, 2 on false to true
// Time limit, byte 1.
constexpr AttrId NODE_ATTR_TIME_INTERRUPTION = 0x1010430;
constexpr AttrId NODE_ATTR_RESTART_EACH_TRY = 0x1010640;
constexpr AttrId NODE_ATTR_SHOW_TIME_REMAINING = 0x1010780;
// Move object, byte 9.
constexpr AttrId NODE_ATTR_MOVE_AREA_FLAG = 0x1090410;
constexpr AttrId NODE_ATTR_MATCH_ANY_OBJECT = 0x1090520;
constexpr AttrId NODE_ATTR_AFTER_MATCH = 0x10906c0;  // 0 leave, 1 put back, 2 snap to centre
// Click area and click object, byte 11 (bits 7 and 5 are the match mode).
constexpr AttrId NODE_ATTR_CLICK_AREA_FLAG = 0x10b0204;
constexpr AttrId NODE_ATTR_MARK_AFTER_MATCH = 0x10b0308;
constexpr AttrId NODE_ATTR_CURSOR_IN_AREA = 0x10b0520;
constexpr AttrId NODE_ATTR_AUTO_HIGHLIGHT = 0x10b0640;
constexpr AttrId NODE_ATTR_DOUBLE_CLICK = 0x10b0780;
// Push button, byte 11: the same bits as a click area's last three.
constexpr AttrId NODE_ATTR_BUTTON_AREA_FLAG = 0x10b0520;
constexpr AttrId NODE_ATTR_BUTTON_DIM_WHEN_INACTIVE = 0x10b0640;  // 1 dimmed, 0 hidden
constexpr AttrId NODE_ATTR_BUTTON_SHOW_AS_DEFAULT = 0x10b0780;

// The type area. Bytes 0-1 of Display, Interaction, Calc, Movie and Sound:
// the library link.
constexpr AttrId NODE_ATTR_LIBRARY_LINK = 0x4000002;
// Display, and bytes 0-5 of an Interaction.
constexpr AttrId NODE_ATTR_DISPLAY_TRANSITION = 0x4020001;
constexpr AttrId NODE_ATTR_ERASE_PREVIOUS = 0x2030001;
constexpr AttrId NODE_ATTR_REFERS_TO_ICONS = 0x2030102;  // the graphics hold icon references
constexpr AttrId NODE_ATTR_EXCLUDE_FROM_SEARCH = 0x2030204;
constexpr AttrId NODE_ATTR_COVER = 0x2030308;               // the display flag the display editor stores
constexpr AttrId NODE_ATTR_TYPE_PREVENT_ERASE = 0x2030410;  // selector 9 of Display, Interaction, Movie
constexpr AttrId NODE_ATTR_UPDATE_VALUES = 0x2030520;       // update displayed variables
constexpr AttrId NODE_ATTR_MOVABLE = 0x20306c0;             // 0 never, 1 anywhere, 2 in the area or path
constexpr AttrId NODE_ATTR_GRAPHICS_RECORD = 0x4040002;
constexpr AttrId NODE_ATTR_DISPLAY_POSITIONING = 0x20604f0;
constexpr AttrId NODE_ATTR_DISPLAY_WHOLE_WINDOW = 0x2060308;  // the transition affects the entire window
// Motion.
constexpr AttrId NODE_ATTR_MOTION_END = 0x2000003;            // a path to a point: 1 loops
constexpr AttrId NODE_ATTR_MOTION_CONCURRENCY = 0x200020c;    // 0 wait, 1 concurrent, 2 and 3 perpetual
constexpr AttrId NODE_ATTR_MOTION_KIND = 0x20004f0;           // the Motion's positioning (selector 5)
constexpr AttrId NODE_ATTR_MOTION_RATE_IS_SPEED = 0x2010780;  // seconds per 72 pixels, else seconds
// Erase.
constexpr AttrId NODE_ATTR_ERASE_TRANSITION = 0x4000001;
constexpr AttrId NODE_ATTR_PREVENT_CROSS_FADE = 0x2010308;
constexpr AttrId NODE_ATTR_ERASE_WHOLE_WINDOW = 0x2010410;
constexpr AttrId NODE_ATTR_ERASE_MODE = 0x20105e0;  // 0 listed, 1 all except listed, 2 all
// Interaction.
constexpr AttrId NODE_ATTR_INTERACTION_ERASE_TRANSITION = 0x4060001;
constexpr AttrId NODE_ATTR_AUTO_ENTRY = 0x2070001;
constexpr AttrId NODE_ATTR_IGNORE_EMPTY_ENTRY = 0x2070102;
constexpr AttrId NODE_ATTR_ERASE_ENTRY_ON_EXIT = 0x2070204;
constexpr AttrId NODE_ATTR_SHOW_ENTRY_MARKER = 0x2070308;
constexpr AttrId NODE_ATTR_INTERACTION_POSITIONING = 0x20704f0;
constexpr AttrId NODE_ATTR_INTERACTION_DISPLAY_WHOLE_WINDOW = 0x2080204;
constexpr AttrId NODE_ATTR_INTERACTION_ERASE_WHOLE_WINDOW = 0x2080308;
constexpr AttrId NODE_ATTR_ERASE_INTERACTION = 0x2080430;  // selector 7 of an Interaction
constexpr AttrId NODE_ATTR_PAUSE_BEFORE_EXIT = 0x2080640;  // selector 4 of an Interaction
constexpr AttrId NODE_ATTR_SHOW_WAIT_BUTTON = 0x2080780;
// Decision.
constexpr AttrId NODE_ATTR_RESET_PATHS = 0x2000102;
constexpr AttrId NODE_ATTR_DECISION_SHOW_TIME = 0x2000204;
constexpr AttrId NODE_ATTR_DECISION_BRANCH = 0x2000318;  // 0 in order, 1 unused, 2 any, 3 calculated
constexpr AttrId NODE_ATTR_DECISION_REPEAT = 0x20005e0;
// Wait.
constexpr AttrId NODE_ATTR_WAIT_SHOW_TIME = 0x2000410;
constexpr AttrId NODE_ATTR_WAIT_SHOW_BUTTON = 0x2000520;
constexpr AttrId NODE_ATTR_WAIT_FOR_KEY = 0x2000640;
constexpr AttrId NODE_ATTR_WAIT_FOR_CLICK = 0x2000780;
// Movie.
constexpr AttrId NODE_ATTR_MOVIE_PLAY = 0x204000f;  // 0 repeatedly ... 5 under user control
constexpr AttrId NODE_ATTR_MOVIE_POSITIONING = 0x20404f0;
constexpr AttrId NODE_ATTR_MOVIE_PALETTE = 0x2050001;
constexpr AttrId NODE_ATTR_MOVIE_AUDIO = 0x2050102;
constexpr AttrId NODE_ATTR_MOVIE_DIRECT_TO_SCREEN = 0x2050204;
constexpr AttrId NODE_ATTR_MOVIE_TIMING = 0x2050318;  // 0 wait, 1 concurrent, 2 perpetual
constexpr AttrId NODE_ATTR_MOVIE_MODE = 0x20505e0;    // 0 transparent, 1 matted, 2 inverse, 3 opaque
constexpr AttrId NODE_ATTR_MOVIE_INTERACTIVITY = 0x2060430;
constexpr AttrId NODE_ATTR_MOVIE_NO_FRAME_SKIPPING = 0x2060640;
constexpr AttrId NODE_ATTR_MOVIE_BLACK_TRANSPARENT = 0x2060780;
// Sound.
constexpr AttrId NODE_ATTR_AFTER_PREVIOUS_SOUND = 0x2020308;
constexpr AttrId NODE_ATTR_SOUND_PLAY = 0x2020430;    // 0 once, 1 a number of times, 2 until TRUE
constexpr AttrId NODE_ATTR_SOUND_TIMING = 0x20206c0;  // 0 wait, 1 concurrent, 2 perpetual
// Video.
constexpr AttrId NODE_ATTR_VIDEO_CONCURRENT = 0x2000001;
constexpr AttrId NODE_ATTR_VIDEO_STOP_ON_KEY = 0x2000102;
constexpr AttrId NODE_ATTR_VIDEO_STOP_WHEN = 0x2000204;
constexpr AttrId NODE_ATTR_VIDEO_USER_CONTROL = 0x2000308;
constexpr AttrId NODE_ATTR_VIDEO_FRAME_NUMBERS = 0x2000410;
constexpr AttrId NODE_ATTR_VIDEO_AUDIO_2 = 0x2000520;
constexpr AttrId NODE_ATTR_VIDEO_AUDIO_1 = 0x2000640;
constexpr AttrId NODE_ATTR_VIDEO_ON = 0x2000780;
constexpr AttrId NODE_ATTR_VIDEO_SPEED = 0x2010338;   // 0 pause ... 3 normal ... 5 fastest
constexpr AttrId NODE_ATTR_VIDEO_FREEZE = 0x20106c0;  // 0 never, 1 last frame shown, 2 end frame
// Framework.
constexpr AttrId NODE_ATTR_PAGE_TRANSITION = 0x4040001;
constexpr AttrId NODE_ATTR_PAGE_WHOLE_WINDOW = 0x2050780;
// Navigate.
constexpr AttrId NODE_ATTR_NAVIGATE_TARGET = 0x4000002;  // the target's node number
constexpr AttrId NODE_ATTR_NAVIGATE_CONSIDER = 0x2020003;
constexpr AttrId NODE_ATTR_NAVIGATE_CURRENT_FRAMEWORK = 0x2020204;
constexpr AttrId NODE_ATTR_CALL_AND_RETURN = 0x2020308;
constexpr AttrId NODE_ATTR_NAVIGATE_KIND = 0x20204f0;
constexpr AttrId NODE_ATTR_TITLE_GIVEN = 0x2030520;  // the author gave the title
constexpr AttrId NODE_ATTR_SHOW_IN_CONTEXT = 0x2030640;
constexpr AttrId NODE_ATTR_SEARCH_IMMEDIATELY = 0x2030780;

// The root's settings area (index 1).
constexpr AttrId NODE_ATTR_TITLE_BAR = 0x2000102;
constexpr AttrId NODE_ATTR_MENU_BAR = 0x2000204;           // without the title bar: no border
constexpr AttrId NODE_ATTR_RESUME = 0x2000308;             // when the user returns: 1 resume
constexpr AttrId NODE_ATTR_SCREEN_SIZE = 0x20004f0;        // 2 variable, 3 640 x 480, ...
constexpr AttrId NODE_ATTR_NO_SYSTEM_COLOURS = 0x2010520;  // system colours not kept in the palette
constexpr AttrId NODE_ATTR_OVERLAY_MENU = 0x2010640;
constexpr AttrId NODE_ATTR_CLOSE_SEARCH_ON_SELECT = 0x2020204;
constexpr AttrId NODE_ATTR_CONNECTIONS_WITHIN = 0x2020308;
constexpr AttrId NODE_ATTR_CONNECTIONS_FROM = 0x2020410;
constexpr AttrId NODE_ATTR_CONNECTIONS_TO = 0x2020520;
constexpr AttrId NODE_ATTR_MAX_PAGES = 0x4050002;  // 0 no limit
constexpr AttrId NODE_ATTR_RETURN_TRANSITION = 0x4070001;
constexpr AttrId NODE_ATTR_PACKAGE_TARGET = 0x2080003;  // 0 without run time, 1 and 2 with
constexpr AttrId NODE_ATTR_HIGHLIGHT_FOUND_WORDS = 0x2080410;
constexpr AttrId NODE_ATTR_CENTRED = 0x2080780;
constexpr AttrId NODE_ATTR_CLASSIC_METRICS = 0x20a0204;  // Windows 3.1 window metrics
constexpr AttrId NODE_ATTR_TASK_BAR = 0x20a0308;         // the presentation window has a task-bar entry
constexpr AttrId NODE_ATTR_WINDOW_COLOUR_BACKGROUND = 0x20a0410;
constexpr AttrId NODE_ATTR_STANDARD_APPEARANCE = 0x20a0520;
constexpr AttrId NODE_ATTR_LONG_FILE_NAMES = 0x20a0640;  // file naming: 0 short names (8.3)
constexpr AttrId NODE_ATTR_NETWORK_PATHS = 0x20a0780;    // path type: 0 drive based, 1 network
