// The running instances of the program, as one instance asks the others (and
// itself) whether they have a file open before it writes that file.
//
// Each instance answers through the procedure its main window registers: 2
// when the file is not open there, 1 when it is open for writing, 0 when it
// is open read-only. The host gives no way to reach the main windows of other
// processes, so only the instances registered in this process answer: the
// program's own main window, and in tests stand-ins for other instances.
// Answers are calls, never queued messages: a message another instance
// sends, once one can reach this process, enters the queue only through
// pwinback_post_host_message, which drops the messages (MSG_COPYDATA, the
// external-code range) that only this program's own windows may send.
#pragma once

#include <cstdint>

constexpr int32_t PINSTANCE_NOT_OPEN = 2;
constexpr int32_t PINSTANCE_OPEN_WRITABLE = 1;
constexpr int32_t PINSTANCE_OPEN_READ_ONLY = 0;

// An instance's answer for a Windows-form path.
using PinstanceAnswer = int32_t (*)(const char* path);
using PinstanceId = uint32_t;  // 0: none

// Adds an instance; it is asked after those registered before it.
PinstanceId pinstance_register(PinstanceAnswer answer);
void pinstance_unregister(PinstanceId id);

// Asks every instance in turn until visit returns false.
using PinstanceVisit = bool (*)(int32_t answer, void* context);
void pinstance_ask_all(const char* path, PinstanceVisit visit, void* context);
