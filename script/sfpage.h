// The page-and-context functions of the language that read the icon tree
// itself: Keywords, PageContaining and IconTitleShort, and the short title
// that every function of the family shows. The history and search
// functions of the family read the engine's state and are the engine's
// (engine/exhist.h, engine/exhylk.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/pmem.h"
#include "script/eval.h"

using NodeId = uint32_t;

// Characters a short title keeps at most.
constexpr size_t SFPAGE_SHORT_TITLE = 409;

// An icon's short title: its display title (model/title.h) cut before
// the first "--", each backslash dropped and the character after it kept,
// at most 409 characters; empty for icon 0.
void sfpage_short_title(NodeId icon, std::string* out);

// Keywords (icon): the icon's keywords joined by single blanks; empty for
// an invalid icon or one without keywords.
MemHandle sfpage_keywords(int32_t count, ScriptValue* first);
// PageContaining (icon [, framework]): walking up from the icon, the last
// icon before the given framework or, without one, before the first
// Framework above it (the icon itself when it is such a page); 0 for an
// invalid icon, a framework that is not a valid Framework icon, or when
// there is no such ancestor.
int32_t sfpage_page_containing(int32_t count, ScriptValue* first);
// IconTitleShort (icon): the icon's short title.
MemHandle sfpage_icon_title_short(int32_t count, ScriptValue* first);
