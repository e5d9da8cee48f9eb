// The model's view of the styled-text editor's runs and selection and the
// stored form of styled text, as the model reads and changes them (text links,
// references, the word index). Owned by the styled-text core (text/ed,
// text/edpack), whose adapters the shell's fill of the model floor installs in
// one call (hookfill_model in shell/hookfill_model.cpp); until then every
// entry answers as if nothing were above.
#pragma once

#include "model/hooks.h"

struct StyledTextService {
  // The file whose text styles an editor uses. Default: 0.
  int32_t (*ed_get_style_file)(MemHandle editor);
  // The number of runs of an editor. Default: 0.
  int32_t (*ed_get_run_count)(MemHandle editor);
  // Run number (1 ...) of an editor into *out; 1 or 0. Default: 0.
  int32_t (*ed_get_run)(MemHandle editor, int32_t number, ModelTextRun* out);
  // Appends a run; 1 or 0. Default: 0, not appended.
  int32_t (*ed_append_run)(MemHandle editor, const ModelTextRun& run);
  // Deletes run number (1 ...). Default: does nothing.
  void (*ed_delete_run)(MemHandle editor, int32_t number);
  // An editor's selection into *start and *end; 1, or 0 when the editor
  // cannot be read. Default: 0.
  int32_t (*ed_get_selection)(MemHandle editor, int16_t* start, int16_t* end);
  // Offers the references of styled text to fn; 1 when one changed.
  // Default: 0, nothing offered.
  int32_t (*edpack_renumber)(uint8_t* block, int32_t size, ModelRenumberFn fn, void* data);
  // The characters of styled text and their count. Default: null.
  const uint8_t* (*edpack_get_text)(const uint8_t* block, int32_t size, int32_t* length);
};

// Puts the service in place (copied; a null entry keeps its default).
void styledtx_install(const StyledTextService& service);
// Goes back to the defaults.
void styledtx_reset();
// The service in place.
const StyledTextService& styledtx();
