// Icon titles as windows, dialogs and messages show them: the display
// title of an icon (the file's name for a root, the style label for a text
// style's Navigate icon, else the stored title), labels for icons without
// one, titles set by the author with their uniqueness rules, and unique
// titles made up for new icons. The stored titles themselves, their pool
// and their hash table belong to the node records (model/node.h). The
// compiler, the engine, text styles, the open piece's name and the windows
// and dialogs are reached through model_hooks (model/hooks.h).
//
// Invariants: a title an "@" reference names is never given to a second
// icon, nor is a reserved title ("Untitled", "Calcs from Map",
// "DeletedIcon", "DeletedFunction", "DeletedVariable") to such an icon;
// every text written into a caller's buffer is truncated to it and
// terminated.
#pragma once

#include <cstdint>

#include "core/ndworld.h"

// Titles are compared, hashed and edited on at most this many characters.
constexpr int32_t TITLE_MAX_LENGTH = 409;
// The reserved titles: this many string-table entries from STR_UNTITLED on.
constexpr int32_t TITLE_RESERVED_COUNT = 5;

// True when the text is one of the reserved titles (ignoring case).
bool title_is_reserved(const char* text);

// The display title, first rule that applies: a conditional response shows
// its condition printed back from the compiled block (the empty text when
// it has none); index 1 of a piece or
// index 2 of a library the file's title (the current piece's "[Untitled]"
// or file name, another world's library name; at most 39 characters); an
// icon below index 3 the label of its text style; else the stored title.
void title_get_title(NodeId id, char* buffer, int32_t size);
// The display title, or for one that is empty or only blanks and tabs
// "<type> icon with ID <id>", the id as world x 65536 + index.
void title_get_label(NodeId id, char* buffer, int32_t size);
// Sets a title the author gave; 1 on success, 0 when it cannot be stored.
// A text-entry response's match flag follows the title; the engine hears of
// the change for icons that are not library icons. A conditional
// response's title is compiled into its condition (property 1011) with its
// trigger list (property 3011) and back-pointers; a compile error answers
// 0 and changes nothing.
int32_t title_set_title(NodeId id, const char* text);
// 1 when the title may be used; else shows alert 10 (reserved title of a
// referenced icon), 4 (this icon is referenced and another has the title)
// or 5 (the other icon is referenced and has back-pointers) and returns 0.
int32_t title_check_unique(NodeId id, const char* text);
// A title typed for the icon is acceptable: 1, else 0 after the alert of
// title_check_unique.
int32_t title_check_title(NodeId id, const char* text);
// 1 when title_check_unique would refuse (no alert); the other icon counts
// as referenced by its reference flag alone.
int32_t title_is_conflicting(NodeId id, const char* text);
// Rewrites the text in the buffer into a title no icon below index 1 of
// the world uses: its trailing digits replaced by one more than the
// largest number that follows the same stem in a title (at least 2). Stems
// compare without case, as titles do, so the title made never equals
// another icon's. The stem is cut so that the number always fits the
// buffer.
void title_make_unique(int32_t world, char* buffer, int32_t size);
// Puts the new display title into the captions of the map, display and
// library windows that show the icon and tells open dialogs (notice 46).
void title_update_windows(NodeId id);
// A text-entry response's "derived from the title" flag: with the
// additional-words option set, 1 when the title, after one leading "*"
// and the blanks that follow it, is empty or starts with the comment
// marker "--"; 0 otherwise. A change redraws the Interaction's map.
void title_update_text_match(NodeId id, const char* text);
