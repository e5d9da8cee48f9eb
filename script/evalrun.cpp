// The evaluator: a stack machine over one shared 40-entry value stack that
// runs compiled blocks; and the id walks over stored blocks. See evalrun.h.
//
// Invariants kept here:
// - a block's code (header, instructions, operands) is checked before its
//   first instruction runs, so the loop trusts operand offsets (inside the operand area, literals
//   terminated there), jump targets (among the instructions), operators and
//   call counts (0 to 40), and the last instruction is the end;
// - the block stays locked while it runs, so kind-4 strings on the stack
//   (literals of the block) stay valid; after anything that may run other
//   code (a fetch or store through the variable service, a call) the
//   block's address and size are checked again, and a block that moved or
//   changed size stops the evaluation with -1 instead of being read
//   through a stale address. A user variable of a block bound to its slots
//   is read and written in the value store itself, which runs no other
//   code; the binding is checked at the start and after other code ran;
// - every run works above its floor (the stack top when it began): its
//   pops never reach below it, so a nested evaluation, a damaged block or a
//   handler that pops too much never touches the caller's entries;
// - when a run ends exactly one value of its own is above its floor (its
//   result), and on an error that value is the cleared value;
// - the scratch slot beyond the last entry takes pushes onto a full stack
//   and is emptied (its storage freed) after every instruction that erred.
#include "script/evalrun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "core/message.h"
#include "core/utils.h"
#include "model/title.h"
#include "resources/alertids.h"
#include "script/ev_extrn.h"
#include "script/ev_scana.h"
#include "script/ev_scan.h"
#include "script/ev_sfunc.h"
#include "script/hooks.h"
#include "script/runstate.h"
#include "script/varstore.h"
#include "script/ucode.h"

