// The OLE functions; see sfole.h.
#include "engine/sfole.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/noderec.h"
#include "model/node.h"
#include "engine/exole.h"
#include "engine/hooks.h"
#include "script/ev_sfunc.h"
#include "script/runstate.h"
#include "script/sfarg.h"

namespace {

// The OLE object of the icon's shown display: its id, 0 when the icon
// cannot take part.
int32_t sfole_object(NodeId icon) {
  // The id is checked before the type is read, so a zero or stale icon number from a piece ends
  // here with 0 and the callers send no request.
  if (!icon || !node_is_valid(icon)) return 0;
  const int32_t type = node_get_type(icon);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION) return 0;
  int32_t object = 0;
  // The id counts only when the lookup succeeds; on failure 0 is returned whatever the lookup left
  // in object.
  return exole_find_ole_object(icon, &object) ? object : 0;
}

NodeId sfole_icon(int32_t count, ScriptValue* first) { return static_cast<NodeId>(sfarg_integer(count, first, 0)); }

// The optional second argument when it is there with the expected type.
bool sfole_number(int32_t count, const ScriptValue* first, int32_t* out) {
  // The count is tested before first[1] is touched, and the type before its union is read. On
  // false *out stays as it was, so a caller's default survives.
  if (count < 2 || first[1].type != EVAL_TYPE_INTEGER) return false;
  *out = first[1].u.integer;
  return true;
}
bool sfole_text(int32_t count, const ScriptValue* first, std::string* out) {
  // Same contract as sfole_number: a missing or non-string argument leaves *out alone, which gives
  // sfole_verb_request its empty verb.
  if (count < 2 || first[1].type != EVAL_TYPE_STRING) return false;
  *out = sfarg_text(count, first, 1);
  return true;
}

// A request to the layer with a number and a text (copied first): its
// answer, the text it gives in *answer.
int32_t sfole_request(int32_t object, int32_t request, int32_t number, const std::string& text, std::string* answer) {
  // The layer is handed a string to write into even when the caller wants no text. It is cleared
  // first, so an old value cannot pass for an answer.
  std::string ignored;
  std::string* out = answer ? answer : &ignored;
  out->clear();
  return engine_hooks.oleobj_request(object, request, number, text.c_str(), out);
}

// Shared by iconizing and automatic updating. The flag is on when left out and is reduced to 1 or
// 0: no argument sends 1, 5 sends 1, 0 sends 0.
int32_t sfole_flag_request(int32_t count, ScriptValue* first, int32_t request) {
  const int32_t object = sfole_object(sfole_icon(count, first));
  if (!object) return 0;
  int32_t flag = 1;
  if (!sfole_number(count, first, &flag)) flag = 1;
  sfole_request(object, request, flag != 0 ? 1 : 0, {}, nullptr);
  return 0;
}

// Shared by carrying out a verb and setting the trigger's verb. The verb goes out at full length;
// the 40-character limit applies only to names that are read back.
int32_t sfole_verb_request(int32_t count, ScriptValue* first, int32_t request) {
  const int32_t object = sfole_object(sfole_icon(count, first));
  if (!object) return 0;
  std::string verb;
  sfole_text(count, first, &verb);  // absent: the primary verb
  sfole_request(object, request, 0, verb, nullptr);
  return 0;
}

}  // namespace

MemHandle sfole_get_object_verbs(int32_t count, ScriptValue* first) {
  // Without arguments first must not be read, so the current icon stands in.
  const NodeId icon = count > 0 ? sfole_icon(count, first) : runstate().current_icon();
  const int32_t object = sfole_object(icon);
  if (!object) return 0;
  std::string names;
  sfole_request(object, SFOLE_VERBS, 0, {}, &names);
  // Each name at most 40 characters, followed by a carriage return.
  std::string text;
  size_t start = 0;
  // Splits at carriage returns and closes each name with one, even the last. "Edit\rOpen" has no
  // final return: end becomes 9, start becomes 10 and the loop stops with "Edit\rOpen\r". A text
  // that already ends in a return gains no extra empty name.
  while (start < names.size()) {
    size_t end = names.find('\r', start);
    if (end == std::string::npos) end = names.size();
    // A name of 50 characters adds its first 40; start still moves past the whole name, so the
    // rest is not taken for another verb.
    text += names.substr(start, std::min(end - start, SFOLE_VERB_LENGTH));
    text += '\r';
    start = end + 1;
  }
  return sfarg_new_text(text);
}

int32_t sfole_do_verb(int32_t count, ScriptValue* first) { return sfole_verb_request(count, first, SFOLE_DO_VERB); }
int32_t sfole_iconize(int32_t count, ScriptValue* first) { return sfole_flag_request(count, first, SFOLE_ICONIZE); }
int32_t sfole_set_auto_update(int32_t count, ScriptValue* first) {
  return sfole_flag_request(count, first, SFOLE_AUTO_UPDATE);
}
int32_t sfole_update_now(int32_t count, ScriptValue* first) {
  const int32_t object = sfole_object(sfole_icon(count, first));
  if (object) sfole_request(object, SFOLE_UPDATE_NOW, 0, {}, nullptr);
  return 0;
}
int32_t sfole_set_trigger(int32_t count, ScriptValue* first) {
  const int32_t object = sfole_object(sfole_icon(count, first));
  if (!object) return 0;
  int32_t trigger = 0;
  // Unlike the flags, the trigger number is passed on unchanged, and a missing one means 0.
  if (!sfole_number(count, first, &trigger)) trigger = 0;
  sfole_request(object, SFOLE_SET_TRIGGER, trigger, {}, nullptr);
  return 0;
}
int32_t sfole_get_trigger(int32_t count, ScriptValue* first) {
  const int32_t object = sfole_object(sfole_icon(count, first));
  // The request's own return value is the trigger, so an answer of 0 can also mean that no object
  // was found.
  return object ? sfole_request(object, SFOLE_GET_TRIGGER, 0, {}, nullptr) : 0;
}
int32_t sfole_set_trigger_verb(int32_t count, ScriptValue* first) {
  return sfole_verb_request(count, first, SFOLE_SET_TRIGGER_VERB);
}
MemHandle sfole_get_trigger_verb(int32_t count, ScriptValue* first) {
  const int32_t object = sfole_object(sfole_icon(count, first));
  if (!object) return 0;
  std::string verb;
  // Here the answer arrives as text and the request's number is ignored; the text is then cut to
  // the same limit as the listed names.
  sfole_request(object, SFOLE_GET_TRIGGER_VERB, 0, {}, &verb);
  if (verb.size() > SFOLE_VERB_LENGTH) verb.resize(SFOLE_VERB_LENGTH);
  return sfarg_new_text(verb);
}

void sfole_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31159, "Ls", sfole_do_verb),             // OLEDoVerb
      sfunc_integer_row(31160, "Ll", sfole_iconize),             // OLEIconize
      sfunc_integer_row(31161, "Ll", sfole_set_auto_update),     // OLESetAutoUpdate
      sfunc_integer_row(31162, "L", sfole_update_now),           // OLEUpdateNow
      sfunc_integer_row(31163, "Ll", sfole_set_trigger),         // OLESetTrigger
      sfunc_integer_row(31164, "L", sfole_get_trigger),          // OLEGetTrigger
      sfunc_integer_row(31165, "Ls", sfole_set_trigger_verb),    // OLESetTriggerVerb
      sfunc_text_row(31166, "L", sfole_get_trigger_verb),        // OLEGetTriggerVerb
      sfunc_text_row(31167, "L", sfole_get_object_verbs),        // OLEGetObjectVerbs
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
