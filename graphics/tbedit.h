// The display being edited in the toolbox, as graphics and the engine see
// it. The toolbox stands above them (flowline/image, tbdo, tbtext, tbkvp)
// and installs this service whole at start-up (image_install_edit_service).
// Until then no display is being edited: the answers are those of a
// toolbox that is closed.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "graphics/dmlist.h"

struct TbeditService {
  // The icon whose display is open for editing; 0 when none.
  NodeId (*edited_icon)();
  // Stores and closes the display being edited; 0 when it could not close.
  int32_t (*close_display)();
  // Opens an icon's display for editing; 0 when it cannot.
  int32_t (*open_display)(NodeId icon);
  // The toolbox's display list; null when none.
  DisplayList* (*display_list)();
  // Lays out the edited display's text objects again.
  void (*relayout_text)();
  // Commits and clears the toolbox undo log.
  void (*clear_undo)();
  // Deselects every object of the edited display.
  void (*deselect_all)();
  // Finishes the text being edited; 0 when it cannot be accepted.
  int32_t (*commit_text_edit)();
  // Asks the main window's tool bar to refresh its buttons.
  void (*request_toolbar_update)();
};

// Installs the service; an entry left null keeps its default.
void tbedit_install(const TbeditService& service);
// Every entry back to its default.
void tbedit_reset();
// The installed service.
const TbeditService& tbedit();