namespace {

// Opcodes of the instruction set.
constexpr uint16_t kOpEnd = 0;
constexpr uint16_t kEvalrunOpPushReal = 1;
constexpr uint16_t kOpPushString = 2;
constexpr uint16_t kOpPushTrue = 3;
constexpr uint16_t kOpPushOn = 4;
constexpr uint16_t kOpPushFalse = 5;
constexpr uint16_t kOpPushOff = 6;
constexpr uint16_t kOpPushInteger = 7;
constexpr uint16_t kOpPushVariable = 8;
constexpr uint16_t kOpPushReference = 9;
constexpr uint16_t kOpAssign = 10;
constexpr uint16_t kOpUnary = 11;
constexpr uint16_t kOpBinary = 12;
constexpr uint16_t kOpCompare = 13;
constexpr uint16_t kOpCall = 14;
constexpr uint16_t kOpDropBelow = 15;
constexpr uint16_t kOpAnd = 16;
constexpr uint16_t kOpOr = 17;
constexpr uint16_t kOpJumpIfFalse = 18;
constexpr uint16_t kOpJump = 19;
constexpr uint16_t kOpDrop = 20;

// Header words of a compiled block.
constexpr size_t kEvalrunHeaderSize = 6;
constexpr size_t kInstructionSize = 4;
// Operand offsets and jump targets are read as signed 16-bit values.
constexpr uint32_t kSignedLimit = 0x8000;

// The longest text a concatenation makes (30000 characters and the zero).
constexpr size_t kConcatLimit = 30000;

// Alert shown when Ctrl+Break stops a calculation.
constexpr int32_t kEvalrunTitleSize = 512;

uint16_t evalrun_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t evalrun_get_i16(const uint8_t* p) { return static_cast<int16_t>(evalrun_get_u16(p)); }
int32_t get_i32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Where the parts of a checked block lie.
struct BlockLayout {
  size_t operands_end;  // 4 x N: end of the operand area, start of the instructions
  size_t code_end;      // end of the instructions
  size_t tokens;        // offset of the token copy, 0 when cut off
  size_t total;         // total size word
};

// Reads the header words; false when they do not describe areas inside the
// size bytes.
bool read_layout(const uint8_t* data, size_t size, BlockLayout* out) {
  if (!data || size < kEvalrunHeaderSize) return false;
  size_t total = evalrun_get_u16(data);
  size_t n = evalrun_get_u16(data + 2);
  size_t tokens = evalrun_get_u16(data + 4);
  if (total > size) return false;
  size_t operands_end = 4 * n;
  if (operands_end < kEvalrunHeaderSize) return false;
  size_t code_end = tokens ? tokens : total;
  if (code_end > total || code_end < operands_end + kInstructionSize) return false;
  if ((code_end - operands_end) % kInstructionSize != 0) return false;
  // A token copy holds at least its final 0.
  if (tokens && tokens >= total) return false;
  *out = BlockLayout{operands_end, code_end, tokens, total};
  return true;
}

// An operand of the given size at the offset lies inside the operand area.
bool operand_fits(const BlockLayout& layout, uint32_t offset, size_t size) {
  return offset >= kEvalrunHeaderSize && offset < kSignedLimit && offset + size <= layout.operands_end;
}

bool valid_unary(uint16_t op) { return op == TOKEN_PLUS || op == TOKEN_MINUS || op == TOKEN_NOT; }
bool valid_binary(uint16_t op) {
  return op == TOKEN_MULTIPLY || op == TOKEN_DIVIDE || op == TOKEN_PLUS || op == TOKEN_MINUS ||
         op == TOKEN_CONCAT || op == TOKEN_POWER;
}
bool valid_comparison(uint16_t op) { return op >= TOKEN_EQUAL && op <= TOKEN_NOT_EQUAL; }

// Checks one instruction; 0 or the internal code of its damage.
int32_t check_instruction(const uint8_t* data, const BlockLayout& layout, uint16_t op, uint16_t operand,
                          size_t count) {
  switch (op) {
    case kOpEnd:
    case kOpPushTrue:
    case kOpPushOn:
    case kOpPushFalse:
    case kOpPushOff:
    case kOpDropBelow:
    case kOpDrop: return 0;
    case kEvalrunOpPushReal: return operand_fits(layout, operand, 8) ? 0 : EVAL_ERROR_BAD_PUSH;
    case kOpPushString:
      if (!operand_fits(layout, operand, 1)) return EVAL_ERROR_BAD_PUSH;
      return std::memchr(data + operand, 0, layout.operands_end - operand) ? 0 : EVAL_ERROR_BAD_PUSH;
    case kOpPushInteger:
    case kOpPushVariable:
    case kOpPushReference: return operand_fits(layout, operand, 4) ? 0 : EVAL_ERROR_BAD_PUSH;
    case kOpAssign: return operand_fits(layout, operand, 4) ? 0 : EVAL_ERROR_BAD_OPCODE;
    case kOpUnary: return valid_unary(operand) ? 0 : EVAL_ERROR_BAD_OPERATOR;
    case kOpBinary: return valid_binary(operand) ? 0 : EVAL_ERROR_BAD_OPERATOR;
    case kOpCompare: return valid_comparison(operand) ? 0 : EVAL_ERROR_BAD_OPERATOR;
    case kOpCall: {
      if (!operand_fits(layout, operand, 4)) return EVAL_ERROR_BAD_OPCODE;
      int16_t arguments = evalrun_get_i16(data + operand);
      if (arguments < 0 || arguments > EVAL_STACK_SIZE) return EVAL_ERROR_BAD_OPCODE;
      // A system function or a user function: no other id can be called.
      return ucode_get_function_class(evalrun_get_i16(data + operand + 2)) != 0 ? 0 : EVAL_ERROR_BAD_OPCODE;
    }
    case kOpAnd:
    case kOpOr:
    case kOpJumpIfFalse:
    case kOpJump: return operand < kSignedLimit && operand < count ? 0 : EVAL_ERROR_BAD_OPCODE;
    default: return EVAL_ERROR_BAD_OPCODE;
  }
}

// Walks the token copy; false when a token is malformed or the copy does
// not end with its 0 as the block's last byte. The callback, when given,
// sees each token; its false ends the walk early (still true).
template <typename F>
bool walk_tokens(const uint8_t* data, const BlockLayout& layout, F&& visit) {
  const uint8_t* stream = data + layout.tokens;
  int32_t length = static_cast<int32_t>(layout.total - layout.tokens);
  int32_t offset = 0;
  StreamToken token;
  while (true) {
    if (!ev_scana_read_token(stream, length, offset, &token)) return false;
    if (token.code == TOKEN_END) return offset + 1 == length;
    if (!visit(token)) return true;
    offset += token.size;
  }
}

// The instruction at index i.
uint16_t opcode_at(const uint8_t* data, const BlockLayout& layout, size_t i) {
  return evalrun_get_u16(data + layout.operands_end + kInstructionSize * i);
}
uint16_t operand_at(const uint8_t* data, const BlockLayout& layout, size_t i) {
  return evalrun_get_u16(data + layout.operands_end + kInstructionSize * i + 2);
}

// ---------------------------------------------------------------------------
// Evaluator state, shared by every evaluation on the one thread.

ScriptValue g_stack[EVAL_STACK_SIZE + 1];  // the last slot is the scratch slot
ScriptValue& g_scratch = g_stack[EVAL_STACK_SIZE];
int32_t g_top = 0;    // entries in use
int32_t g_floor = 0;  // the running evaluation's entries start here
NodeId g_icon = 0;
int32_t g_error = 0;
int32_t g_no_assignment = 0;

// One instruction of a decoded block, with its operand read once: the
// immediate number, the variable reference or the call's count and id.
// Jump targets are instruction indexes already; a text literal stays an
// offset into the (locked) block, with its length (the zero counted) kept
// as the immediate integer.
struct Instruction {
  uint16_t op;
  uint16_t operand;
  uint8_t handler;  // see Handler
  union {
    int32_t integer;
    double real;
    VariableRef ref;
    struct {
      int16_t count;
      FunctionId id;
    } call;
  } value;
};

// What runs an instruction of the decoded form. Two fused ones run an
// instruction and the one after it, whose own handler stays for the jumps
// that lead to it.
enum Handler : uint8_t {
  kHandlerEnd,
  kHandlerPush,  // the constants and the reference
  kHandlerPushInteger,
  kHandlerPushReal,
  kHandlerPushString,
  kHandlerPushVariable,
  kHandlerPushVariableForConcat,  // a variable that a constant is joined to next
  kHandlerArithmeticImmediate,      // an integer pushed for + - * / at once
  kHandlerCompareImmediate,         // an integer pushed for a comparison and a drop below
  kHandlerAssign,
  kHandlerAssignDrop,  // an assignment followed by a drop
  kHandlerUnary,
  kHandlerArithmetic,  // + - * /
  kHandlerBinary,      // ** ^
  kHandlerCompare,
  kHandlerCompareDropBelow,  // a comparison followed by a drop below
  kHandlerCall,
  kHandlerDropBelow,
  kHandlerAndOr,
  kHandlerJumpIfFalse,
  kHandlerJump,
  kHandlerDrop,
  kHandlerBad,
  kHandlerCount
};

// The handler of a checked instruction, given the opcode after it (kOpEnd
// after the last).
Handler handler_of(uint16_t op, uint16_t operand, uint16_t next_op) {
  switch (op) {
    case kOpEnd: return kHandlerEnd;
    case kEvalrunOpPushReal: return kHandlerPushReal;
    case kOpPushString: return kHandlerPushString;
    case kOpPushInteger: return kHandlerPushInteger;
    case kOpPushTrue:
    case kOpPushOn:
    case kOpPushFalse:
    case kOpPushOff:
    case kOpPushReference: return kHandlerPush;
    case kOpPushVariable: return kHandlerPushVariable;  // or fused by fuse_instructions
    case kOpAssign: return next_op == kOpDrop ? kHandlerAssignDrop : kHandlerAssign;
    case kOpUnary: return kHandlerUnary;
    case kOpBinary:
      return operand == TOKEN_PLUS || operand == TOKEN_MINUS || operand == TOKEN_MULTIPLY || operand == TOKEN_DIVIDE
                 ? kHandlerArithmetic
                 : kHandlerBinary;
    case kOpCompare: return next_op == kOpDropBelow ? kHandlerCompareDropBelow : kHandlerCompare;
    case kOpCall: return kHandlerCall;
    case kOpDropBelow: return kHandlerDropBelow;
    case kOpAnd:
    case kOpOr: return kHandlerAndOr;
    case kOpJumpIfFalse: return kHandlerJumpIfFalse;
    case kOpJump: return kHandlerJump;
    case kOpDrop: return kHandlerDrop;
    default: return kHandlerBad;
  }
}

bool is_constant_push(uint16_t op) {
  return op == kEvalrunOpPushReal || op == kOpPushString || op == kOpPushTrue || op == kOpPushOn ||
         op == kOpPushFalse || op == kOpPushOff || op == kOpPushInteger;
}

// Fuses instructions with the ones after them, each fused handler in the
// first one's place (the others keep theirs, for the jumps that lead there):
// - a variable read whose value a constant is joined to at once (v ^
//   "text"): nothing runs between the read and the concatenation, which
//   copies the text, so the read need not copy it first;
// - an integer pushed for + - * / (x + 1), or for a comparison whose left
//   operand is dropped below its result (x > 100): worked on the top value.
template <typename Code>
void fuse_instructions(Code* code) {
  for (size_t i = 0; i + 2 < code->size(); ++i) {
    auto& in = (*code)[i];
    const auto& second = (*code)[i + 1];
    const auto& third = (*code)[i + 2];
    if (in.op == kOpPushVariable && is_constant_push(second.op) && third.op == kOpBinary &&
        third.operand == TOKEN_CONCAT)
      in.handler = kHandlerPushVariableForConcat;
    else if (in.op == kOpPushInteger && second.handler == kHandlerArithmetic)
      in.handler = kHandlerArithmeticImmediate;
    else if (in.op == kOpPushInteger && second.handler == kHandlerCompareDropBelow)
      in.handler = kHandlerCompareImmediate;
  }
}

// The decoded form of a block's code, made once after the block's code was
// checked and kept while the block holds the same bytes: the code area
// (header, operands and instructions) it was made from is kept with it and
// compared before each run, so a block changed in any way is checked and
// decoded again, and a damaged one is refused then.
struct DecodedBlock {
  MemHandle handle;
  size_t size;
  std::vector<uint8_t> code;  // bytes 0 .. the end of the instructions
  std::vector<Instruction> instructions;
  // The run-time value slots of the user variables that opcodes 8 and 10
  // name, by instruction (null for other instructions and variables),
  // resolved for the binding kept beside them.
  mutable ExvarBinding bound{-1, 0};
  mutable std::vector<ExvarUserValue*> slots;
  mutable int32_t references = 0;  // see DecodedRef
};

// A counted reference to a decoded form: the cache holds one, and so does
// every run of the form, so that a nested run that replaces the cache entry
// never frees the form from under a run. Evaluations run on one thread: the
// count is a plain integer, which costs a run nothing to take.
class DecodedRef {
 public:
  DecodedRef() = default;
  explicit DecodedRef(const DecodedBlock* block) : block_(block) {
    if (block_) ++block_->references;
  }
  DecodedRef(const DecodedRef& other) : DecodedRef(other.block_) {}
  DecodedRef& operator=(DecodedRef other) {
    std::swap(block_, other.block_);
    return *this;
  }
  ~DecodedRef() {
    if (block_ && --block_->references == 0) delete block_;
  }
  const DecodedBlock* get() const { return block_; }
  const DecodedBlock* operator->() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  const DecodedBlock* block_ = nullptr;
};

// A few decoded blocks by handle.
constexpr size_t kDecodedCacheSize = 64;
DecodedRef g_decoded[kDecodedCacheSize];

// The block being run: its handle, its locked address and size, its
// decoded instructions.
struct RunningBlock {
  MemHandle handle;
  const uint8_t* data;
  size_t size;
  const DecodedBlock* decoded;
};
RunningBlock g_block{};

void set_error(int32_t error) { g_error = error; }

int32_t depth() { return g_top - g_floor; }

ScriptValue* top_slot() { return &g_stack[g_top - 1]; }

bool is_number(const ScriptValue* value) { return value->type == EVAL_TYPE_INTEGER || value->type == EVAL_TYPE_REAL; }

// Takes the top value (the caller owns it); the evaluation must hold one.
// A slot above the top keeps stale bytes that nothing reads or frees: a
// push clears or writes the whole slot.
ScriptValue take_top() { return g_stack[--g_top]; }

// Only a kind-1 string holds storage: anything else is dropped by the
// count alone.
[[gnu::always_inline]] inline void drop_top() {
  ScriptValue* value = &g_stack[--g_top];
  if (value->type == EVAL_TYPE_STRING && value->u.string.kind == EVAL_KIND_BLOCK) eval_free_value(value);
}

// A slot for a value that is then written whole; on a full stack the
// scratch slot, as eval_push gives.
[[gnu::always_inline]] inline ScriptValue* push_written() {
  if (g_top >= EVAL_STACK_SIZE) [[unlikely]]
    return eval_push();
  return &g_stack[g_top++];
}

// eval_truth of the top value; an integer (the usual operand of & | and
// of a condition) is read here.
[[gnu::always_inline]] inline bool truth_of_top() {
  ScriptValue* value = top_slot();
  if (value->type != EVAL_TYPE_INTEGER) return eval_truth(value) != 0;
  const bool truth = value->u.integer != 0;
  eval_make_integer(truth ? 1 : 0, value);
  return truth;
}

// Frees every value of the running evaluation above the given index.
void drop_down_to(int32_t index) {
  while (g_top > index) drop_top();
}

void empty_scratch() {
  eval_free_value(&g_scratch);
  eval_clear_value(&g_scratch);
}

// The evaluation must hold n values; else -4.
bool need(int32_t n) {
  if (depth() >= n) return true;
  set_error(EVAL_ERROR_UNDERFLOW);
  return false;
}

// A string of the run-time records store on the stack is replaced by a copy
// of its own (the record may change under it).
inline void own_runtime_string(ScriptValue* value) {
  if (value->type != EVAL_TYPE_STRING || value->u.string.kind != EVAL_KIND_RUNTIME) return;
  ScriptValue copy;
  if (eval_copy_value(&copy, value) != 0) {
    eval_free_value(&copy);
    set_error(EVAL_ERROR_MEMORY);
    return;
  }
  *value = copy;
}

// The "@" icon of a reference: the evaluation's world with the reference's
// icon index (0 when it names none).
NodeId at_icon_of(const VariableRef& ref) {
  return (g_icon & 0xFFFF0000u) | static_cast<uint16_t>(ref.icon);
}


// The user-variable slots of the running block for the evaluation's icon:
// those kept while the binding holds, else resolved anew. Null when the
// icon's variables map by name to another file's.
ExvarUserValue* const* bind_user_variables() {
  const DecodedBlock& block = *g_block.decoded;
  ExvarBinding binding = varstore().user_binding(g_icon);
  if (binding.world < 0) return nullptr;
  if (binding.world != block.bound.world || binding.generation != block.bound.generation ||
      binding.numbers_in_place != block.bound.numbers_in_place) {
    const std::vector<Instruction>& code = block.instructions;
    // Every slot is made first: making one may move those made before.
    for (const Instruction& in : code)
      if (in.op == kOpPushVariable || in.op == kOpAssign) varstore().user_slot(binding.world, in.value.ref.id);
    binding = varstore().user_binding(g_icon);
    block.slots.assign(code.size(), nullptr);
    for (size_t i = 0; i < code.size(); ++i)
      if (code[i].op == kOpPushVariable || code[i].op == kOpAssign)
        block.slots[i] = varstore().user_slot(binding.world, code[i].value.ref.id);
    block.bound = binding;
  }
  return block.slots.data();
}

// After other code ran: the block must still be where it was, whole.
void check_block_unmoved() {
  if (g_error) return;
  if (pmem_address(g_block.handle) != g_block.data || pmem_size(g_block.handle) != g_block.size)
    set_error(EVAL_ERROR_BAD_OPCODE);
}

// Opcodes 1 to 9.
void eval_push_operand(const Instruction& in) {
  // Every case but the reference writes the whole slot.
  ScriptValue* slot = in.op == kOpPushReference ? eval_push() : push_written();
  if (g_error) return;
  switch (in.op) {
    case kEvalrunOpPushReal: eval_make_real(in.value.real, slot); break;
    case kOpPushString:
      eval_make_pointer_string_sized(slot, reinterpret_cast<const char*>(g_block.data + in.operand),
                                     in.value.integer);
      break;
    case kOpPushTrue:
    case kOpPushOn:
    case kOpPushFalse:
    case kOpPushOff: eval_make_integer(static_cast<int16_t>(in.operand), slot); break;
    case kOpPushInteger: eval_make_integer(in.value.integer, slot); break;
    case kOpPushVariable: {
      const VariableRef& ref = in.value.ref;
      ScriptValue value;
      eval_clear_value(&value);
      varstore().get_variable_value(g_icon, ref.id, at_icon_of(ref), &value);
      // The fetch may have run other code: the slot is still ours (values
      // pushed meanwhile were popped again), the block is checked below.
      *slot = value;
      own_runtime_string(slot);
      check_block_unmoved();
      break;
    }
    case kOpPushReference: {
      slot->type = EVAL_TYPE_VARREF;
      std::memcpy(&slot->u.integer, &in.value.ref, sizeof in.value.ref);
      break;
    }
    default: set_error(EVAL_ERROR_BAD_PUSH); break;
  }
}

// Opcode 8 for a user variable of a bound block: nothing but the value
// store is involved, so no other code runs.
void eval_push_user_variable(const ExvarUserValue* variable, VarId id) {
  ScriptValue* slot = eval_push();
  if (g_error) return;
  varstore().read_user_slot(variable, g_block.decoded->bound.world, id, slot);
  own_runtime_string(slot);
}

// Opcode 10 for a number written over a number in a bound slot, where the
// binding lets the value be stored in place; false (nothing done) for
// anything else.
[[gnu::always_inline]] inline bool number_written_in_place(ExvarUserValue* variable, bool in_place) {
  if (!in_place || g_no_assignment > 0 || depth() < 1) return false;
  auto* stored = reinterpret_cast<ScriptValue*>(variable);
  const ScriptValue* value = top_slot();
  if (!is_number(value) || !is_number(stored)) return false;
  *stored = *value;
  return true;
}

// Opcode 10; variable is the user variable's slot when the block is bound
// (the value store then runs no other code). With dropped, the value is
// dropped next: the store may take its storage, leaving it cleared.
void eval_assign(const VariableRef& ref, ExvarUserValue* variable, bool dropped = false) {
  if (g_no_assignment > 0) {
    set_error(EVAL_ERROR_ASSIGNMENT);
    return;
  }
  if (!need(1)) return;
  int32_t slot = g_top - 1;
  if (variable) {
    // Only a long text in a block of its own can be given.
    ScriptValue* value = &g_stack[slot];
    const bool give = dropped && value->type == EVAL_TYPE_STRING && value->u.string.kind == EVAL_KIND_BLOCK;
    const int32_t error = give ? varstore().give_user_slot(variable, value)
                               : varstore().assign_user_slot(variable, value);
    if (error == ERR_OUT_OF_MEMORY) set_error(EVAL_ERROR_MEMORY);
    own_runtime_string(&g_stack[slot]);
    return;
  }
  int32_t error = varstore().set_variable_value(g_icon, ref.id, at_icon_of(ref), &g_stack[slot]);
  if (error == ERR_OUT_OF_MEMORY) set_error(EVAL_ERROR_MEMORY);
  if (g_top - 1 != slot) {
    // The setter's code left the stack changed under the value.
    set_error(EVAL_ERROR_UNDERFLOW);
    return;
  }
  own_runtime_string(&g_stack[slot]);
  check_block_unmoved();
}

// Opcode 11.
void eval_unary(uint16_t op) {
  if (!need(1)) return;
  ScriptValue* v = top_slot();
  switch (op) {
    case TOKEN_MINUS:
      if (v->type != EVAL_TYPE_INTEGER && v->type != EVAL_TYPE_REAL) eval_coerce(v, EVAL_TARGET_NUMBER);
      if (v->type == EVAL_TYPE_REAL)
        v->u.real = -v->u.real;
      else
        v->u.integer = static_cast<int32_t>(0u - static_cast<uint32_t>(v->u.integer));
      break;
    case TOKEN_NOT: eval_make_integer(eval_truth(v) ? 0 : 1, v); break;
    case TOKEN_PLUS: break;
    default: set_error(EVAL_ERROR_BAD_OPERATOR); break;
  }
}

// The text of a concatenation's operand, read in place: a string through
// EvalText, a number in its default format (as eval_coerce would make it),
// anything else the empty text.
struct ConcatOperand {
  std::optional<EvalText> held;
  char number[FMTNUM_TEXT_SIZE];
  const char* text;
  size_t length;

