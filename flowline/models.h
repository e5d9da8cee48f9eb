// Models: reusable groups of icons kept in files of their own (model files,
// record files of kind 'WMOD' in the form of the icon clipboard's file).
// This module keeps the list of loaded models, persisted in the settings
// file, runs "Load Model..." and "Unload Model...", reads a model file's
// description, pastes a model at the paste point, and owns the dialogs
// "Model Description" (162), "Variables Used In Model" (164) and "Unload
// Model" (165).
//
// The list is a DynArray of 512-byte ModelEntry elements, kept sorted by
// description (byte order of the 32-byte field); while entries are
// inserted it is sorted by path, so that an entry for a path already listed
// replaces the old one.
//
// Settings: section "Models", keys "model1", "model2", ... without gaps;
// each value is the path, ";" and the description.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/wbs.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

class SpecRoot;

constexpr int32_t MODELS_PATH_SIZE = 261;
constexpr int32_t MODELS_DESCRIPTION_SIZE = 32;  // 31 characters and the terminator
constexpr int32_t MODELS_INFO_SIZE = 58;         // the model's information record
constexpr int32_t MODELS_INFO_DESCRIPTION = 26;  // where its description starts

struct ModelEntry {
  char path[MODELS_PATH_SIZE];  // full path, NUL-terminated
  char description[MODELS_DESCRIPTION_SIZE];
  uint8_t rest[219];
};
static_assert(sizeof(ModelEntry) == 512 && offsetof(ModelEntry, description) == 261);

// Dialog and control numbers.
constexpr int32_t MODELS_DIALOG_DESCRIPTION = 162;
constexpr int32_t MODELS_DIALOG_VARIABLES = 164;
constexpr int32_t MODELS_DIALOG_UNLOAD = 165;
constexpr int32_t MODELS_DIALOG_LOAD = 1004;  // the file dialog's added controls (Info...)
constexpr int32_t MODELS_TITLE_LOAD = 13;     // its title, filter and remembered folder
constexpr int32_t MODELS_FILTER = 10;
constexpr int32_t MODELS_FOLDER_KEY = 5;
constexpr int32_t MODELS_LIST_CONTROL = 3;      // the list (or the edit of 162)
constexpr int32_t MODELS_UNLOAD_BUTTON = 4;
constexpr int32_t MODELS_INFO_BUTTON = 200;

// At start-up: makes the list and loads it from the settings file. False
// when memory ran out (the entries read so far stay).
bool models_init();
// Frees the list.
void models_free();
// The program's model list (made by models_init; empty before).
DynArray* models_get_list();

// Empties the list and reads it from the settings file, then sorts it by
// description. False when memory ran out (the entries read so far stay).
bool models_load_list(DynArray* list);
// Rewrites section "Models" from the list, keys from 1 in path order; the
// list is sorted by description again afterwards.
void models_save_list(DynArray* list);

// Whether "Create Model..." may go on: fewer than 98 models are listed and
// the author confirms the selection of the active map window with its
// branching icons' attached icons (as for a copy).
bool models_can_create();
// "Load Model...": the open-file dialog 1004 (Info... shows the typed
// file's description); a chosen model file becomes an entry (replacing one
// with the same path) and the list is saved. True when a model was added.
bool models_load_command();
// "Unload Model...": dialog 165; Unload removes the selected model and
// closes the dialog; after OK the list is saved. The dialog's result.
int32_t models_unload_command();
// Pastes model n (1-based, in list order) at the paste point as the icon
// clipboard pastes; alert 20 when its file does not exist. The paste
// result, or 0.
int32_t models_paste(int32_t operation, int32_t n);

// Opens the file as a model and reads its information record into block
// (MODELS_INFO_SIZE bytes, the description terminated within it). True
// when the record was read whole; else alert 21 tells why (named by
// display_name) and false. A model of an older format is first converted
// into a copy the author names; spec then names that copy.
bool models_read_model_file(SpecRoot* spec, const char* display_name, uint8_t* block);
// The Info... button: for a model file named by file_name, alert 21 tells
// its description.
void models_show_info(WindowId dialog, const char* file_name);

// Dialog 162: the description of a new model, at most 31 characters, into
// buffer (MODELS_DESCRIPTION_SIZE bytes). 1 OK, 2 Cancel.
int32_t models_description_dialog(char* buffer);
// Dialog 164: lists the names of the variables (ids of world's user
// variables); OK adds each selected one's id to the KeySet. Running out of
// memory ends it as Cancel. 1 OK, 2 Cancel.
int32_t models_variables_dialog(int32_t world, const uint16_t* variables, int32_t count, MemHandle keyset);

// "Create Model...": when models_can_create allows it, the selected icons
// would be written as a model file and listed. Writing a model file comes
// with model creation; until then nothing is written and the answer is
// whether the selection could become a model.
bool models_create_command();
