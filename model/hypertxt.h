// The word index of icon text: per icon, a word set of its display text
// (kind 0) and a list of keywords (kind 1), kept as items of two records per
// node group.
//
// Storage: header slots 96 + 4g and 97 + 4g of a world name group g's
// word-index and keyword records (0: none yet). Each record is an
// OffsetBlock with u32 offsets and 256 elements, element s the item of the
// node whose index has slot s; an empty element means no item.
//   kind 0  the icon's WordSet (see model/imidxapi.h); the root icon
//           (index 1) holds the set of the ignored-words file instead
//   kind 1  the icon's keywords, each NUL-terminated, one after the other
// A kind-0 item of an icon linked to a library icon is read from the
// library icon; kind-1 items are always the icon's own.
//
// Module error after an item operation (hypertxt_last_error): 0, 5002 when
// the icon has no such item or record, 8 when out of memory, or the record
// store's error.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errcode.h"
#include "core/fs.h"
#include "core/ndworld.h"
#include "model/imidxapi.h"
#include "platform/pmem.h"

constexpr int32_t HYPERTXT_KIND_WORDS = 0;
constexpr int32_t HYPERTXT_KIND_KEYWORDS = 1;
constexpr int32_t HYPERTXT_MAX_WORD = 63;     // longer words are never indexed
constexpr int32_t HYPERTXT_QUERY_BYTES = 512;  // NUL-separated stems of a query

// Indexer modes.
constexpr uint32_t HYPERTXT_IDLE = 0;
constexpr uint32_t HYPERTXT_BUILDING = 1;
constexpr uint32_t HYPERTXT_MARKED = 2;
constexpr uint32_t HYPERTXT_READING = 3;

// The indexer's working record (in memory only).
struct TextIndexer {
  NodeId icon;
  uint32_t mode;
  uint8_t* ignored_set;     // copy of the root icon's kind-0 item, or null
  void* set;                // mode 1: WordSetBuilder*; mode 3: the loaded WordSet
  uint32_t* query_keys;     // mode 3: one key per query word
  char* query_words;        // mode 3: the stemmed query words, NUL-separated
  int32_t word_count;
  int32_t answer;           // mode 3: 1 when the last query found all words
};

ErrorCode hypertxt_last_error();

TextIndexer* hypertxt_new_indexer(NodeId icon);
void hypertxt_free_indexer(TextIndexer* indexer, int32_t discard);
void hypertxt_update_icon_index(TextIndexer* indexer, NodeId icon);
void hypertxt_reindex_icon(NodeId icon);
void hypertxt_reindex_subtree(NodeId icon);
int32_t hypertxt_add_word(TextIndexer* indexer, NodeId icon, const char* word);
int32_t hypertxt_query_icon(TextIndexer* indexer, NodeId icon, const char* query, int32_t force);

// Items. A read gives a new block holding a copy of the item (its length
// through out_length), or null with module error 5002 (empty or missing) or
// 8 (no memory).
MemHandle hypertxt_read_index_item(NodeId icon, int32_t* out_length, int32_t kind);
bool hypertxt_write_index_item(NodeId icon, const void* data, int32_t length, int32_t kind);
// A missing item is not an error (module error 5002, result true).
bool hypertxt_copy_index_item(NodeId from, NodeId to, int32_t kind);
bool hypertxt_clear_index_item(NodeId icon, int32_t kind);
int32_t hypertxt_index_item_length(NodeId icon, int32_t kind);
// The items of a whole node group at once, for a reader going through many
// icons of a world that does not change meanwhile (a compaction's size
// pass): lengths[s] receives what hypertxt_index_item_length gives for the
// icon of slot s as far as its own item goes (the kind-0 item of a linked
// icon is the library icon's: not this), 0 for none, -1 for a kind-0 item
// that is not a whole word set; items (when given) receives the items of
// positive length one after the other in slot order. The result (also the
// module error) is 0, or the error every icon of the group gets: 5002 when
// the group has no such record, 5000 when it is damaged or held, the
// store's error.
ErrorCode hypertxt_group_item_lengths(int32_t world, int32_t group, int32_t kind, int32_t lengths[NDWORLD_GROUP_SIZE],
                                      std::vector<uint8_t>* items);

// Deferred index writes, for a writer that stores many items of a world in
// a row: from hypertxt_defer_writes on, the first change to a group's
// existing record makes one copy of it, every later change goes into that
// copy and reads see it. hypertxt_write_deferred writes each copy once and
// ends the mode; on a failed write it returns the first error and the mode
// stays on with the copies not written kept, so a retry writes them.
// hypertxt_drop_deferred ends the mode and frees the copies: the records
// stay as they were stored before. As with the property chunks' mode, it
// must be ended before the world closes.
void hypertxt_defer_writes(int32_t world);
ErrorCode hypertxt_write_deferred(int32_t world);
void hypertxt_drop_deferred(int32_t world);
// The number of records the world's deferred mode holds a copy of.
int32_t hypertxt_deferred_count(int32_t world);
// While on, a record loaded again as the same cached block at the same
// length is taken as checked without walking its offset table again; the
// caller changes no index record except through this module meanwhile.
// Turning it on or off forgets every check.
void hypertxt_keep_checks(bool on);
// Converts an index record's u32 offset table from the other platform's
// byte order and writes it back.
ErrorCode hypertxt_convert_index_record(RecordKey record);
bool hypertxt_load_ignored_words(int32_t store);
// The world's ignored-words file: the name its root keeps (property 49),
// else "Ignored.txt"; as named when it exists, else looked for in the
// piece's folder, the program folder, the Windows and System folders. A
// new spec the caller frees, or null when it is not found.
SpecRoot* hypertxt_find_ignored_file(int32_t world);