  explicit ConcatOperand(const ScriptValue* value) {
    switch (value->type) {
      case EVAL_TYPE_STRING:
        held.emplace(value);
        text = held->text();
        length = held->length();
        return;
      case EVAL_TYPE_INTEGER: text = fmtnum_default_integer_text(value->u.integer, number, &length); return;
      case EVAL_TYPE_REAL: text = fmtnum_default_real_text(value->u.real, number, &length); return;
      default:
        text = "";
        length = 0;
        return;
    }
  }
  ConcatOperand(const ConcatOperand&) = delete;
  ConcatOperand& operator=(const ConcatOperand&) = delete;
};

// The size of a new block for a concatenation's text of that size: twice
// as much, so that the next concatenations onto it (a chain "a" ^ b ^ "c")
// write in place. The text ends at its zero; the bytes after it are room.
size_t concat_block_size(size_t size) { return size < kConcatLimit + 1 ? 2 * size : size; }

// Concatenation: L ^ R into L, at most kConcatLimit characters. A number
// is formatted straight into the result, with the default format.
void eval_concat() {
  ScriptValue right = take_top();
  ScriptValue* left = top_slot();
  {
    // The texts are read in place: making or resizing the result's block
    // moves neither (right owns its storage, left's block is the one
    // resized, after its length was taken), but for a record's text, which
    // is read again where the result is made.
    const ConcatOperand right_text(&right);
    ConcatOperand left_text(left);
    size_t left_length = left_text.length;
    const bool left_record = left->type == EVAL_TYPE_STRING &&
                             (left->u.string.kind == EVAL_KIND_RECORD || left->u.string.kind == EVAL_KIND_RUNTIME);
    if (left_record) left_text.held.reset();
    size_t length = left_length + right_text.length;
    if (length > kConcatLimit) length = kConcatLimit;
    if (left_length > length) left_length = length;
    auto copy_left = [&](char* to) {
      if (!left_record) {
        std::memcpy(to, left_text.text, left_length);
        return;
      }
      EvalText again(left);
      std::memcpy(to, again.text(), left_length);
    };
    MemHandle left_block =
        left->type == EVAL_TYPE_STRING && left->u.string.kind == EVAL_KIND_BLOCK ? eval_string_block(left) : 0;
    if (length + 1 <= static_cast<size_t>(EVAL_INLINE_SIZE)) {
      // A result that fits stays inline, whatever storage the left text had.
      char text[EVAL_INLINE_SIZE] = {};
      copy_left(text);
      std::memcpy(text + left_length, right_text.text, length - left_length);
      eval_free_value(left);
      eval_clear_value(left);
      std::memcpy(left->u.string.storage, text, sizeof text);
      left->u.string.length = static_cast<int32_t>(length + 1);
    } else if (left_block) {
      // The text grows in its own block, which doubles when it is full.
      size_t size = pmem_size(left_block);
      if (length + 1 > size && !pmem_resize(left_block, std::max(length + 1, concat_block_size(size)), 0)) {
        set_error(EVAL_ERROR_MEMORY);
      } else {
        char* text = static_cast<char*>(pmem_address(left_block));
        std::memcpy(text + left_length, right_text.text, length - left_length);
        text[length] = 0;
        left->u.string.length = static_cast<int32_t>(length + 1);
      }
    } else {
      // A number, inline, a literal, a record: the text moves to a block of
      // its own.
      MemHandle block = pmem_alloc(concat_block_size(length + 1), PMEM_MOVABLE);
      if (!block) {
        set_error(EVAL_ERROR_MEMORY);
      } else {
        char* text = static_cast<char*>(pmem_address(block));
        copy_left(text);
        std::memcpy(text + left_length, right_text.text, length - left_length);
        text[length] = 0;
        eval_clear_value(left);
        left->u.string.kind = EVAL_KIND_BLOCK;
        left->u.string.length = static_cast<int32_t>(length + 1);
        eval_set_string_block(left, block);
      }
    }
  }
  eval_free_value(&right);
}

// A number as a real; an integer converts exactly.
double real_of_number(const ScriptValue* value) {
  return value->type == EVAL_TYPE_REAL ? value->u.real : static_cast<double>(value->u.integer);
}

// + - * of integers: 32-bit two's-complement arithmetic, overflow wraps.
int32_t integer_arithmetic(uint16_t op, int32_t left, int32_t right) {
  uint32_t l = static_cast<uint32_t>(left);
  uint32_t r = static_cast<uint32_t>(right);
  return static_cast<int32_t>(op == TOKEN_MULTIPLY ? l * r : op == TOKEN_PLUS ? l + r : l - r);
}

// The sign of a comparison made in reals (0 for a NaN difference).
int32_t sign_of_difference(double difference) { return difference > 0 ? 1 : difference < 0 ? -1 : 0; }

// + - * / in reals. A zero divisor of either sign gives +infinity, whatever
// the dividend.
double real_arithmetic(uint16_t op, double l, double r) {
  switch (op) {
    case TOKEN_MULTIPLY: return l * r;
    case TOKEN_DIVIDE: return r == 0.0 ? std::numeric_limits<double>::infinity() : l / r;
    case TOKEN_PLUS: return l + r;
    default: return l - r;
  }
}

// An integer to a whole power from 0 to 64 whose value a double holds
// exactly (at most 2^53 in magnitude): that value, multiplied out in
// integers. std::pow gives the same double there, as its result is the
// exact power rounded once and the exact power needs no rounding. False
// for any other operands, which go to std::pow.
bool exact_integer_power(int32_t base, int32_t exponent, double* out) {
  constexpr int64_t kExact = int64_t{1} << 53;
  constexpr int32_t kLargestExponent = 64;
  if (exponent < 0 || exponent > kLargestExponent) return false;
  int64_t power = 1;
  for (int32_t i = 0; i < exponent; ++i) {
    if (__builtin_mul_overflow(power, static_cast<int64_t>(base), &power) || power > kExact || power < -kExact)
      return false;
  }
  *out = static_cast<double>(power);
  return true;
}

// Opcode 12.
void eval_binary(uint16_t op) {
  if (!need(2)) return;
  if (op == TOKEN_CONCAT) {
    eval_concat();
    return;
  }
  if (!valid_binary(op)) {
    set_error(EVAL_ERROR_BAD_OPERATOR);
    return;
  }
  // Both operands are worked on where they lie; R's slot is emptied last.
  ScriptValue* right = top_slot();
  ScriptValue* left = right - 1;
  if (left->type != EVAL_TYPE_INTEGER && left->type != EVAL_TYPE_REAL) eval_coerce(left, EVAL_TARGET_NUMBER);
  if (right->type != EVAL_TYPE_INTEGER && right->type != EVAL_TYPE_REAL) eval_coerce(right, EVAL_TARGET_NUMBER);
  bool real = left->type == EVAL_TYPE_REAL || right->type == EVAL_TYPE_REAL || op == TOKEN_DIVIDE ||
              op == TOKEN_POWER;
  double power;
  if (!real) {
    eval_make_integer(integer_arithmetic(op, left->u.integer, right->u.integer), left);
  } else if (op == TOKEN_POWER && left->type == EVAL_TYPE_INTEGER && right->type == EVAL_TYPE_INTEGER &&
             exact_integer_power(left->u.integer, right->u.integer, &power)) {
    eval_make_real(power, left);
  } else {
    double l = real_of_number(left);
    double r = real_of_number(right);
    eval_make_real(op == TOKEN_POWER ? std::pow(l, r) : real_arithmetic(op, l, r), left);
  }
  --g_top;  // R was a number: nothing to free
}

bool comparison_holds(uint16_t op, int32_t sign) {
  switch (op) {
    case TOKEN_EQUAL: return sign == 0;
    case TOKEN_GREATER: return sign > 0;
    case TOKEN_LESS: return sign < 0;
    case TOKEN_LESS_EQUAL: return sign <= 0;
    case TOKEN_GREATER_EQUAL: return sign >= 0;
    default: return sign != 0;  // TOKEN_NOT_EQUAL
  }
}

// Compares the two top values: true with *holds 1 or 0, or false with the
// error set. L stays as it is; R may be converted where it lies (a text
// to a number), or dropped on the error.
bool compare_top(uint16_t op, int32_t* holds) {
  if (!need(2)) return false;
  if (!valid_comparison(op)) {
    set_error(EVAL_ERROR_BAD_OPERATOR);
    return false;
  }
  // R is worked on where it lies, and its slot takes the result.
  ScriptValue* right = top_slot();
  const ScriptValue* left = right - 1;
  int32_t sign;
  if (left->type == EVAL_TYPE_STRING && right->type == EVAL_TYPE_STRING) {
    sign = eval_compare_strings(left, right);
  } else if (left->type == EVAL_TYPE_INTEGER && right->type == EVAL_TYPE_INTEGER) {
    sign = (left->u.integer > right->u.integer) - (left->u.integer < right->u.integer);
  } else if (is_number(left) && is_number(right)) {
    // An integer and a real, or two reals: compared as reals.
    sign = sign_of_difference(real_of_number(left) - real_of_number(right));
  } else {
    // L stays as it is: a text is converted in a copy.
    ScriptValue copy;
    if (eval_copy_value(&copy, left) != 0) {
      eval_free_value(&copy);
      drop_top();
      set_error(EVAL_ERROR_MEMORY);
      return false;
    }
    if (copy.type != EVAL_TYPE_INTEGER && copy.type != EVAL_TYPE_REAL) eval_coerce(&copy, EVAL_TARGET_NUMBER);
    if (right->type != EVAL_TYPE_INTEGER && right->type != EVAL_TYPE_REAL) eval_coerce(right, EVAL_TARGET_NUMBER);
    if (copy.type == EVAL_TYPE_REAL || right->type == EVAL_TYPE_REAL) {
      eval_coerce(&copy, EVAL_TYPE_REAL);
      eval_coerce(right, EVAL_TYPE_REAL);
      sign = sign_of_difference(copy.u.real - right->u.real);
    } else {
      sign = (copy.u.integer > right->u.integer) - (copy.u.integer < right->u.integer);
    }
    eval_free_value(&copy);
  }
  *holds = comparison_holds(op, sign) ? 1 : 0;
  return true;
}

// Opcode 13: L stays, the result is pushed above it.
void eval_compare(uint16_t op) {
  int32_t holds;
  if (!compare_top(op, &holds)) return;
  ScriptValue* right = top_slot();
  eval_free_value(right);
  eval_make_integer(holds, right);
}

// Opcode 14: the arguments are the top values, the first one deepest.
void eval_call(int32_t count, FunctionId id) {
  // The id was checked when the block was decoded; a user function deleted
  // since then is called no more.
  if (ucode_get_function_class(id) == 0) {
    set_error(EVAL_ERROR_BAD_OPCODE);
    return;
  }
  if (!need(count)) return;
  int32_t first = g_top - count;
  ScriptValue result;
  eval_clear_value(&result);
  if (id >= SFUNC_FIRST && id <= SFUNC_LAST)
    ev_sfunc_call(g_icon, id, count, &g_stack[first], &result);
  else
    ucode_call_function(g_icon, id, count, &g_stack[first], &result);
  if (g_top < first) {
    // The handler took values of the evaluation that were not its own.
    eval_free_value(&result);
    set_error(EVAL_ERROR_UNDERFLOW);
    return;
  }
  drop_down_to(first);
  *eval_push() = result;
  check_block_unmoved();
}

// Ctrl+Break in a loop: pause the presentation, tell the author, stop.
bool user_broke_in() {
  if (!utils_user_break()) return false;
  script_hooks.cmd_pause_presentation();
  char title[kEvalrunTitleSize] = "";
  if (g_icon) title_get_title(g_icon, title, kEvalrunTitleSize);
  message_alert(ALERT_CALCULATION_INTERRUPTED, static_cast<const char*>(title));
  set_error(EVAL_STOP);
  return true;
}

// Runs the checked block from its first instruction; returns when an end
// instruction is reached or the error word is set. The loop is threaded:
// each decoded instruction names its handler, and every handler ends by
// jumping to the next one's. A handler that can run other code (a variable
// fetch or store through the variable service, a call, the loop
// instruction's break check) continues through the after-other-code check.
void run_instructions() {
  const Instruction* const code = g_block.decoded->instructions.data();
  int32_t frozen = runstate().is_frozen();
  WindowId window = runstate().presentation_window();
  ExvarUserValue* const* slots = bind_user_variables();
  bool in_place = g_block.decoded->bound.numbers_in_place != 0;
  if (g_error) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
  // In the order of the Handler enumeration.
  static const void* const kLabels[kHandlerCount] = {
      &&h_end,        &&h_push,         &&h_push_integer, &&h_push_real,   &&h_push_string, &&h_push_variable,
      &&h_push_variable_for_concat, &&h_arithmetic_immediate, &&h_compare_immediate,
      &&h_assign,     &&h_assign_drop,  &&h_unary,        &&h_arithmetic,  &&h_binary,      &&h_compare,
      &&h_compare_drop_below, &&h_call, &&h_drop_below,   &&h_and_or,      &&h_jump_if_false, &&h_jump,
      &&h_drop,       &&h_bad};
  const Instruction* in = code;
  const Instruction* next = nullptr;
  // Goes on at next when the instruction left no error.
#define EVALRUN_NEXT()         \
  do {                         \
    if (g_error) goto failed;  \
    in = next;                 \
    goto* kLabels[in->handler]; \
  } while (0)
  // The same after an instruction that may have run other code.
#define EVALRUN_NEXT_AFTER_OTHER_CODE() \
  do {                                  \
    if (g_error) goto failed;           \
    goto other_code_ran;                \
  } while (0)
  goto* kLabels[in->handler];

h_end:
  return;

h_push:
  next = in + 1;
  eval_push_operand(*in);
  EVALRUN_NEXT();

h_push_integer: {
  next = in + 1;
  ScriptValue* slot = push_written();
  eval_make_integer(in->value.integer, slot);
  EVALRUN_NEXT();
}

h_push_real: {
  next = in + 1;
  ScriptValue* slot = push_written();
  eval_make_real(in->value.real, slot);
  EVALRUN_NEXT();
}

h_push_string: {
  next = in + 1;
  ScriptValue* slot = push_written();
  eval_make_pointer_string_sized(slot, reinterpret_cast<const char*>(g_block.data + in->operand),
                                 in->value.integer);
  EVALRUN_NEXT();
}

h_push_variable:
  next = in + 1;
  if (slots && slots[in - code]) {
    // A slot begins with its value; a number in it is the variable's value.
    const auto* stored = reinterpret_cast<const ScriptValue*>(slots[in - code]);
    if (is_number(stored)) {
      *push_written() = *stored;
      EVALRUN_NEXT();
    }
    eval_push_user_variable(slots[in - code], in->value.ref.id);
    EVALRUN_NEXT();
  }
  eval_push_operand(*in);
  EVALRUN_NEXT_AFTER_OTHER_CODE();

h_push_variable_for_concat:
  next = in + 1;
  if (slots && slots[in - code]) {
    ScriptValue* slot = eval_push();
    // A run-time record is left as it is: the concatenation reads it.
    if (!g_error)
      varstore().peek_user_slot(slots[in - code], g_block.decoded->bound.world, in->value.ref.id, slot);
    EVALRUN_NEXT();
  }
  eval_push_operand(*in);
  EVALRUN_NEXT_AFTER_OTHER_CODE();

h_assign:
  next = in + 1;
  if (slots && slots[in - code]) {
    if (number_written_in_place(slots[in - code], in_place)) EVALRUN_NEXT();
    eval_assign(in->value.ref, slots[in - code]);
    EVALRUN_NEXT();
  }
  eval_assign(in->value.ref, nullptr);
  EVALRUN_NEXT_AFTER_OTHER_CODE();

h_assign_drop:
  // An assignment whose value is dropped by the next instruction: both at
  // once, when the store runs no other code.
  if (slots && slots[in - code]) {
    next = in + 2;
    if (number_written_in_place(slots[in - code], in_place)) {
      --g_top;  // a number: nothing to free
      EVALRUN_NEXT();
    }
    eval_assign(in->value.ref, slots[in - code], true);
    if (g_error) goto failed;
    drop_top();
    EVALRUN_NEXT();
  }
  next = in + 1;
  eval_assign(in->value.ref, nullptr);
  EVALRUN_NEXT_AFTER_OTHER_CODE();

h_arithmetic_immediate:
  // The integer's push and the operator at once, when the top value is a
  // number and the push would have had room; else the push alone.
  if (g_top < EVAL_STACK_SIZE && depth() >= 1 && is_number(top_slot())) {
    next = in + 2;
    ScriptValue* left = top_slot();
    const uint16_t op = in[1].operand;
    const int32_t k = in->value.integer;
    if (left->type == EVAL_TYPE_INTEGER && op != TOKEN_DIVIDE) {
      eval_make_integer(integer_arithmetic(op, left->u.integer, k), left);
    } else {
      eval_make_real(real_arithmetic(op, real_of_number(left), static_cast<double>(k)), left);
    }
    EVALRUN_NEXT();
  }
  goto h_push_integer;

h_compare_immediate:
  // The integer's push, the comparison and the drop below at once, when the
  // top value is a number and the push would have had room.
  if (g_top < EVAL_STACK_SIZE && depth() >= 1 && is_number(top_slot())) {
    next = in + 3;
    ScriptValue* left = top_slot();
    const int32_t k = in->value.integer;
    int32_t sign;
    if (left->type == EVAL_TYPE_INTEGER) {
      sign = (left->u.integer > k) - (left->u.integer < k);
    } else {
      sign = sign_of_difference(left->u.real - static_cast<double>(k));
    }
    eval_make_integer(comparison_holds(in[1].operand, sign) ? 1 : 0, left);
    EVALRUN_NEXT();
  }
  goto h_push_integer;

h_unary:
  next = in + 1;
  eval_unary(in->operand);
  EVALRUN_NEXT();

h_arithmetic: {
  // + - * / of two numbers, as eval_binary does them: two integers with
  // 32-bit two's-complement arithmetic (overflow wraps) but for /, else in
  // reals; anything else through eval_binary.
  next = in + 1;
  if (depth() >= 2) {
    ScriptValue* right = top_slot();
    ScriptValue* left = right - 1;
    const uint16_t op = in->operand;
    if (left->type == EVAL_TYPE_INTEGER && right->type == EVAL_TYPE_INTEGER && op != TOKEN_DIVIDE) {
      eval_make_integer(integer_arithmetic(op, left->u.integer, right->u.integer), left);
      --g_top;
      EVALRUN_NEXT();
    }
    if (is_number(left) && is_number(right)) {
      eval_make_real(real_arithmetic(op, real_of_number(left), real_of_number(right)), left);
      --g_top;
      EVALRUN_NEXT();
    }
  }
  eval_binary(in->operand);
  EVALRUN_NEXT();
}

h_binary:
  next = in + 1;
  eval_binary(in->operand);
  EVALRUN_NEXT();

h_compare:
  next = in + 1;
  eval_compare(in->operand);
  EVALRUN_NEXT();

h_compare_drop_below: {
  // A comparison whose left operand the next instruction drops: the
  // result takes the left operand's place.
  next = in + 2;
  int32_t holds;
  if (!compare_top(in->operand, &holds)) goto failed;
  drop_top();
  ScriptValue* left = top_slot();
  eval_free_value(left);
  eval_make_integer(holds, left);
  EVALRUN_NEXT();
}

h_call:
  next = in + 1;
  eval_call(in->value.call.count, in->value.call.id);
  EVALRUN_NEXT_AFTER_OTHER_CODE();

h_drop_below:
  next = in + 1;
  if (need(2)) {
    ScriptValue kept = take_top();
    eval_free_value(top_slot());
    *top_slot() = kept;
  }
  EVALRUN_NEXT();

h_and_or:
  next = in + 1;
  if (need(1)) {
    bool truth = truth_of_top();
    if (truth == (in->op == kOpOr))
      next = code + in->operand;  // the deciding value stays as the result
    else
      drop_top();
  }
  if (next <= in) goto backward_jump;
  EVALRUN_NEXT();

h_jump_if_false:
  // Every loop the compiler makes passes here.
  next = in + 1;
  if (user_broke_in()) goto failed;
  if (need(1)) {
    // The truth value is a number: the slot is left with nothing to free.
    if (!truth_of_top()) next = code + in->operand;
    --g_top;
  }
  EVALRUN_NEXT_AFTER_OTHER_CODE();

h_jump:
  next = code + in->operand;
  if (next <= in) goto backward_jump;
  EVALRUN_NEXT();

h_drop:
  next = in + 1;
  if (need(1)) drop_top();
  EVALRUN_NEXT();

h_bad:
  set_error(EVAL_ERROR_BAD_OPCODE);
  goto failed;

backward_jump:
  // A loop of a damaged block may not pass opcode 18: any backward jump
  // lets Ctrl+Break in, so no cycle of jumps is beyond the author's reach.
  if (g_error) goto failed;
  if (user_broke_in()) goto failed;
  goto other_code_ran;

other_code_ran:
  // Only an instruction that can run other code can pause, resume or
  // change the window; the next instruction looks, as long as there is one.
  in = next;
  if (in->handler == kHandlerEnd) return;
  if (runstate().is_frozen() != frozen || runstate().presentation_window() != window) {
    // An evaluation does not go on across a pause, a resume or a change of
    // presentation window.
    set_error(EVAL_STOP);
    return;
  }
  // The other code may have opened a piece or grown the value store.
  slots = bind_user_variables();
  in_place = g_block.decoded->bound.numbers_in_place != 0;
  goto* kLabels[in->handler];

failed:
  empty_scratch();
  return;
#undef EVALRUN_NEXT
#undef EVALRUN_NEXT_AFTER_OTHER_CODE
#pragma GCC diagnostic pop
}

}  // namespace

