// References of an icon to other things of its file: icons (by "@" title in
// expressions, erase and motion targets, navigation targets, object lists
// of responses, trigger lists), variables, functions and text styles. This
// module finds them, offers each to a callback that may renumber or drop
// it, and collects them into reference lists (model/bkptr.h keeps the
// back-pointer lists built from them).
//
// RefRecord (12 bytes, six i16): kind, target, referrer, count, source,
// world. A reference list is a DynArray of them kept sorted by the first
// four bytes read as one u32 (target, then kind); an equal key adds to the
// count of the record already there.
//
// Invariants: only an icon whose "holds references" flag (selector 2) is
// set is searched; at the end of an enumeration the flag says whether a
// non-zero reference remained. Stored values are untrusted: an array
// property is read in whole entries only, a trigger list that is not a
// header and whole entries and a damaged compiled block hold no
// references, and nothing is read or written past a value's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ndworld.h"
#include "core/wbs.h"

// Reference kinds.
constexpr int16_t REF_ICON = 1;
constexpr int16_t REF_VARIABLE = 2;
constexpr int16_t REF_FUNCTION = 3;
constexpr int16_t REF_STYLE = 4;

// Where a reference was found.
constexpr int16_t REF_SOURCE_FIELD = 0;       // a field of the icon itself
constexpr int16_t REF_SOURCE_EXPRESSION = 1;  // properties 1000-1999 and 2999
constexpr int16_t REF_SOURCE_CONTENT = 2;     // properties 2000-2998
constexpr int16_t REF_SOURCE_TEXT = 5;        // styled text
constexpr int16_t REF_SOURCE_NAVIGATION = 6;  // a Navigate icon's target
constexpr int16_t REF_SOURCE_TRIGGERS = 7;    // properties 3000-3999 and 4999
constexpr int16_t REF_SOURCE_CONTENT_TRIGGERS = 8;  // properties 4000-4998

#pragma pack(push, 1)
struct RefRecord {
  int16_t kind;
  int16_t target;
  int16_t referrer;
  int16_t count;
  int16_t source;
  int16_t world;
};
#pragma pack(pop)
static_assert(sizeof(RefRecord) == 12 && offsetof(RefRecord, world) == 10, "a reference record is 12 bytes");

// Offered one reference: value points to the target id, which the callback
// may change (renumber) or set to 0 (drop). Answering 0 stops the walk.
using RefFn = int32_t (*)(const RefRecord* record, uint16_t* value, void* data);

// Offers every reference of the icon; changed values are written back (an
// array entry whose value became 0 is removed). 1 when every place was
// walked, 0 when the callback stopped it or a property could not be
// written.
int32_t ref_enum_icon_refs(NodeId icon, RefFn fn, void* data);
// The same, for a caller that has just read the icon's record: record is
// node_get_record(icon), with nothing changed since. When kept is given,
// each reference the callback leaves non-zero is appended to it, its
// target as the callback left it (kept keeps them after a walk that fails).
int32_t ref_enum_icon_refs_read(NodeId icon, const uint8_t* record, RefFn fn, void* data,
                                std::vector<RefRecord>* kept = nullptr);

// Two places of the walk read on their own, for callers that ask what an
// icon names rather than walk its references: nothing is offered or
// written, and the "holds references" flag is not looked at. The index of
// the icon whose object a Motion icon moves (property 12, u16 at byte 0), as
// stored: 0 or less names none. The number of entries of an Erase icon's
// list (property 11, 4-byte entries) that name an icon.
int16_t ref_get_motion_object(NodeId icon);
int32_t ref_count_erase_list(NodeId icon);

// A new empty reference list; 0 when out of memory.
int32_t ref_new_list(DynArray* list);
// The usual callbacks, data being a DynArray: ref_collect_ref keys on
// target and kind; ref_collect_ref_by_referrer on kind, target and
// referrer as three u16, so that the references of different icons stay
// apart. Counts of equal records add up (saturating at 32767).
int32_t ref_collect_ref(const RefRecord* record, uint16_t* value, void* list);
int32_t ref_collect_ref_by_referrer(const RefRecord* record, uint16_t* value, void* list);
// 1 with a new list (ref_new_list) of the icon's references; 0 on failure
// with no list.
int32_t ref_collect_icon_refs(NodeId icon, DynArray* list);
