// Icon property tags: the one list of the tags under which an icon's
// property list (core/ndgroup) keeps its larger settings, each named once.
// core/ndgroup stores and finds them; the floors above name them from here.
//
// A tag is stored with its property, so the values are part of the world
// file's format and never change. A tag does not carry the icon type: one
// value can name different properties of different icon types (10 is a
// response's keys and an Interaction icon's action keys); each property has
// its own name below, under its icon type. Tags from 1000 up hold
// expressions (a compiled expression with its token copy).
#pragma once

#include <cstdint>

// Every icon.
constexpr uint16_t NODE_PROP_BACK_POINTERS = 14;  // the list of icons that point here
constexpr uint16_t NODE_PROP_COMMENT = 29;        // the icon's comment, as text
constexpr uint16_t NODE_PROP_CHUNKS = 35;         // the content chunk list
constexpr uint16_t NODE_PROP_LAYER = 1044;        // the Layer expression
// The transition of a Display, Erase, Interaction or Framework icon (and the
// root's return transition): its display name, then its symbol (+ 1) and its
// plug-in data (+ 2); the duration and smoothness expressions.
constexpr uint16_t NODE_PROP_TRANSITION = 63;
constexpr uint16_t NODE_PROP_TRANSITION_DURATION = 1047;
constexpr uint16_t NODE_PROP_TRANSITION_SMOOTHNESS = 1048;

// The root icon.
constexpr uint16_t NODE_PROP_TITLE = 20;
constexpr uint16_t NODE_PROP_PRESENTATION_RECT = 21;  // 8 bytes: i16 x, y, width, height
constexpr uint16_t NODE_PROP_WAIT_LABEL = 22;
constexpr uint16_t NODE_PROP_BACKGROUND = 26;
constexpr uint16_t NODE_PROP_KEY_COLOUR = 31;
constexpr uint16_t NODE_PROP_PALETTE = 36;
constexpr uint16_t NODE_PROP_SEARCH_PATH = 38;
constexpr uint16_t NODE_PROP_IGNORED_WORDS_FILE = 49;  // the ignored-words file's name
constexpr uint16_t NODE_PROP_BUTTON_STYLE = 59;        // 4 bytes: the default ButtonStyleId
constexpr uint16_t NODE_PROP_HIGHLIGHT_COLOUR = 60;    // 4 bytes, little-endian RGB
constexpr uint16_t NODE_PROP_FONT_CHECKS = 62;
// Flags that older files keep here and newer ones in the root record.
constexpr uint16_t NODE_PROP_NETWORK_PATHS = 71;
constexpr uint16_t NODE_PROP_LONG_FILE_NAMES = 72;

// A Display icon.
constexpr uint16_t NODE_PROP_DISPLAY_POSITION = 5;  // stored top-left point: i16 x, i16 y

// An Erase icon.
constexpr uint16_t NODE_PROP_ERASE_LIST = 11;  // 4-byte entries: u16 icon index, u16 role

// A Motion icon: 12 the object and the fixed point (i16 icon index in the
// same file, i16 role, i16 x, i16 y), 15 the path (points of 32 bytes),
// 16 the line or area (i16 x1, y1, x2, y2), and the expressions.
constexpr uint16_t NODE_PROP_MOTION_OBJECT = 12;
constexpr uint16_t NODE_PROP_MOTION_PATH = 15;
constexpr uint16_t NODE_PROP_MOTION_AREA = 16;
constexpr uint16_t NODE_PROP_MOTION_RATE = 1012;
constexpr uint16_t NODE_PROP_MOTION_LAYER = 1013;
constexpr uint16_t NODE_PROP_MOTION_WHEN = 1024;
constexpr uint16_t NODE_PROP_MOTION_BASE_X = 1025, NODE_PROP_MOTION_BASE_Y = 1026;
constexpr uint16_t NODE_PROP_MOTION_VALUE_X = 1027, NODE_PROP_MOTION_VALUE_Y = 1028;
constexpr uint16_t NODE_PROP_MOTION_END_X = 1029, NODE_PROP_MOTION_END_Y = 1030;

// An Interaction icon.
constexpr uint16_t NODE_PROP_INTERACTION_CLOCK_CENTRE = 7;
constexpr uint16_t NODE_PROP_INTERACTION_ACTION_KEYS = 10;
constexpr uint16_t NODE_PROP_INTERACTION_ENTRY_RECT = 13;
constexpr uint16_t NODE_PROP_INTERACTION_TEXT = 17;
constexpr uint16_t NODE_PROP_INTERACTION_CHARACTER_LIMIT = 1006;
constexpr uint16_t NODE_PROP_INTERACTION_AREA_LEFT = 1036;  // 1036 ... 1039: left, top, width, height
// Its erase transition: display name, duration and smoothness.
constexpr uint16_t NODE_PROP_INTERACTION_ERASE_TRANSITION = 67;
constexpr uint16_t NODE_PROP_INTERACTION_ERASE_DURATION = 1049;
constexpr uint16_t NODE_PROP_INTERACTION_ERASE_SMOOTHNESS = 1050;