namespace {

// An instruction that names an id: a variable read, reference or write, or a call.
bool names_id(uint16_t op) { return op == kOpPushVariable || op == kOpPushReference || op == kOpAssign || op == kOpCall; }

// The operands of a block's id instructions, each once, in the order of
// their first instruction; noted while the code is checked, so that the
// walk needs no second pass. A block naming more than kRoom operands is
// marked overflowed and walked afresh.
struct IdOperands {
  static constexpr size_t kRoom = 16;
  uint16_t op[kRoom];  // read below count only: left as they are until noted
  uint16_t operand[kRoom];
  size_t count = 0;
  bool overflowed = false;

  IdOperands() {}

  void note(uint16_t code, uint16_t at) {
    if (!names_id(code) || overflowed) return;
    for (size_t i = 0; i < count; ++i) {
      if (operand[i] == at) return;
    }
    if (count == kRoom) {
      overflowed = true;
      return;
    }
    op[count] = code;
    operand[count++] = at;
  }
};

// Checks what a run reads: the header, the instructions and their
// operands. The token copy is left to eval_check_block. When ids is given,
// the id operands of the instructions that passed are noted in it.
int32_t check_code(const uint8_t* data, size_t size, BlockLayout* layout, IdOperands* ids = nullptr) {
  if (!read_layout(data, size, layout)) return EVAL_ERROR_BAD_OPCODE;
  size_t count = (layout->code_end - layout->operands_end) / kInstructionSize;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t op = opcode_at(data, *layout, i);
    const uint16_t operand = operand_at(data, *layout, i);
    if (int32_t error = check_instruction(data, *layout, op, operand, count)) return error;
    if (ids) ids->note(op, operand);
  }
  // Every path ends: the last instruction is the end.
  if (opcode_at(data, *layout, count - 1) != kOpEnd) return EVAL_ERROR_BAD_OPCODE;
  return 0;
}

