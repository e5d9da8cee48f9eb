// The system variables that read the kernel's run: the icons it presents
// and executes, their titles, the calls between paths and the icon log.
// The kernel (exkernel.h) keeps the state; this module answers the
// variables from it at the moment they are read, as one value provider of
// the language (script/sysvar.h).
//
// Variables answered (the icon is the one the variable resolved to):
// - IconTitle (8381), ExecutingIconTitle (8291): the icon's title;
// - Within (8304): 1 when the icon the kernel presents (its shown icon) is
//   the icon or lies inside it;
// - CallStackText (8364): the kernel's open calls, most recent first, one
//   line per call ending in a carriage return, at most 1023 characters;
// - CalledFrom (8365): the caller of the top call when the icon is the one
//   called there, else 0;
// - IconLog (8348): the icon log's size; assigning passes the value to the
//   kernel, which clamps it to 0 ... 100 and keeps it there alone.
// IconID, ExecutingIconID, RootIcon and the unnamed 8374 are the resolved
// icon's own ids, which the language answers itself.
#pragma once

#include <cstdint>

#include "script/eval.h"

using NodeId = uint32_t;

constexpr int16_t EXKERNELVAR_EXECUTING_ICON_TITLE = 8291;
constexpr int16_t EXKERNELVAR_WITHIN = 8304;
constexpr int16_t EXKERNELVAR_ICON_LOG = 8348;
constexpr int16_t EXKERNELVAR_CALL_STACK_TEXT = 8364;
constexpr int16_t EXKERNELVAR_CALLED_FROM = 8365;
constexpr int16_t EXKERNELVAR_ICON_TITLE = 8381;

// 1 with the value for the variables above, else 0 and the value untouched.
int32_t exkernelvar_get_variable(int16_t variable, NodeId icon, ScriptValue* value);
// Assigning IconLog: 1 (taken; nothing else keeps the value). Others: 0.
int32_t exkernelvar_set_variable(int16_t variable, NodeId icon, const ScriptValue* value);

// Registers this module's value provider; start-up calls it before any
// expression runs.
void exkernelvar_register_variables();
