// Whole files of the other platform, built record by record: each record is
// made in both byte orders (Twin), the big-endian forms are written into a
// store, and the store's own layer (stamp, header, directory) is then
// turned into the other platform's byte order too. The little-endian forms
// say what the conversion must give.
#pragma once

#include <map>
#include <string>

#include "core/rmhnd.h"
#include "core/swap.h"
#include "graphics/button.h"
#include "graphics/pigtest_util.h"
#include "model/node.h"
#include "rmtest_util.h"
#include "swapconv_test.h"
#include "text/edpack_util.h"

namespace swapfiletest {

using swaptest::Bytes;
using swaptest::Twin;
using namespace swaptest;

// Record numbers of the built file.
constexpr uint16_t kTitles = 2, kStamps = 3, kStyles = 4, kButtons = 5, kButtonInfo = 6, kNodes = 10,
                   kProps = 11, kGraphics = 12, kButtonGraphic = 13, kButtonSound = 14, kMovie = 15,
                   kWordIndex = 16;
// Node indexes of the built piece (a library keeps its icons under node 2).
constexpr uint32_t kDisplay = 7, kMotion = 8, kQuestion = 9, kFilm = 10, kPush = 11;

// A record of both forms: the other platform's and what conversion gives.
struct File {
  std::map<uint16_t, Twin> records;
};

inline Twin header(const std::map<int, uint16_t>& slots) {
  Twin h;
  for (int s = 0; s < 606; ++s) {
    auto it = slots.find(s);
    h.u16(it == slots.end() ? 0 : it->second);
  }
  return h;
}

inline Twin title_heap(const std::vector<std::string>& titles, std::vector<uint32_t>* offsets) {
  Twin body;
  for (const std::string& t : titles) {
    offsets->push_back(static_cast<uint32_t>(8 + body.size()));
    for (char c : t) body.byte(static_cast<uint8_t>(c));
    body.byte(0);
  }
  Twin pool;
  pool.u32(0);
  pool.u32(static_cast<uint32_t>(8 + body.size()));
  pool.append(body);
  return pool;
}

// A display list with one rectangle, in both orders (the MAC tag stays).
inline Twin pig_list() {
  Twin t;
  for (bool big : {true, false}) {
    pigtest::Builder b(big);
    b.begin(113), b.rect(20, 10, 40, 30);
    (big ? t.be : t.le) = b.finish();
  }
  return t;
}

// Chunk 1 of an internal movie: the header (two frames, an image of 2 x 2),
// its two frame tables, the further record, and 2 bytes that the header's
// size leaves out.
inline Twin movie_data() {
  Twin m;
  for (uint32_t v : {1, 1, 2, 2}) m.u16(v);
  for (uint32_t v : {40, 72, 104, 0x01020304}) m.u32(v);
  m.u16(0x0506);
  m.u32(7);
  m.u32(8);
  m.pad_to(40);
  for (int table = 0; table < 2; ++table) {
    m.u16(1);
    m.u32(2);
    m.u32(3);
    m.u16(4);
    m.u16(5);
    m.u32(6);
    m.u32(7);
    m.u16(8);
    m.u32(9);
    m.u32(static_cast<uint32_t>(10 + table));
  }
  for (uint32_t v : {1, 2, 3}) m.u32(v);
  m.u16(4);
  m.u16(5);
  for (uint32_t v = 6; v <= 11; ++v) m.u32(v);
  m.pad_to(160);
  return m;
}

inline Twin text(const char* s) {
  Twin t;
  for (const char* p = s; *p; ++p) t.byte(static_cast<uint8_t>(*p));
  t.byte(0);
  return t;
}

// A styled-text block (property 17).
inline Twin styled_text() {
  edpacktest::Block styled;
  styled.text = "Hello world";
  styled.spans = {{0, 0, 2, 0}, {6, -3, 7, 1}};
  styled.lines = {{0, 20, 10, 32}, {11, 35, 10, 35}};
  styled.runs = {{0, 5, 7, 1}, {6, 11, 0x1234, 2}};
  Twin t;
  t.le = styled.bytes();
  styled.big = true;
  t.be = styled.bytes();
  return t;
}

// Type areas.
inline Twin display_area(uint16_t graphics) {
  Twin a;
  a.u16(0);  // library link
  a.byte(0);
  a.byte(0);
  a.u16(graphics);
  a.byte(0);
  return a;
}

// A piece (or, with library, a library whose icons are under node 2) of
// the other platform: a Display with graphics and styled text, a Motion
// with a path, an Interaction with a push-button response in a custom
// button style (sound and images), an internal Movie, the root's window
// and screen-size settings, a word-index record and, when given, a text
// style table already in the other platform's form (style_table).
inline File piece(bool library, const Twin* style_table) {
  File f;
  std::vector<uint32_t> at;
  f.records[kTitles] = title_heap({"Intro", "Path", "Question", "Push", "Film"}, &at);
  Twin stamps;
  for (int i = 0; i < 256; ++i) {
    stamps.u32(i == int{kDisplay} ? 0x11223344u : 0u);
    stamps.bits({{1, 0}, {1, 0}, {4, 0}, {26, 0}});
  }
  f.records[kStamps] = stamps;

  const uint32_t top = library ? NODE_LIBRARY_ROOT : NODE_ROOT;
  Twin root;
  node_head(&root, 0, 0, 0, 0, NODE_MAP, 0, 0, static_cast<uint16_t>(library ? 0 : kDisplay));
  root.byte(0xE0);  // screen size 14, no caption
  root.pad_to(30);
  Twin lib_root, styles_root;
  node_head(&lib_root, 0, 0, 0, 0, NODE_MAP, 0, 0, static_cast<uint16_t>(library ? kDisplay : 0));
  node_head(&styles_root, 0, 0, 0, 0, NODE_MAP, 0, 0, 0);
  Twin display, motion, question, film, push;
  node_head(&display, at[0], 0, 0, 0, NODE_DISPLAY, static_cast<uint16_t>(top), kMotion, 0);
  display.append(display_area(kGraphics));
  node_head(&motion, at[1], 0, 0, 0, NODE_MOTION, static_cast<uint16_t>(top), kQuestion, 0);
  motion.byte(0x21);
  motion.byte(0x00);
  node_head(&question, at[2], 0, 0, 0, NODE_INTERACTION, static_cast<uint16_t>(top), kFilm, kPush);
  question.append(display_area(0));
  question.pad_to(10 + 9);
  node_head(&film, at[4], 0, 0, 0, NODE_MOVIE, static_cast<uint16_t>(top), 0, 0);
  film.u16(0);
  film.pad_to(10 + 7);
  node_head(&push, at[3], 0, 0, 7, NODE_MAP, kQuestion, 0, 0);
  push.byte(0);
  for (uint32_t v : {10, 20, 110, 50}) push.u16(v);
  push.u16(0);  // cursor
  push.byte(0);
  push.u16(40);  // the custom button style
  f.records[kNodes] = node_chunk({{1, root}, {2, lib_root}, {3, styles_root}, {int{kDisplay}, display},
                                   {int{kMotion}, motion}, {int{kQuestion}, question}, {int{kFilm}, film},
                                   {int{kPush}, push}});

  Twin rect;
  rect.u32(0);
  rect.u32(342u << 16 | 512u);  // bottom, right
  Twin movie;
  movie.u16(0x1002);
  movie.u32(1);
  movie.u16(2);
  movie.u32(3);
  movie.u32(4);
  for (uint32_t v = 5; v <= 10; ++v) movie.u16(v);
  movie.u32(11);
  Twin chunks = values({2, 0}, {1u << 16 | kFilm, kMovie});
  f.records[kProps] = prop_chunk_of({{1, plist({{21, rect}, {49, text("HD:Docs:Ignored.txt")}})},
                                     {int{kDisplay}, plist({{17, styled_text()}})},
                                     {int{kMotion}, plist({{15, motion_path()}})},
                                     {int{kFilm}, plist({{28, movie}, {35, chunks}})}});
  f.records[kGraphics] = pig_list();
  f.records[kMovie] = movie_data();

  f.records[kButtons] = plist({{1, values({6, 40})}, {40, button_style(kButtonGraphic, kButtonSound, BUTTON_GRAPHIC)}});
  f.records[kButtonInfo] = plist({{40, button_info()}});
  f.records[kButtonGraphic] = pig_list();
  f.records[kButtonSound] = plist({{1, values({2, 0}, {0x00010000, 30})}});

  // A word-index record: its offset table (the word sets are bytes).
  Twin index;
  for (int s = 0; s <= 256; ++s) index.u32(1028);
  f.records[kWordIndex] = index;

  std::map<int, uint16_t> slots = {{0, 256}, {2, kTitles}, {3, kStamps}, {34, 15}, {94, kNodes}, {95, kProps},
                                   {96, kWordIndex}};
  if (!library) {
    slots[31] = kButtons;
    slots[33] = kButtonInfo;
  }
  if (style_table) {
    f.records[kStyles] = *style_table;
    slots[25] = kStyles;
  }
  f.records[1] = header(slots);
  return f;
}

// Turns a store written here into the other platform's: the stamp's kind
// gets another first character and its numbers, the header and the
// directory entries are reversed field by field.
inline void make_foreign(const std::filesystem::path& path) {
  Bytes b = rmtest::read_file(path);
  b[0] = 'M';
  const uint32_t kind = rmfmt_get32(b.data());
  rmfmt_put32(b.data() + 4, ~kind);
  std::reverse(b.begin() + 8, b.begin() + 12);
  std::reverse(b.begin() + 12, b.begin() + 16);
  const uint32_t count = rmfmt_get32(b.data() + 32 + 16);
  const uint32_t directory = rmfmt_get32(b.data() + 32 + 20);
  swap_by_template(b.data() + 32, RMFMT_SWAP_HEADER);
  for (uint32_t i = 0; i < count; ++i) swap_by_template(b.data() + directory + 16 * i, RMFMT_SWAP_ENTRY);
  rmtest::write_file(path, b);
}

}  // namespace swapfiletest