// The decoded form of the block's current bytes: the kept one while the
// block holds the bytes it was made from, else a new one once the code has
// passed its check. Null with *damage set when the code is damaged.
DecodedRef decoded_block(MemHandle block, const uint8_t* data, size_t size, int32_t* damage) {
  DecodedRef& kept = g_decoded[block % kDecodedCacheSize];
  if (kept && kept->handle == block && kept->size == size &&
      std::memcmp(kept->code.data(), data, kept->code.size()) == 0) {
    *damage = 0;
    return kept;
  }
  BlockLayout layout;
  *damage = check_code(data, size, &layout);
  if (*damage) return DecodedRef();
  auto* made = new DecodedBlock();
  made->handle = block;
  made->size = size;
  made->code.assign(data, data + layout.code_end);
  size_t count = (layout.code_end - layout.operands_end) / kInstructionSize;
  made->instructions.resize(count);
  for (size_t i = 0; i < count; ++i) {
    Instruction& in = made->instructions[i];
    in.op = opcode_at(data, layout, i);
    in.operand = operand_at(data, layout, i);
    in.handler = handler_of(in.op, in.operand, i + 1 < count ? opcode_at(data, layout, i + 1) : kOpEnd);
    in.value.real = 0.0;
    const uint8_t* at = data + in.operand;
    switch (in.op) {
      case kEvalrunOpPushReal: std::memcpy(&in.value.real, at, sizeof in.value.real); break;
      case kOpPushInteger: in.value.integer = get_i32(at); break;
      case kOpPushString:
        // Terminated inside the operand area: the check made sure.
        in.value.integer = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(at))) + 1;
        break;
      case kOpPushVariable:
      case kOpPushReference:
      case kOpAssign: std::memcpy(&in.value.ref, at, sizeof in.value.ref); break;
      case kOpCall:
        in.value.call.count = evalrun_get_i16(at);
        in.value.call.id = evalrun_get_i16(at + 2);
        break;
      default: break;
    }
  }
  fuse_instructions(&made->instructions);
  kept = DecodedRef(made);
  return kept;
}