// A response, and its expressions.
constexpr uint16_t NODE_PROP_RESPONSE_KEYS = 10;  // a response's key or keys, as text
constexpr uint16_t NODE_PROP_CLICK_OBJECTS = 30;  // response type 11
constexpr uint16_t NODE_PROP_MOVE_OBJECTS = 39;   // response type 4
constexpr uint16_t NODE_PROP_ACTIVE_IF = 1008;
constexpr uint16_t NODE_PROP_RESPONSE_TIME_LIMIT = 1009;  // seconds
constexpr uint16_t NODE_PROP_MAXIMUM_TRIES = 1010;
constexpr uint16_t NODE_PROP_CONDITION = 1011;  // a conditional response's compiled condition
constexpr uint16_t NODE_PROP_CONDITION_TRIGGERS = 3011;
constexpr uint16_t NODE_PROP_MINIMUM_WORDS = 1035;
constexpr uint16_t NODE_PROP_RESPONSE_AREA_LEFT = 1040;  // 1040 ... 1043: left, top, width, height
constexpr uint16_t NODE_PROP_RESPONSE_AREA_HEIGHT = 1043;

// A Decision icon's expressions.
constexpr uint16_t NODE_PROP_REPEAT_TIMES = 1002;         // the number of passes (default 1)
constexpr uint16_t NODE_PROP_REPEAT_UNTIL = 1003;         // done when true (default true)
constexpr uint16_t NODE_PROP_PATH_NUMBER = 1004;          // the 1-based path to take (default 0)
constexpr uint16_t NODE_PROP_DECISION_TIME_LIMIT = 1005;  // seconds (real); 0: none

// A Wait icon's time limit.
constexpr uint16_t NODE_PROP_WAIT_SECONDS = 1007;

// Any icon's attached calculation (a Calculation icon's own work): the
// compiled calculation with its token copy.
constexpr uint16_t NODE_PROP_CALC = 1001;

// A Sound icon.
constexpr uint16_t NODE_PROP_SOUND_SOURCE = 18;   // the source's full path ("Recording" for a recording)
constexpr uint16_t NODE_PROP_SOUND_SPEED = 1020;  // percent of normal; absent: 100
constexpr uint16_t NODE_PROP_SOUND_START = 1021;  // start when true; absent: true
constexpr uint16_t NODE_PROP_SOUND_COUNT = 1022;  // times to play; absent: 1
constexpr uint16_t NODE_PROP_SOUND_STOP = 1023;   // stop when true; absent: false

// A Movie icon: its stored data and expressions.
constexpr uint16_t NODE_PROP_MOVIE = 28;           // an internal movie's header
constexpr uint16_t NODE_PROP_EXTERNAL_MOVIE = 33;  // an external movie's descriptor
constexpr uint16_t NODE_PROP_MOVIE_FILE = 54;      // an external movie's file reference
constexpr uint16_t NODE_PROP_MOVIE_START = 1014;
constexpr uint16_t NODE_PROP_MOVIE_END = 1015;
constexpr uint16_t NODE_PROP_MOVIE_RATE = 1016;
constexpr uint16_t NODE_PROP_MOVIE_COUNT = 1017;
constexpr uint16_t NODE_PROP_MOVIE_STOP = 1018;
constexpr uint16_t NODE_PROP_MOVIE_PER_CYCLE = 1019;

// A Video icon: where the author left the controller (i16 left, i16 top),
// the display its overlay covers (u16 node index at byte 2, u16 role at
// byte 6), and its expressions.
constexpr uint16_t NODE_PROP_VIDEO_CONTROLLER = 8;
constexpr uint16_t NODE_PROP_VIDEO_OVERLAY = 32;
constexpr uint16_t NODE_PROP_VIDEO_FREEZE = 1031;
constexpr uint16_t NODE_PROP_VIDEO_STOP = 1032;
constexpr uint16_t NODE_PROP_VIDEO_START = 1033;
constexpr uint16_t NODE_PROP_VIDEO_END = 1034;

// A Navigate icon holding a link's additional data.
constexpr uint16_t NODE_PROP_LINK_EXPRESSION = 1045;  // a link of kind 9
constexpr uint16_t NODE_PROP_LINK_SEARCH = 1046;      // a link of kind 8

// A map icon keeps its window's place (8 bytes: i16 x, y of the top-left
// corner in work-area coordinates, i16 client width, height); a Framework
// icon keeps its divider (i16 client y; 0 or missing: 100).
constexpr uint16_t NODE_PROP_MAP_PLACE = 9;
constexpr uint16_t NODE_PROP_FRAMEWORK_DIVIDER = 40;
