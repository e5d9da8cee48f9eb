// The query message (MAIN_WM_QUERY) by which an extension reads values of
// the running piece: a variable's initial or current value as text, the
// number of engine display objects, and a snapshot of them.
//
// The query block: the answer text (NUL-terminated) in the QAP_ANSWER_SIZE
// bytes at QAP_ANSWER_OFFSET, the variable's name (NUL-terminated) from
// QAP_NAME_OFFSET. Every read and write keeps within the block's size: a
// name that does not end inside the block names no variable, and an answer
// never reaches the name.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

constexpr uint32_t QAP_INITIAL_VALUE = 1;
constexpr uint32_t QAP_CURRENT_VALUE = 2;
constexpr uint32_t QAP_CURRENT_VALUE_TOO = 3;
constexpr uint32_t QAP_OBJECT_COUNT = 4;
constexpr uint32_t QAP_OBJECT_SNAPSHOT = 5;

constexpr uint32_t QAP_ANSWER_OFFSET = 8;
constexpr uint32_t QAP_ANSWER_SIZE = 256;
constexpr uint32_t QAP_NAME_OFFSET = QAP_ANSWER_OFFSET + QAP_ANSWER_SIZE;
// The bytes of one object of the snapshot: three 32-bit words (erasable,
// layer, timing flag).
constexpr uint32_t QAP_SNAPSHOT_ENTRY_SIZE = 12;

// The answer to the query of the code with the block (0: none):
// 1-3: the variable's value as text at QAP_ANSWER_OFFSET; 1, or 0 for no
//      block, no open piece or a name that is no variable.
// 4:   the size of an engine object's tail in the high word, the number of
//      engine display objects in the low word.
// 5:   the snapshot, top down, as many entries as the block has room for;
//      1, or 0 for no block.
// Any other code: 0.
int32_t qap_query(uint32_t code, MemHandle block);