// eval_check_block, with the layout of a sound block in *layout and, when
// ids is given, the id operands noted in it.
int32_t check_block(const uint8_t* data, size_t size, BlockLayout* layout, IdOperands* ids = nullptr) {
  int32_t damage = check_code(data, size, layout, ids);
  if (damage) return damage;
  if (layout->tokens &&
      !ev_scana_check_stream(data + layout->tokens, static_cast<int32_t>(layout->total - layout->tokens)))
    return EVAL_ERROR_BAD_OPCODE;
  return 0;
}

}  // namespace

int32_t eval_check_block(const uint8_t* data, size_t size) {
  BlockLayout layout;
  return check_block(data, size, &layout);
}

ScriptValue* eval_push() {
  if (g_top >= EVAL_STACK_SIZE) {
    set_error(EVAL_ERROR_TOO_COMPLEX);
    empty_scratch();
    return &g_scratch;
  }
  ScriptValue* slot = &g_stack[g_top++];
  eval_clear_value(slot);
  return slot;
}

void eval_pop(ScriptValue* out) {
  if (depth() <= 0) {
    eval_clear_value(out);
    return;
  }
  *out = take_top();
}

ScriptValue* eval_top() {
  if (depth() <= 0) {
    set_error(EVAL_ERROR_UNDERFLOW);
    empty_scratch();
    return &g_scratch;
  }
  return top_slot();
}

