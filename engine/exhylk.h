// Navigation between the pages of Framework icons, and what a page search
// found.
//
// The page history is not built yet: a page entered is reported to the
// trace ("page entered icon I mode M").
//
// The found-page list holds one FoundEntry per match, in the order they
// were collected; it is empty until a search fills it. Whether found words
// are highlighted is a flag of its own: turning it on tells every object of
// the presentation to mark what was found (object message 49, code 1, with
// the piece's highlight colour), turning it off to clear it (code 0).
// Both live in memory and are emptied when a run starts.
#pragma once

#include <cstddef>
#include <cstdint>

using NodeId = uint32_t;

// The kernel landed on a page (with the jump's mode), or the Framework
// entered one.
void exhylk_page_entered(NodeId page, int32_t mode);

#pragma pack(push, 2)
struct FoundEntry {
  uint32_t page;   // the page holding the match (the icon itself without pages)
  uint32_t icon;   // the icon whose text holds the match
  int16_t member;  // the text record's index among the icon's; -1: the whole icon
  int32_t first;   // the match's first and last character
  int32_t last;
  int32_t kind;    // the find engine's kind of match; 4 a keyword (no text)
};
#pragma pack(pop)
static_assert(sizeof(FoundEntry) == 22 && offsetof(FoundEntry, first) == 10 && offsetof(FoundEntry, kind) == 18,
              "a found entry is 22 bytes");
constexpr int32_t EXHYLK_KEYWORD_MATCH = 4;

// Entry n (1 ... count) of the found-page list: 1, else 0.
int32_t exhylk_get_found(int32_t n, FoundEntry* out);
// The default collector: appends the entry to the found-page list; 1 to go
// on, 0 when the list cannot take it. A null entry (the end of a slice)
// answers 1.
int32_t exhylk_collect_found(const FoundEntry* entry, void* context);
// Empties the found-page list and clears the highlight.
void exhylk_empty_found();
// Turns the highlight of found words on or off over the presentation.
void exhylk_broadcast_highlight(int32_t on);
// 1 while found words are highlighted.
int32_t exhylk_is_highlighted();
// The piece's highlight colour: its root's property 60, green without it.
uint32_t exhylk_highlight_colour();
