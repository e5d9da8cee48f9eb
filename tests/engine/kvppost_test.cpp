// External code talking to a running piece through the presentation
// window's messages, with requests in blocks it lends through the call
// table, and an external display object drawn and hit through the tests'
// library.
#include "engine/kvppost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/dispobj.h"
#include "platform/pdll.h"
#include "platform/pextcall.h"
#include "platform/ppath.h"
#include "script/ev_scan.h"
#include "tests/engine/harness.h"

namespace {

namespace stdfs = std::filesystem;

// An ExternalCall in the test's memory, lent while it lives.
struct KvppostCall {
  // What a field means depends on the message. For 0x6009 field 0 is the text's block id, field 5
  // the type asked for and then the type given, and fields 6 and 7 the value, a real filling both.
  // For 0x600B and 0x600C field 4 is the type and field 5 the value.
  int32_t fields[8] = {};
  // Declared after the fields it lends, so that it is destroyed first and the loan ends while the
  // memory still exists.
  PextcallLend lend{fields, sizeof fields};
  uint32_t id() const { return lend.id(); }
};

// A text lent while it lives.
struct KvppostText {
  // The range takes in the closing zero, so "2 + 3" lends 6 bytes; a text with no zero inside its
  // block is refused as a bad request.
  explicit KvppostText(const std::string& text) : bytes(text.c_str(), text.c_str() + text.size() + 1) {}
  std::vector<char> bytes;
  // Must stay below bytes: members are initialized in the order they are declared, and the lend
  // needs the filled vector's address and size.
  PextcallLend lend{bytes.data(), static_cast<uint32_t>(bytes.size())};
  int32_t id() const { return static_cast<int32_t>(lend.id()); }
};

class KvppostTest : public harness::EngineHarness {
 protected:
  void TearDown() override {
    // The lends are locals of the test bodies and their helpers, gone before TearDown runs, so any
    // count left here is a block that outlived its scope.
    EXPECT_EQ(pextcall_live_lends(), 0u) << "every block lent was taken back";
    EngineHarness::TearDown();
  }
  // Brings the piece to a running state with its first work done. A test that wants the piece
  // without a run calls play() alone.
  void run() {
    play();
    start();
    run_until_idle();
  }
  // A message as external code sends it: through the call table.
  int32_t send(uint32_t message, uint32_t wparam, uint32_t lparam) {
    return pextcall_table()->send_message(sim_get_window(), message, wparam, static_cast<int32_t>(lparam));
  }
  // The source text is lent only during this call, so field 0 names no block afterwards; the type
  // and value stay readable in the caller's request.
  int32_t evaluate(const char* text, int32_t type, KvppostCall* call) {
    KvppostText source(text);
    call->fields[0] = source.id();
    call->fields[5] = type;
    return send(0x6009, 0, call->id());
  }
  // The text of a block the program handed out, freed after reading.
  std::string take_block(uint32_t block) {
    uint32_t size = 0;
    const char* text = static_cast<const char*>(pextcall_table()->lock_block(block, &size));
    // The zero is looked for within the block's size before the string is built, so a block
    // without one gives "<no text>" rather than a read past its end. The copy is made before the
    // block is unlocked and freed.
    std::string out = text && std::memchr(text, 0, size) ? text : "<no text>";
    pextcall_table()->unlock_block(block);
    pextcall_table()->free_block(block);
    return out;
  }
  // The value is the number itself for type 1, but the id of a lent text for type 0, which the
  // caller must keep lent until this returns.
  int32_t assign(const char* name, int32_t flags, int32_t type, int32_t value) {
    KvppostText text(name);
    KvppostCall call;
    call.fields[0] = text.id();
    call.fields[3] = flags;
    call.fields[4] = type;
    call.fields[5] = value;
    return send(0x600C, 0, call.id());
  }
  // Asks for type 1 and takes the answer from field 5, not from field 6 as after an evaluation.
  // The value is stored even when the message fails, so callers check the returned error first.
  int32_t read_integer(const char* name, int32_t* value) {
    KvppostText text(name);
    KvppostCall call;
    call.fields[0] = text.id();
    call.fields[4] = 1;
    const int32_t error = send(0x600B, 0, call.id());
    *value = call.fields[5];
    return error;
  }
};

TEST_F(KvppostTest, EvaluatesTextsAndGivesResultsByTheAskedType) {
  run();
  KvppostCall call;
  ASSERT_EQ(evaluate("2 + 3", 3, &call), 0);
  EXPECT_EQ(call.fields[5], 1) << "type 3 gives the value's own type";
  EXPECT_EQ(call.fields[6], 5);
  EXPECT_EQ(call.fields[1], 0) << "0x6009 frees its block";

  KvppostCall as_text;
  ASSERT_EQ(evaluate("2 + 3", 0, &as_text), 0);
  EXPECT_EQ(as_text.fields[5], 0);
  EXPECT_EQ(take_block(static_cast<uint32_t>(as_text.fields[6])), "5");

  KvppostCall as_real;
  ASSERT_EQ(evaluate("1 / 4", 2, &as_real), 0);
  double real = 0;
  // The real lies across fields 6 and 7; copying its bytes avoids reading int32_t storage through
  // a double pointer.
  std::memcpy(&real, &as_real.fields[6], sizeof real);
  EXPECT_DOUBLE_EQ(real, 0.25);

  KvppostCall bad_type;
  // Filled with 77 so that the zeros found below must have been written by the refused call.
  bad_type.fields[6] = bad_type.fields[7] = 77;
  EXPECT_EQ(evaluate("2 + 3", 9, &bad_type), KVPPOST_BAD_REQUEST);
  EXPECT_EQ(bad_type.fields[6], 0) << "on error both value fields are 0";
  EXPECT_EQ(bad_type.fields[7], 0);
}

TEST_F(KvppostTest, CompilesAndEvaluatesApart) {
  run();
  KvppostText source("7 * 6");
  KvppostCall call;
  call.fields[0] = source.id();
  // Compiling leaves the block in field 1 and its length in field 2, so the same request can go
  // straight on to 0x6008 once field 5 holds a type.
  ASSERT_EQ(send(0x6007, 0, call.id()), 0);
  const MemHandle block = static_cast<MemHandle>(call.fields[1]);
  ASSERT_NE(block, 0u);
  EXPECT_GT(call.fields[2], 0) << "the compiled length";
  call.fields[5] = 1;
  EXPECT_EQ(send(0x6008, 0, call.id()), 0);
  EXPECT_EQ(call.fields[6], 42);
  EXPECT_EQ(send(0x6008, 0, call.id()), 0) << "the block stays the caller's";
  EXPECT_EQ(pextcall_table()->free_block(block), 1) << "the caller frees it";

  call.fields[1] = 0;
  EXPECT_EQ(send(0x6008, 0, call.id()), KVPPOST_BAD_REQUEST) << "no block given";

  KvppostText broken("2 +");
  KvppostCall error;
  error.fields[0] = broken.id();
  EXPECT_NE(send(0x6007, 0, error.id()), 0);
  EXPECT_EQ(error.fields[1], 0) << "no block for a compile error";
}

TEST_F(KvppostTest, AssignsAndReadsVariables) {
  run();
  EXPECT_EQ(assign("NoSuchName", 0, 1, 3), KVPPOST_UNDEFINED);
  ASSERT_EQ(assign("NoSuchName", 1, 1, 3), 0) << "flag 1 makes a run-time variable";
  int32_t value = 0;
  ASSERT_EQ(read_integer("NoSuchName", &value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(assign("NoSuchName", 0, 1, 8), 0) << "the variable now exists";
  ASSERT_EQ(read_integer("NoSuchName", &value), 0);
  EXPECT_EQ(value, 8);

  KvppostText new_name("other.kvp");
  // Refused both as a text and, on the next line, as an integer, so the answer comes from the name
  // and not from the type of the value.
  EXPECT_EQ(assign("FileName", 0, 0, new_name.id()), KVPPOST_NOT_ASSIGNABLE);
  EXPECT_EQ(assign("FileName", 0, 1, 4), KVPPOST_NOT_ASSIGNABLE);
  // The variable exists by now, which leaves the type as the only thing wrong with the request.
  EXPECT_EQ(assign("NoSuchName", 0, 5, 0), KVPPOST_BAD_REQUEST) << "a type other than 0, 1, 2";

  KvppostText name("Other");
  KvppostText text("hello");
  KvppostCall call;
  call.fields[0] = name.id();
  call.fields[3] = 1;
  call.fields[4] = 0;
  call.fields[5] = text.id();
  ASSERT_EQ(send(0x600C, 0, call.id()), 0);
  call.fields[4] = 0;
  // The request is reused for reading, and field 5 still holds the id of the lent text. Clearing
  // it makes sure that the block taken below is one the read handed out.
  call.fields[5] = 0;
  ASSERT_EQ(send(0x600B, 0, call.id()), 0);
  EXPECT_EQ(take_block(static_cast<uint32_t>(call.fields[5])), "hello");

  KvppostCall icon;
  icon.fields[0] = name.id();
  icon.fields[2] = 0x7FFF0123;  // no such icon
  icon.fields[4] = 1;
  EXPECT_EQ(send(0x600B, 0, icon.id()), KVPPOST_NO_ICON);
}

TEST_F(KvppostTest, RequestsAreReadOnlyWithinTheirBlocks) {
  run();
  KvppostCall call;
  // The id is kept while the block is taken back by hand, so the message gets a number that did
  // name a block a moment ago.
  const uint32_t stale = call.id();
  pextcall_take_back(stale);
  EXPECT_EQ(send(0x6009, 0, stale), KVPPOST_BAD_REQUEST) << "an id naming no block";
  EXPECT_EQ(send(0x6009, 0, 0), KVPPOST_BAD_REQUEST);
  EXPECT_EQ(send(0x600B, 0, 0x7FFFFFFF), KVPPOST_BAD_REQUEST);

  // A request shorter than its fields.
  int32_t small[4] = {};
  // Sixteen bytes end after field 3, while 0x6009 uses fields up to 7, 0x600C up to 5 and 0x6000
  // up to 10.
  PextcallLend short_block(small, sizeof small);
  EXPECT_EQ(send(0x6009, 0, short_block.id()), KVPPOST_BAD_REQUEST);
  EXPECT_EQ(send(0x600C, 0, short_block.id()), KVPPOST_BAD_REQUEST);
  EXPECT_EQ(send(0x6000, 0, short_block.id()), KVPPOST_BAD_REQUEST);

  // A text without its zero inside the block.
  char unterminated[5] = {'2', '+', '3', ' ', '1'};
  PextcallLend text(unterminated, sizeof unterminated);
  KvppostCall with_text;
  with_text.fields[0] = static_cast<int32_t>(text.id());
  // A valid type, so that the missing zero is the only reason for the refusal.
  with_text.fields[5] = 1;
  EXPECT_EQ(send(0x6009, 0, with_text.id()), KVPPOST_BAD_REQUEST);
}

TEST_F(KvppostTest, WithoutARunMessagesEvaluateForTheRoot) {
  // There is no start() here, and the message goes directly to the handler. Its return of 1 says
  // that the message was taken; the error code comes back apart, in answer, which starts at -1 so
  // that the 0 must have been written.
  play();
  int32_t fields[8] = {};
  PextcallLend call(fields, sizeof fields);
  KvppostText source("2 + 3");
  fields[0] = source.id();
  fields[5] = 3;
  int32_t answer = -1;
  ASSERT_EQ(kvppost_window_message(sim_get_window(), 0x6009, 0, static_cast<int32_t>(call.id()), &answer), 1);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(fields[5], 1);
  EXPECT_EQ(fields[6], 5);
}

// The 0x6000 request in the test's memory.
struct KvppostObjectRequest {
  int32_t fields[11] = {};
  PextcallLend lend{fields, sizeof fields};
};

class KvppostObjectTest : public KvppostTest {
 protected:
  void SetUp() override {
    KvppostTest::SetUp();
    // Taken before a test loads anything, so later counts are compared with this one and not with
    // a fixed number.
    live_ = pdll_live_modules();
  }
  void TearDown() override {
    // The test's own reference lasts to the end of the test, which is why tests that called
    // code_count expect live_ + 1 modules and not live_.
    if (probe_) pdll_free(probe_);
    KvppostTest::TearDown();
  }
  std::string library() {
    stdfs::copy_file(KORVANA_TEST_EXTOBJ, path("kvpext.u32"), stdfs::copy_options::overwrite_existing);
    return ppath_from_host(path("kvpext.u32").string());
  }
  // What the library saw, read through a reference of the test's own.
  int32_t code_count(int32_t code) {
    // Loaded on first use, so library_path_ must be set before the first call. The reference is
    // then kept, and the counts can still be read after the objects have freed theirs.
    if (!probe_) {
      EXPECT_EQ(pdll_load(library_path_.c_str(), &probe_), 0);
    }
    auto count = reinterpret_cast<int32_t (*)(int32_t)>(pdll_symbol(probe_, "KvpTestCodeCount"));
    // A missing symbol gives -1, which no real count can be mistaken for.
    return count ? count(code) : -1;
  }
  // Gives the object's id, above 0, or 0, -1 or -3 for a refused request. Every block is lent only
  // until this returns, yet the object draws and answers later, so nothing it needs may depend on
  // the lent memory.
  int32_t create(const std::string& lib, const char* entry, int32_t data_length, const void* data) {
    KvppostText path_text(lib);
    KvppostText entry_text(entry ? entry : "");
    KvppostText name("Gauge");
    // A negative length gives an empty buffer; cast directly to size_t it would become a huge
    // size.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(data_length, 0)));
    // Callers pass the address of a 4-byte colour, so no more than 4 bytes are copied whatever the
    // length; with 1024 the other 1020 stay zero.
    if (data) std::memcpy(bytes.data(), data, std::min<size_t>(bytes.size(), 4));
    PextcallLend data_lend(bytes.data(), static_cast<uint32_t>(bytes.size()));
    KvppostObjectRequest request;
    request.fields[0] = KVPPOST_NAMED_KIND;
    // An empty path is sent as 0, no block at all, rather than as the id of an empty text. A null
    // entry is treated the same way on the next line.
    request.fields[1] = lib.empty() ? 0 : path_text.id();
    request.fields[2] = entry ? entry_text.id() : 0;
    // The rectangle is given as left, top, right and bottom: 20, 30, 60, 50. The point (30, 40) is
    // therefore inside, and (70, 40) is beside it.
    request.fields[3] = 20;
    request.fields[4] = 30;
    request.fields[5] = 60;
    request.fields[6] = 50;
    request.fields[8] = static_cast<int32_t>(data_lend.id());
    request.fields[9] = data_length;
    request.fields[10] = name.id();
    return send(0x6000, 0, request.lend.id());
  }
  size_t live_ = 0;
  PdllModule probe_ = 0;
  std::string library_path_;
};

TEST_F(KvppostObjectTest, RefusedRequestsLoadNothing) {
  run();
  library_path_ = library();
  const uint32_t green = 0x0000FF00;
  EXPECT_EQ(create(library_path_, "ExtEntry", 2000, &green), -3) << "data over 1024 bytes";
  // The first length over the limit; 1024 is accepted in a later test.
  EXPECT_EQ(create(library_path_, "ExtEntry", 1025, &green), -3);
  EXPECT_EQ(create("", "ExtEntry", 4, &green), 0) << "no library path";
  EXPECT_EQ(create(library_path_, nullptr, 4, &green), -1) << "no entry name";
  EXPECT_EQ(create(library_path_, "NoSuchEntry", 4, &green), -1);
  // Besides a number the library has no entry for, these are zero, no digits, a trailing letter, a
  // sign, one more than 16 bits hold, and a number too large for 32 bits.
  for (const char* ordinal : {"@9", "@0", "@", "@3x", "@-3", "@65536", "@99999999999"}) {
    EXPECT_EQ(create(library_path_, ordinal, 4, &green), -1) << ordinal << " names no entry";
  }
  // A library that can't be found answers 0, like a missing path, while a library without the
  // entry answers -1.
  EXPECT_EQ(create(ppath_from_host(path("missing.u32").string()), "ExtEntry", 4, &green), 0);
  EXPECT_EQ(pdll_live_modules(), live_) << "a refused request frees its library";
}

TEST_F(KvppostTest, OnlyCompiledBlocksTheCallerHoldsAreEvaluated) {
  run();
  // A compiled block of the program's own, never given to external code.
  MemHandle own = 0;
  int32_t size = 0, position = 0, length = 0;
  // Compiled by a direct call and not through 0x6007, so the block is real and valid but was never
  // handed to external code.
  ASSERT_EQ(ev_scan_compile(root_, "6 * 7", &own, &size, 0, 0, 0, &position, &length), 0);
  KvppostCall call;
  call.fields[5] = 1;
  // The guesses include the block's true handle: knowing the number must not be enough, since only
  // a block handed out to the caller may be evaluated.
  for (uint32_t guess : {own, own + 1, 1u, 2u, 77u}) {
    call.fields[1] = static_cast<int32_t>(guess);
    call.fields[6] = 99;
    EXPECT_EQ(send(0x6008, 0, call.id()), KVPPOST_BAD_REQUEST) << "handle " << guess;
    EXPECT_EQ(call.fields[6], 0);
  }
  ASSERT_TRUE(pmem_is_valid(own)) << "the program's block is still there";
  call.fields[1] = static_cast<int32_t>(own);
  // The answer is 0 here, against 1 for a block that 0x6007 handed out.
  EXPECT_EQ(pextcall_table()->free_block(own), 0) << "nor can external code free it";
  EXPECT_TRUE(pmem_is_valid(own));
  pmem_free(own);
}

TEST_F(KvppostObjectTest, TheLibraryDrawsIsHitAndAnswersItsObject) {
  run();
  library_path_ = library();
  const uint32_t green = 0x0000FF00;  // 0x00BBGGRR
  const int32_t id = create(library_path_, "ExtEntry", 4, &green);
  ASSERT_GT(id, 0);
  EXPECT_EQ(code_count(KVPPOST_ENTRY_CREATED), 1);
  run_until_idle();
  EXPECT_GE(code_count(KVPPOST_ENTRY_DRAW), 1);
  // probe_ is already loaded here, by the code_count calls above.
  auto has_table = reinterpret_cast<int32_t (*)()>(pdll_symbol(probe_, "KvpTestHasTable"));
  ASSERT_TRUE(has_table);
  EXPECT_EQ(has_table(), 1) << "the library was given the call table";
  int32_t width = 0, height = 0;
  std::vector<uint32_t> shown = pixels(&width, &height);
  ASSERT_GT(width, 60);
  // The index is y * width + x, so this is the point (30, 40). Pixels read back as 0x00RRGGBB, the
  // reverse of the colour passed in; green is the same in both orders, and the mask drops the top
  // byte.
  EXPECT_EQ(shown[static_cast<size_t>(40 * width + 30)] & 0xFFFFFF, 0x00FF00u) << "inside the object";
  EXPECT_NE(shown[static_cast<size_t>(40 * width + 70)] & 0xFFFFFF, 0x00FF00u) << "beside it";

  // Hit in the left half only, as the library answers.
  DisplayMessageBlock hit{};
  // The object spans x from 20 to 60, so its left half ends at 40: 25 is a hit and 55 is not.
  hit.x = 25;
  hit.y = 40;
  EXPECT_NE(dispobj_hit_test_list(dispobj_presentation_list(), &hit), 0);
  EXPECT_EQ(hit.object_id, id);
  hit = DisplayMessageBlock{};
  hit.x = 55;
  hit.y = 40;
  EXPECT_EQ(dispobj_hit_test_list(dispobj_presentation_list(), &hit), 0);
  // The library was asked both times, also for the point it then declined.
  EXPECT_EQ(code_count(KVPPOST_ENTRY_HIT), 2);

  // An update rectangle asked by external code.
  int32_t area[6] = {id, 1, 20, 30, 40, 40};
  PextcallLend area_lend(area, sizeof area);
  // Cleared first, so that a pending update afterwards can only come from the 0x6003 message.
  dispobj_clear_update_pending();
  EXPECT_EQ(send(0x6003, 0, area_lend.id()), 0);
  EXPECT_TRUE(dispobj_update_pending());
  EXPECT_EQ(send(0x600A, 9, static_cast<uint32_t>(root_)), -1) << "the root has drawn no pictures";

  // The largest data are kept whole.
  const int32_t big = create(library_path_, "ExtEntry", 1024, &green);
  EXPECT_GT(big, 0);
  EXPECT_EQ(send(0x6001, 0, static_cast<uint32_t>(big)), 0);

  // A code of external code's own, with its two values.
  int32_t values[3] = {id, 3, 4};
  PextcallLend request(values, sizeof values);
  // The library's entry answers this code with the sum of the two values, 3 + 4.
  EXPECT_EQ(send(0x6002, 40, request.id()), 7);

  // Erasing it; the purge destroys it and frees the library.
  EXPECT_EQ(send(0x6001, 0, static_cast<uint32_t>(id)), 0);
  // The message alone doesn't destroy the object; that happens while the program runs until idle,
  // so the counts are read only after it.
  run_until_idle();
  // Two, because the object with 1024 bytes of data was erased above as well.
  EXPECT_EQ(code_count(KVPPOST_ENTRY_DESTROY), 2);
  EXPECT_EQ(pdll_live_modules(), live_ + 1) << "only the test's own reference is left";
}

TEST_F(KvppostObjectTest, EntriesAreNamedByOrdinal) {
  run();
  library_path_ = library();
  const uint32_t green = 0x0000FF00;
  struct Case {
    const char* entry;
    int32_t answer;  // of code 40 with the values 3 and 4
  };
  // The two entries answer differently, 3 + 4 = 7 and 3 * 4 = 12, so the answer shows which one an
  // ordinal was bound to. A leading zero, as in "@03", changes nothing.
  const Case cases[] = {{"@3", 7}, {"@03", 7}, {"ExtEntry", 7}, {"@7", 12}, {"ProductEntry", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const int32_t id = create(library_path_, c.entry, 4, &green);
    ASSERT_GT(id, 0);
    int32_t values[3] = {id, 3, 4};
    PextcallLend request(values, sizeof values);
    EXPECT_EQ(send(0x6002, 40, request.id()), c.answer);
    EXPECT_EQ(send(0x6001, 0, static_cast<uint32_t>(id)), 0);
    run_until_idle();
  }
  // This test never calls code_count, so it holds no reference of its own and the count must fall
  // back to live_ exactly.
  EXPECT_EQ(pdll_live_modules(), live_) << "every object's library was freed";
}

// External code may make an object at any time, also while its own entry
// draws or destroys an object: the list that holds the objects then moves.
TEST_F(KvppostObjectTest, AnEntryMakesAnObjectWhileItDrawsOrIsDestroyed) {
  run();
  library_path_ = library();
  code_count(KVPPOST_ENTRY_CREATED);  // loads the test's own reference
  auto make_during = reinterpret_cast<void (*)(int32_t, const char*)>(pdll_symbol(probe_, "KvpTestMakeDuring"));
  auto made_id = reinterpret_cast<int32_t (*)()>(pdll_symbol(probe_, "KvpTestMadeId"));
  ASSERT_TRUE(make_during && made_id);
  const uint32_t green = 0x0000FF00;
  for (int32_t code : {KVPPOST_ENTRY_DRAW, KVPPOST_ENTRY_DESTROY}) {
    SCOPED_TRACE(code == KVPPOST_ENTRY_DRAW ? "while drawing" : "while destroyed");
    const int32_t first = create(library_path_, "ExtEntry", 4, &green);
    ASSERT_GT(first, 0);
    // The library's counts run on through both rounds, so the destroy count is compared with its
    // value at this point.
    const int32_t destroyed = code_count(KVPPOST_ENTRY_DESTROY);
    // Only prepares the library: the second object is made later, when the entry gets this code
    // during run_until_idle.
    make_during(code, library_path_.c_str());
    if (code == KVPPOST_ENTRY_DRAW) {
      run_until_idle();
    } else {
      // Lets the first object be drawn before it is erased, so that in this round the new object
      // is made during the destroy call and not during a draw.
      run_until_idle();
      EXPECT_EQ(send(0x6001, 0, static_cast<uint32_t>(first)), 0);
      run_until_idle();
      EXPECT_EQ(code_count(KVPPOST_ENTRY_DESTROY), destroyed + 1) << "the first was destroyed";
    }
    const int32_t made = made_id();
    ASSERT_GT(made, 0) << "the object made meanwhile";
    // The made object came into being in the middle of a draw or a purge, so another run is needed
    // before its pixels are read.
    run_until_idle();

    // Both objects go on: they answer, and the made one is drawn in blue.
    int32_t values[3] = {made, 3, 4};
    PextcallLend request(values, sizeof values);
    EXPECT_EQ(send(0x6002, 40, request.id()), 7);
    if (code == KVPPOST_ENTRY_DRAW) {
      values[0] = first;
      EXPECT_EQ(send(0x6002, 40, request.id()), 7) << "the drawn object is still there";
    }
    int32_t width = 0, height = 0;
    std::vector<uint32_t> shown = pixels(&width, &height);
    ASSERT_GT(width, 120);
    EXPECT_EQ(shown[static_cast<size_t>(20 * width + 110)] & 0xFFFFFF, 0x0000FFu) << "the made object, in blue";
    // The point (30, 40) lies in the first object, which is still shown in the drawing round and
    // already gone in the destroying one.
    const bool green_shown = (shown[static_cast<size_t>(40 * width + 30)] & 0xFFFFFF) == 0x00FF00u;
    EXPECT_EQ(green_shown, code == KVPPOST_ENTRY_DRAW) << "the first object, drawn or erased";

    // Erased, both are destroyed and their libraries freed.
    for (int32_t id : {first, made}) EXPECT_EQ(send(0x6001, 0, static_cast<uint32_t>(id)), 0);
    // In the destroying round the first object no longer exists, yet a second 0x6001 with its id
    // is still expected to answer 0.
    run_until_idle();
    EXPECT_EQ(pdll_live_modules(), live_ + 1) << "only the test's own reference is left";
  }
}

}  // namespace