int32_t eval_stack_depth() { return g_top; }

NodeId eval_get_context_icon() { return g_icon; }

int32_t eval_get_error() { return g_error; }

void eval_set_error(int32_t error) { g_error = error; }

int32_t eval_assignments_allowed() { return g_no_assignment > 0 ? 0 : 1; }

void eval_run(NodeId icon, MemHandle block) {
  RunningBlock saved_block = g_block;
  int32_t saved_floor = g_floor;
  NodeId saved_icon = g_icon;
  g_floor = g_top;
  g_icon = icon;

  const uint8_t* data = block ? static_cast<const uint8_t*>(pmem_lock(block)) : nullptr;
  size_t size = data ? pmem_size(block) : 0;
  // The run never reads the token copy: only the code is checked (when it
  // is decoded).
  int32_t damage = EVAL_ERROR_BAD_OPCODE;
  DecodedRef decoded = data ? decoded_block(block, data, size, &damage) : DecodedRef();
  if (damage) {
    set_error(damage);
  } else {
    g_block = RunningBlock{block, data, size, decoded.get()};
    run_instructions();
  }

  if (g_error) {
    drop_down_to(g_floor);
  } else if (depth() > 1) {
    // Only the top is the result; what a damaged block left below it goes.
    ScriptValue result = take_top();
    drop_down_to(g_floor);
    *eval_push() = result;
  }
  if (depth() == 0) eval_push();
  empty_scratch();

  if (data) pmem_unlock(block);
  g_block = saved_block;
  g_floor = saved_floor;
  g_icon = saved_icon;
}

