// Alert ids: the one list of the alert template numbers (resources/alerts.cpp)
// that callers pass to message_alert, each named once after its own text.
// The numbers address the templates of resource type 256, so they are fixed.
// Sub-message numbers (what a "%m" inserts) stay with the code that picks them.
#pragma once

#include <cstdint>

// Expressions and calculations.
constexpr int32_t ALERT_CORRECT_EXPRESSION = 1;  // "%ls Please correct your expression."
constexpr int32_t ALERT_CALCULATION_INTERRUPTED = 98;  // "Calculation icon "%s" was interrupted."
constexpr int32_t ALERT_COMPONENT_NO_MEMORY = 115;  // "not enough memory to load a component ..."

// Icons and titles on the flowline.
constexpr int32_t ALERT_CUT_NEEDS_ATTACHED = 2;  // "... cannot be cut or deleted unless all of their attached ..."
constexpr int32_t ALERT_ATTACHED_NOT_SELECTED = 3;  // "%m "%s" has %d icons attached, but only %d are selected."
constexpr int32_t ALERT_TITLE_USED_ELSEWHERE = 4;  // "The title "%s" is used elsewhere in the file."
constexpr int32_t ALERT_TITLE_USED_FOR_ANOTHER = 5;  // "The title "%s" is used for another icon."
constexpr int32_t ALERT_DELETE_UNDO_INACTIVE = 6;  // "If you delete those icons "Undo" will be temporarily inactive"
constexpr int32_t ALERT_TITLE_RESERVED = 10;  // "The title "%s" is a reserved title."
constexpr int32_t ALERT_CANNOT_ADD_ICON = 51;  // "Unable to add a new icon."
constexpr int32_t ALERT_MOVE_INTO_ITSELF = 89;  // "Icon "%s" cannot move into map icon "%s" ..."
constexpr int32_t ALERT_MODEL_DOES_NOT_EXIST = 20;  // "Sorry, the model "%s" does not exist."
constexpr int32_t ALERT_NOT_A_MODEL = 21;  // "File "%s" is not a model." and the like
constexpr int32_t ALERT_DIFFERENT_VERSION = 16;  // "Sorry, can't %m this. ... a different version of %s."
constexpr int32_t ALERT_CANNOT_PASTE = 217;  // "Sorry, can't %m this.  The %m %m."
constexpr int32_t ALERT_OLE_NOT_INTERACTIVE = 227;  // "The icon "%s" contains a non-interactive OLE object ..."
constexpr int32_t ALERT_USER_CODE_PATH_MISSING = 225;  // "The file path is missing for user code "%s"."

// Content libraries and links.
constexpr int32_t ALERT_LIBRARY_ICON_KINDS = 63;  // "Content libraries support display, interaction, ..."
constexpr int32_t ALERT_ALREADY_LINKED = 65;  // "Icon "%s" is already linked."
constexpr int32_t ALERT_PASTED_LINKED_ICONS = 66;  // "One or more pasted icons are linked course icons." and the like
constexpr int32_t ALERT_BREAKS_LINKS = 68;  // "This operation will break one or more links ..."
constexpr int32_t ALERT_RELINK_PASTED = 69;  // "... were linked to the pasted icons when they were cut."
constexpr int32_t ALERT_FIX_LINKS = 70;  // "One or more course icons are linked to icon "%s"."
constexpr int32_t ALERT_UPDATE_FROM_LIBRARY_ICON = 71;  // "Update selected course %m ... library icon "%s"?"
constexpr int32_t ALERT_CANNOT_UPDATE_ICON = 72;  // "Cannot update icon "%s"."
constexpr int32_t ALERT_BROKEN_LINKS_NOT_UPDATED = 73;  // "Broken links will not be updated."
constexpr int32_t ALERT_UPDATE_LINKED_ICONS = 74;  // "Update selected course %m?"
constexpr int32_t ALERT_HYPERLINK_NEEDS_STYLE = 202;  // "You must apply a text style that contains interactivity ..."
constexpr int32_t ALERT_RELINK_ICON = 75;  // "Relink icon "%s" to icon "%s" ...?" (Link, Cancel)
constexpr int32_t ALERT_RELINK_ICON_OR_ALL = 76;  // the same with "Link All..."
constexpr int32_t ALERT_RELINK_ICONS = 77;  // "Relink %d icon(s) using icon "%s" ...?"
constexpr int32_t ALERT_CANNOT_RELINK = 78;  // "Cannot relink icon "%s"."
constexpr int32_t ALERT_LIBRARY_LIMIT = 79;  // "Cannot %m because that would exceed limit of %m libraries."
constexpr int32_t ALERT_PASTE_LIBRARY_LIMIT = 80;  // "Pasting the %m would exceed limit of 17 linked libraries."
constexpr int32_t ALERT_AT_EXPRESSION_IN_LIBRARY = 86;  // "@ expressions are not allowed in library icons."
constexpr int32_t ALERT_ERROR_OCCURRED = 87;  // "Error occurred %m.  Operation canceled."
constexpr int32_t ALERT_BROKEN_LINKS = 82;  // "File "%s" contains broken links.  Package anyway?"

