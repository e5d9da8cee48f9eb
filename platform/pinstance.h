// The running instances of the program, as one instance asks the others (and
// itself) whether they have a file open before it writes that file, and as
// an outside program asks an instance the query message.
//
// Each instance answers through the procedure its main window registers: 2
// when the file is not open there, 1 when it is open for writing, 0 when it
// is open read-only. The instances of this process (the program's own main
// window, and in tests stand-ins for other instances) are asked as calls, in
// the order they were registered. The instances in other processes of the
// same user are asked after them, over the Unix-domain socket each keeps in
// the user's instance folder (pinstance_folder): the asker sends the path
// and reads the answer.
//
// A socket's request is answered by the listening process's own thread:
// only while it reads its queue (every pwin_peek serves what waits, and the
// loop's wait wakes for a request), as a message sent from another thread
// is delivered. The answer is a call of the procedure given to
// pinstance_listen, never a queued message.
//
// Trust: the folder is the user's own (made 0700, its owner and mode
// checked); each side checks the other's credentials on the connection and
// talks only to a process of its own user. Requests are bounded copies: a
// path of at most PINSTANCE_PATH_LIMIT bytes, a query block of at most
// PINSTANCE_QUERY_LIMIT bytes, both ways.
//
// An instance of another process that lives (its socket file is there and
// its process runs) but does not answer, or refuses the connection (its
// queue is full), holds up the walk: it is asked again and again, and the
// asker's stalled procedure is called between the tries until it answers or
// the procedure gives an answer in its place. Only an instance that has
// ended is passed over: its socket file gone, its process gone, or a file
// left by an earlier process of the same id; a file so left is removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pmem.h"

constexpr int32_t PINSTANCE_NOT_OPEN = 2;
constexpr int32_t PINSTANCE_OPEN_WRITABLE = 1;
constexpr int32_t PINSTANCE_OPEN_READ_ONLY = 0;

// The longest wait for an answer to the query message, and for the rest of
// an answer once it has begun, in milliseconds.
constexpr uint32_t PINSTANCE_ANSWER_MS = 2000;
// How long the walk waits on a silent instance between two calls of the
// stalled procedure, in milliseconds (real time).
constexpr uint32_t PINSTANCE_STALL_SLICE_MS = 100;
// The most bytes a question's path and a query block carry.
constexpr uint32_t PINSTANCE_PATH_LIMIT = 4096;
constexpr uint32_t PINSTANCE_QUERY_LIMIT = 65536;

// An instance's answer for a Windows-form path.
using PinstanceAnswer = int32_t (*)(const char* path);
// An instance's answer to the query message: the code and a block holding
// the asker's copy (0 for a null block), which the answer may write within
// its size.
using PinstanceQuery = int32_t (*)(uint32_t code, MemHandle block);
using PinstanceId = uint32_t;  // 0: none

// Adds an instance of this process; it is asked after those registered
// before it.
PinstanceId pinstance_register(PinstanceAnswer answer);
void pinstance_unregister(PinstanceId id);

// Asks every instance in turn until visit returns false: those of this
// process, then those listening in other processes. While an instance of
// another process lives but has not answered, stalled is called with its
// process id about every PINSTANCE_STALL_SLICE_MS: PINSTANCE_ASK_AGAIN goes
// on asking it; any other value is taken as its answer. A null stalled
// counts such an instance as having the file open for writing.
using PinstanceVisit = bool (*)(int32_t answer, void* context);
constexpr int32_t PINSTANCE_ASK_AGAIN = -1;
using PinstanceStalled = int32_t (*)(int32_t pid, void* context);
void pinstance_ask_all(const char* path, PinstanceVisit visit, PinstanceStalled stalled, void* context);

// The user's instance folder: $XDG_RUNTIME_DIR/korvana, else
// /tmp/korvana-<uid>; made (0700) when missing. "" when it cannot be made
// or is not a folder of this user that no one else may enter.
std::string pinstance_folder();

// Starts answering the instances of other processes through this process's
// socket in the folder (again: with the new procedures); 1 on success.
int32_t pinstance_listen(PinstanceAnswer answer, PinstanceQuery query);
// Closes the socket and removes its file.
void pinstance_stop_listening();
bool pinstance_is_listening();

// Serves the requests that wait on the socket without waiting for more;
// whether any was served. Nothing when not listening.
bool pinstance_serve_pending();
// Waits up to ms (real time) for a request and serves what came; whether
// any was served. Not listening, it just waits.
bool pinstance_wait(uint32_t ms);

// The process ids of the instances listening in other processes.
std::vector<int32_t> pinstance_peers();
// Asks the instance of process pid the query: the code, and size bytes of
// the block (a null block when size is 0), which come back as that instance
// left them. False, with the block untouched, when the instance could not
// be asked or gave no answer within PINSTANCE_ANSWER_MS, or size is over
// the limit.
bool pinstance_query(int32_t pid, uint32_t code, void* block, uint32_t size, int32_t* answer);

// Tests: the user id that this process takes as its own when it checks a
// peer's credentials (-1: the real one), so that a peer of another user can
// be stood for.
void pinstance_set_own_uid_for_test(int64_t uid);

// Tests: the real time the walk waits in each stall slice (0: the whole
// PINSTANCE_STALL_SLICE_MS). The stalled procedure still counts each call as
// a whole slice, so a silence of seconds passes in a fraction of the time.
void pinstance_set_stall_wait_for_test(uint32_t ms);