ErrorCode eval_evaluate(NodeId icon, MemHandle block, ScriptValue* out, int32_t assignments_allowed) {
  NodeId saved_icon = g_icon;
  int32_t saved_error = g_error;
  g_icon = icon;
  g_error = 0;
  if (!assignments_allowed) ++g_no_assignment;
  int32_t base = g_top;

  eval_run(icon, block);

  ScriptValue result;
  eval_clear_value(&result);
  if (g_top > base) {
    result = g_stack[--g_top];
    eval_clear_value(&g_stack[g_top]);
  }
  int32_t error = g_error;
  if (error == 0 && result.type == EVAL_TYPE_STRING && result.u.string.kind == EVAL_KIND_POINTER) {
    // A literal of the block: the caller gets characters of its own.
    ScriptValue copy;
    if (eval_copy_value(&copy, &result) != 0) {
      eval_free_value(&copy);
      error = EVAL_ERROR_MEMORY;
    } else {
      result = copy;
    }
  }
  if (error != 0) {
    eval_free_value(&result);
    eval_clear_value(&result);
  }

  if (!assignments_allowed) --g_no_assignment;
  g_icon = saved_icon;
  g_error = saved_error;
  *out = result;
  return error == EVAL_STOP ? 0 : error;
}

namespace {

// Calls back for each id of the block: those of the instructions (each
// operand once), then, when tokens_too says so after the instructions'
// walk, those of the token copy. False when the callback stopped.
struct IdWalk {
  IdWalk(uint8_t* bytes, EvalIdCallback callback_, void* user_) : data(bytes), callback(callback_), user(user_) {}

  uint8_t* data;
  BlockLayout layout{};
  EvalIdCallback callback;
  void* user;
  bool changed = false;
  IdOperands ids;  // noted by the block's check

  bool visit(int32_t kind, uint8_t* id, size_t size) {
    uint8_t before[4];
    std::memcpy(before, id, size);
    bool go_on = callback(kind, id, user) != 0;
    if (std::memcmp(before, id, size) != 0) changed = true;
    return go_on;
  }

  bool visit_operand(uint16_t op, uint16_t operand) {
    return op == kOpCall ? visit(EVAL_ID_FUNCTION, data + operand + 2, 2) : visit(EVAL_ID_VARIABLE, data + operand, 4);
  }

  bool instructions() {
    if (ids.overflowed) return all_instructions();
    for (size_t i = 0; i < ids.count; ++i) {
      if (!visit_operand(ids.op[i], ids.operand[i])) return false;
    }
    return true;
  }

  // The instructions' walk for a block that names more operands than the
  // check notes; out of line, as few blocks need it.
  [[gnu::noinline]] bool all_instructions() {
    size_t count = (layout.code_end - layout.operands_end) / kInstructionSize;
    // A mark per operand offset: on the stack for a block of usual size.
    uint64_t small[16] = {};
    std::vector<uint64_t> large;
    uint64_t* seen = small;
    const size_t words = (layout.operands_end + 63) / 64;
    if (words > std::size(small)) {
      large.assign(words, 0);
      seen = large.data();
    }
    for (size_t i = 0; i < count; ++i) {
      uint16_t op = opcode_at(data, layout, i);
      uint16_t operand = operand_at(data, layout, i);
      if (!names_id(op)) continue;
      // An operand shared by several instructions is one id, remapped once.
      const uint64_t bit = uint64_t{1} << (operand % 64);
      if (seen[operand / 64] & bit) continue;
      seen[operand / 64] |= bit;
      if (!visit_operand(op, operand)) return false;
    }
    return true;
  }

  bool tokens() {
    if (!layout.tokens) return true;
    bool go_on = true;
    uint8_t* stream = data + layout.tokens;
    walk_tokens(data, layout, [&](const StreamToken& token) {
      uint8_t* payload = stream + token.offset + 1;
      if (token.code == TOKEN_VARIABLE)
        go_on = visit(EVAL_ID_VARIABLE, payload, 4);
      else if (token.code == TOKEN_FUNCTION)
        go_on = visit(EVAL_ID_FUNCTION, payload, 2);
      return go_on;
    });
    return go_on;
  }
};

// Locks and checks the block for a walk; false when it is damaged.
bool begin_walk(MemHandle block, IdWalk* walk) {
  uint8_t* data = block ? static_cast<uint8_t*>(pmem_lock(block)) : nullptr;
  if (!data) return false;
  if (check_block(data, pmem_size(block), &walk->layout, &walk->ids) != 0) {
    pmem_unlock(block);
    return false;
  }
  walk->data = data;
  walk->changed = false;
  return true;
}

}  // namespace

namespace {

// The relocation of a checked walk.
inline bool relocate(IdWalk* walk, int32_t* changed) {
  bool whole = walk->instructions();
  // The token copy follows only when the instructions changed, so that the
  // text printed back names the same variables and functions.
  if (whole && walk->changed) whole = walk->tokens();
  if (walk->changed && changed) *changed = 1;
  return whole;
}

}  // namespace

int32_t eval_relocate_ids(MemHandle block, EvalIdCallback callback, void* data, int32_t* changed) {
  IdWalk walk(nullptr, callback, data);
  if (!callback || !begin_walk(block, &walk)) return 0;
  const bool whole = relocate(&walk, changed);
  pmem_unlock(block);
  return whole ? 1 : 0;
}

int32_t eval_relocate_bytes(uint8_t* bytes, size_t size, EvalIdCallback callback, void* data, int32_t* changed) {
  IdWalk walk(bytes, callback, data);
  if (!callback || !bytes || check_block(bytes, size, &walk.layout, &walk.ids) != 0) return 0;
  return relocate(&walk, changed) ? 1 : 0;
}

int32_t eval_walk_ids(MemHandle block, EvalIdCallback callback, void* data) {
  IdWalk walk(nullptr, callback, data);
  if (!callback || !begin_walk(block, &walk)) return 0;
  bool whole = walk.instructions() && walk.tokens();
  pmem_unlock(block);
  return whole ? 1 : 0;
}