// Files.
constexpr int32_t ALERT_READ_ONLY_WARNING = 14;  // "Warning: %m.  You will not be able to save any changes ..."
constexpr int32_t ALERT_FILE_CANNOT_BE_OPENED = 15;  // "The file "%s" cannot be opened ..." and the like
constexpr int32_t ALERT_FULL = 22;  // "The %m is full.  You must cancel the selected operation."
constexpr int32_t ALERT_NOT_ENOUGH_SPACE = 34;  // "There isn't enough space to %m "%s" on this disk."
constexpr int32_t ALERT_SAVE_ERROR = 35;  // "Unable to save the file because of the following error ..."
constexpr int32_t ALERT_SAVE_CHANGES = 39;  // "Save changes to "%s"%m?" (Yes, No, Cancel)
constexpr int32_t ALERT_SAVE_CHANGES_NO_CANCEL = 85;  // "Save changes to "%s"%m?" (Yes, No)
constexpr int32_t ALERT_EXPRESSION_NOT_CONVERTED = 126;  // "An expression in icon "%s" could not be converted ..."
constexpr int32_t ALERT_NAME_CONFLICT = 99;  // "A variable or function name conflicts with ... renamed as "%s"."
constexpr int32_t ALERT_NO_SPACE_TO_SAVE = 49;  // "There is probably not enough space to save "%s" on drive %s."
constexpr int32_t ALERT_NO_SPACE_TO_OPEN = 50;  // "There is not enough space on drive %s to open this file ..."
constexpr int32_t ALERT_REMOVABLE_DISK = 52;  // "The file "%s" is on a removable disk."
constexpr int32_t ALERT_FILE_NAME_FAILED = 91;  // "Couldn't get file name."
constexpr int32_t ALERT_FILE_NAME_FORMAT = 239;  // "The filename format is incorrect ..."
constexpr int32_t ALERT_OTHER_COPY_NOT_ANSWERING = 250;  // "Another copy of Korvana is not answering." (wait)
constexpr int32_t ALERT_OTHER_COPY_NOT_ANSWERING_READ_ONLY = 251;  // the same, offering to open read-only
constexpr int32_t ALERT_HELP_FILE_NOT_OPENED = 114;  // "The help file "%s" could not be opened."
constexpr int32_t ALERT_JUMP_CANCELLED = 28;  // "JumpFile function cancelled.  %m"

// Display, text, media and devices.
constexpr int32_t ALERT_DIALOG_FAILED = 9;  // "The requested dialog box cannot be displayed." and the like
constexpr int32_t ALERT_MOVIE_NOT_READ = 11;  // "The movie file "%s" could not be read." and the like
constexpr int32_t ALERT_NO_VIDEO = 17;  // "No video ..." (the Video Setup dialog cannot be filled)
constexpr int32_t ALERT_VIDEO_DEVICE_NOT_ANSWERING = 18;  // "Unable to communicate with the current %m device."
constexpr int32_t ALERT_VIDEO_SETUP_FAILED = 19;  // "You must select a com port and video device." and the like
constexpr int32_t ALERT_NO_VIDEO_DEVICE_SELECTED = 208;  // "There are no Player or Overlay Video ... selected."
constexpr int32_t ALERT_DUPLICATE_MODLET = 23;  // "A duplicate Modlet has been encountered ..."
constexpr int32_t ALERT_TRANSITION_NOT_AVAILABLE = 24;  // "The transition Modlet ("%s") ... is not available."
constexpr int32_t ALERT_MODLET_FOLDER = 25;  // "The folder "%s" beside this piece holds Modlets ..."
constexpr int32_t ALERT_SOUND_IMPORT_ERROR = 33;  // "The importer reported an error with that sound." and the like
constexpr int32_t ALERT_PRINTING_CANCELLED = 36;  // "%m. Printing request cancelled."
constexpr int32_t ALERT_NOT_ENOUGH_MEMORY = 40;  // "There is not enough memory to complete the operation."
constexpr int32_t ALERT_CLIPBOARD = 41;  // "Unable to access the clipboard." and the like
constexpr int32_t ALERT_CLIPBOARD_TOO_LARGE = 105;  // "Clipboard data too large - Truncating."
constexpr int32_t ALERT_CANNOT_EDIT_DISPLAY = 44;  // "Unable to edit this display because %m"
constexpr int32_t ALERT_CANNOT_CLOSE_DISPLAY_MEMORY = 54;  // "Unable to close this display because there is not enough memory. ..."
constexpr int32_t ALERT_CANNOT_CLOSE_DISPLAY = 92;  // "Unable to close this display because %s"
constexpr int32_t ALERT_DISPLAY_MEMORY_FULL = 45;  // "Unable to display "%s" because memory is full ..."
constexpr int32_t ALERT_CANNOT_CLOSE = 47;  // "Unable to close Korvana. Please close all dialog boxes first."
constexpr int32_t ALERT_GRAPHIC_NO_MEMORY = 53;  // "Unable to display a graphic because there is not enough memory."
constexpr int32_t ALERT_SYSTEM_PROBLEM = 55;  // "System problem: "%s" This file may not work properly ..."
constexpr int32_t ALERT_UNABLE_TO_DISPLAY = 56;  // "Unable to display "%s" because %m."
constexpr int32_t ALERT_RECORDS_NOT_SAVED = 57;  // "System problem: "%s" Records for this session will not be saved."
constexpr int32_t ALERT_TOO_MANY_DISPLAY_OBJECTS = 58;  // "Too many display objects on the screen."
constexpr int32_t ALERT_SOUND_CHANNELS = 60;  // "There are more than %d channels of sound used."
constexpr int32_t ALERT_SOUND_PROBLEM = 90;  // "A problem was encountered while trying to play the sound ..."
constexpr int32_t ALERT_IDENTICAL_CURSOR = 113;  // "A cursor with ID "%d" which looks identical ..."
constexpr int32_t ALERT_NO_CURSORS = 93;  // "There are no cursors in the file "%ls"." and the like
constexpr int32_t ALERT_NO_MOVIE_DRIVER = 101;  // "Unable to locate external movie driver for: %s"
constexpr int32_t ALERT_CANNOT_PROCESS_MOVIE = 102;  // "Unable to process external movie file: %s"
constexpr int32_t ALERT_BUTTON = 117;  // "Not enough memory to add a button." and the like
constexpr int32_t ALERT_OPTIMIZING_BUTTONS = 120;  // "Optimizing button images." and the like
constexpr int32_t ALERT_BUTTON_DATA_LOST = 222;  // "A problem occured (probably) while saving a button ..."
constexpr int32_t ALERT_MESSAGE_NOT_LOADED = 207;  // "Could not load message resource #%d."
constexpr int32_t ALERT_STOP_REFORMATTING = 214;  // "If you stop the reformatting, some text objects ..."
constexpr int32_t ALERT_TEXT_OPERATION_FAILED = 229;  // "The current text operation failed because %m"
constexpr int32_t ALERT_SEARCH_FAILED = 232;  // "Search Failed - %m"
constexpr int32_t ALERT_MAIL_SAVE_FIRST = 233;  // "The current %m must be saved before attaching it ..."
constexpr int32_t ALERT_MAIL_NOT_SENT = 234;    // "The mail message was not sent because %m."
constexpr int32_t ALERT_CANT_ADD_OBJECT = 301;  // "Can't add object because memory is full or ..."

// Find/Change.
constexpr int32_t ALERT_FIND_CHANGE_COMPLETE = 100;  // "Find/Change complete%m"
