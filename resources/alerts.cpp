// Alert templates (resource type 256), addressed by alert number.
// Icon kinds: 0 information, 1 exclamation, 2 stop, 3 question. A label
// that begins with a digit d puts its button at place d; "%m" in a text
// inserts the sub-message whose number is the next argument.
#include "platform/pres.h"

namespace {
// Holds the wording, icon and buttons of the program's alerts as constant data, so that a caller
// needs only a number and the arguments for the text. An entry runs in the order number, icon
// kind, three button labels, main text, sub-messages. The number picks the entry, the main text
// takes the caller's arguments, and a "%m" in it pulls in one of that entry's own sub-messages.
// Callers therefore depend on three things that the compiler does not check: the alert number, the
// position of each sub-message, and the order and type of the inserts.
constexpr uint16_t kInformation = 0;
// The widest use, from plain notices to real choices: alert 40 has only "OK", while 6 offers
// "&Delete" and "Cancel", and 14 offers "OK" and "Cancel". The icon therefore does not show
// whether the answer matters; look at the labels before treating an alert of this kind as a mere
// notice.
constexpr uint16_t kExclamation = 1;
// Marks an operation that failed or has to be given up, such as a print job (36), a save (35) or a
// new icon (51). These alerts have one button, except 207, which offers "Continue" and "&Quit"
// when a message resource could not be loaded.
constexpr uint16_t kStop = 2;
// Every alert of this kind has at least two buttons, since the text asks for a decision. Alerts 8,
// 39, 64, 76 and 3 fill all three places; the others leave the last label empty.
constexpr uint16_t kQuestion = 3;
}  // namespace

// Entries are grouped by subject and not sorted: the list starts 301, 4, 5, 10, 44. A reader of
// the table has to compare numbers and must not use the number as an index or search by halves.
// The number here and the constant in alertids.h are separate literals, for example 2 and
// ALERT_CUT_NEEDS_ATTACHED, and no compiler check ties them together, so a number changed in one
// place has to be changed in the other.
const ResAlert g_res_alerts[] = {
    // A graphic object could not be added to the display being edited.
    {301, kExclamation, {"OK", "", ""},
     "Can't add object because memory is full or because this display has too many objects. Use the \"Group\" "
     "command to reduce the number of objects.  Note: you can fit about 500 objects at each grouping level.",
     {}},
    {4, kExclamation, {"Continue", "", ""},
     "The title \"%s\" is used elsewhere in the file.  You must use a unique title for this icon because it is "
     "referenced elsewhere with '@'.",
     {}},
    {5, kExclamation, {"Continue", "", ""},
     "The title \"%s\" is used for another icon.  That icon is referenced by an '@' variable and its title must be "
     "unique.  Enter a different title.",
     {}},
    {10, kExclamation, {"Continue", "", ""},
     "The title \"%s\" is a reserved title.  That icon is referenced by an '@' variable and its title must be "
     "unique.  A reserved title cannot be unique.  Enter a different title.",
     {}},
    // The display editor: a display that cannot be opened or stored.
    {44, kExclamation, {"Continue", "", ""}, "Unable to edit this display because %m",
     {"%s.", "the display has too many objects.", "an error occured when reading the icon (probably bad data)."}},
    {54, kExclamation, {"Continue", "", ""},
     "Unable to close this display because there is not enough memory.  To free up more memory you will have to "
     "delete some graphic objects.",
     {}},
    {92, kExclamation, {"&Try Again", "&Discard Changes", ""}, "Unable to close this display because %s", {}},
    // A printer that failed: the job is cancelled.
    {36, kStop, {"OK", "", ""}, "%m. Printing request cancelled.",
     {
         "Cannot load default printer. Please check your default printer setting in the Control Panel",
         "Cannot communicate with printer. Please check your printer settings in the Control Panel",
         "Not enough disk space is currently available for spooling",
         "Not enough memory is available for spooling",
         "Insufficient memory to create printing tools",
         "The default printer does not support bitmap transfer",
     }},
    // The calculation window asks before its changes are dropped (1 from
    // a save another operation requests, 2 from the close box).
    {8, kQuestion, {"Yes", "No", "Cancel"}, "%m",
     {
         "Save calculation changes to icon \"%s\"?",
         "Save calculation changes to icon \"%s\"?\n\n(To bypass this confirmation press the Enter key on the "
         "numeric keypad to save changes or the Escape key to cancel changes.)",
     }},
    // A variable name that cannot be used.
    {7, kExclamation, {"Continue", "", ""}, "%m",
     {
         "That name is too long.  Variable names must be %d characters or less.",
         "Variable names must begin with a letter and may contain only letters, numbers, blanks, and underline "
         "characters and may not contain reserved words.",
         "That is a reserved word.  It may not be used as the name of a variable.",
         "Variable names must be unique.  That is already the name of an existing variable.",
         "Sorry, there is no more space for more variables.",
     }},
    // A function name that cannot be used, or a function that cannot be loaded.
    {32, kExclamation, {"Continue", "", ""}, "%m",
     {
         "Function names must be unique.  That is already the name of a system function.",
         "Function names must be unique.  That is already the name of a user function.",
         "That name is too long.  Function names must be %d characters or less.",
         "That is a reserved word.  It may not be used as the name of a function.",
         "Sorry, memory is full. There is no more space for more functions.",
         "Function names must begin with a letter and may contain only letters, numbers, blanks, and underline "
         "characters and may not contain reserved words.",
         "The DLL %ls could not be loaded. It must be located in the course directory, KV3 directory, your Windows "
         "directory or the Windows System directory.",
         "The DLL could not be loaded. Please select another.",
         "The DLL %ls does not contain %ls().",
         "Function %ls() cannot be loaded because the DLL %ls does not contain the ordinal entry point %ls.",
         "Invalid return type. It must be: byte, word, dword, float, double, string, char, short, long, pointer or "
         "void.",
         "Invalid argument type. It must be a comma-separated list of: byte, word, dword, float, double, string, "
         "char, short, long, pointer or void.",
         "No function name specified",
         "Cannot find the DLL_HEADER resource for %ls().",
         "Unable to load the DLL_HEADER resource for %ls(). LoadResource() or LockResource() failed.",
         "The DLL_HEADER resource for function %ls() specifies an invalid return type. It must be exactly one of "
         "\"CBIWLUFDPSV\".",
         "The DLL_HEADER resource for function %ls() specifies an invalid argument list. The list must consist "
         "entirely of characters from \"ACBIWLUFDPSV\".",
         "Unable to load DLL \"%ls\". A DLL with the same module name is already loaded from \"%ls\". Another "
         "application may be using it. To load the new DLL, close all applications using the other one, or restart "
         "Windows.",
     }},
    {40, kExclamation, {"OK", "", ""}, "There is not enough memory to complete the operation.", {}},
    // A value too long for the Variables dialog's fields (sub-message 1
    // Initial, 2 Current).
    {211, kExclamation, {"Continue", "", ""},
     "Only the first %d characters of the %m Value of this variable can be displayed in this dialog.  If you modify "
     "the %m Value it will be permanently truncated.",
     {"Initial", "Current"}},
    {212, kQuestion, {"Yes", "No", ""}, "Are you sure you want to permanently store the truncated %m Value?",
     {"Initial", "Current"}},
    // A framework dialog that cannot open, cancel or save.
    {9, kStop, {"Cancel", "", ""}, "%m",
     {
         "The requested dialog box cannot be displayed.  Memory is full or the application file is damaged.",
         "There is not enough memory available to display the dialog.",
         "An error has occurred while canceling.  Some or all of the changes made cannot be undone.",
         "There is not enough memory available to save your changes.",
     }},
    // A sound with more channels than wave output plays (it plays that many).
    {60, kExclamation, {"OK", "", ""}, "There are more than %d channels of sound used.", {}},
    // Video: the Video Setup dialog cannot be filled (17); a video device
    // does not answer (18) or none is chosen (208), either offering the setup
    // dialog; the chosen devices do not work (19).
    {17, kExclamation, {"OK", "", ""}, "%m",
     {
         "No communication ports exist or all are busy. No video is possible at this time.",
         "Insufficient memory. No video available.",
         "No video drivers could be found. Video disabled.",
     }},
    {18, kExclamation, {"&Setup Video", "&Continue Without Video", ""},
     "Unable to communicate with the current %m device.", {"player", "overlay"}},
    {208, kExclamation, {"Setup Video", "Continue Without Video", ""},
     "There are no Player or Overlay Video Device Drivers selected.", {}},
    {19, kExclamation, {"OK", "", ""}, "%m",
     {
         "You must select a com port and video device.",
         "Unable to communicate with %s.",
         "Unable to load driver %s.",
         "Insufficient memory. No video available.",
         "Unable to set the selected Chromakey color with %s.",
     }},
    // A file dialog that failed, with the failure's code.
    {91, kStop, {"OK", "", ""}, "Couldn't get file name.  CommDlgExtendedError() = %ld.", {}},
    // A file name that the chosen volume cannot hold.
    {239, kExclamation, {"OK", "", ""}, "%m",
     {
         "",
         "The filename format is incorrect, probably because long filenames are not supported on this volume. "
         "Please use a valid name.",
     }},
    // Opening a file that cannot be written.
    {14, kExclamation, {"OK", "Cancel", ""}, "Warning: %m.  You will not be able to save any changes you make to it.",
     {
         "the file \"%s\" is locked",
         "the file \"%s\" is read-only",
         "the file \"%s\" is already open by another user",
     }},
    {15, kStop, {"Cancel", "", ""}, "%m",
     {
         "The file \"%s\" cannot be opened because the following error has occurred: %s.",
         "The new file cannot be created because the following error has occurred: %s.",
         "The file \"%s\" cannot be saved because the following error has occurred: %s.",
         "There is not enough memory available to open \"%s\".  Try closing other applications to free up "
         "memory.",
         "Cannot replace the original file \"%s\" in conversion.  Choose another file name.",
         "The records file cannot be created because the following error has occurred: %s.",
     }},
    {39, kQuestion, {"&Yes", "&No", "Cancel"}, "Save changes to \"%s\"%m?",
     {
         " ",
         " before starting application \"%s\"",
         " before running file \"%s\"",
         " before re-opening as read-only",
         " ",
     }},
    {85, kQuestion, {"&Yes", "&No", ""}, "Save changes to \"%s\"%m?",
     {
         " ",
         " before starting application \"%s\"",
         " before running file \"%s\"",
         " before re-opening as read-only",
         " ",
     }},
    {50, kExclamation, {"&Open Read-Only", "Cancel", ""},
     "There is not enough space on drive %s to open this file for editing. You can open it in read-only mode but you "
     "will not be able to save any changes.",
     {}},
    // Another copy of the program lives but does not answer whether it has
    // a file open: the first button ends the wait, the second waits longer.
    {250, kExclamation, {"2Cancel", "1&Wait", ""},
     "Another copy of Korvana is not answering. It may have the file \"%s\" open.  Wait for it to answer, or "
     "cancel?",
     {}},
    {251, kExclamation, {"&Open Read-Only", "&Wait", ""},
     "Another copy of Korvana is not answering. It may have the file \"%s\" open.  Wait for it to answer, or open "
     "the file read-only?",
     {}},
    {52, kInformation, {"OK", "", ""},
     "The file \"%s\" is on a removable disk.  Leave the disk in its drive while the file is open.",
     {}},
    // The clipboard exchange of button images.
    {40, kExclamation, {"OK", "", ""}, "There is not enough memory to complete the operation.", {}},
    {41, kExclamation, {"OK", "", ""}, "%m",
     {
         "Unable to access the clipboard.  Another application has it open.",
         "Not enough memory to support alternate clipboard formats.",
         "Unable to paste the contents of the clipboard.  The importer \"%ls\" is not in the KV3 application "
         "directory or it is not the correct version.",
         "Cannot paste the contents of the clipboard, it has too many objects.",
     }},
    {49, kExclamation, {"2Cancel", "1Continue", ""},
     "There is probably not enough space to save \"%s\" on drive %s. Click Cancel to choose another disk or "
     "click Continue to try anyway.",
     {}},
    {98, kInformation, {"Continue", "", ""}, "Calculation icon \"%s\" was interrupted. Execution paused.", {}},
    {126, kExclamation, {"Continue", "Cancel", ""},
     "An expression in icon \"%s\" could not be converted. Its failing lines have been commented out with "
     "\"--\".",
     {}},
    {99, kExclamation, {"OK", "Cancel", ""},
     "A variable or function name conflicts with new variables, functions, or keywords. It has been renamed as "
     "\"%s\". Any additional conflicts will be resolved similarly.",
     {}},
    {115, kExclamation, {"Continue", "&Don't Show Further Errors", ""}, "%$%m",
     {
         "There is not enough memory to load a component needed by this file (%1$ls). The file may not run "
         "correctly.",
         "Unable to locate a component needed by this file (%1$ls). The file may not run correctly.",
         "Unable to load a component needed by this file (%1$ls). [LoadLibrary reports error %2$ld.]",
         "Unable to execute a user code function in icon \"%1$ls\". It may have been deleted. Try reloading the "
         "function.",
         "Unable to execute a user code function. [Error code %1$ld.]",
         "Unable to execute a user code function in icon \"%1$ls\". The number of parameters in the function "
         "definition differ from the number passed to the function. Open the icon and correct the function call.",
         "Unable to execute a user code function. There is no entry point named \"%1$ls\" in the DLL.",
         "Invalid or discarded handle returned from user code function %1$ls. Result ignored.",
         "String returned from user code function %1$ls is too long. It will be truncated to %2$ld bytes.",
         "String returned from user code function %1$ls is not zero-terminated. It will be truncated.",
         "This file is not loadable as a native %1$d bit dll on this platform (%2$ls).",
     }},
    {207, kStop, {"Continue", "&Quit", ""}, "A serious error has occurred: Could not load message resource #%d.",
     {}},
    {53, kExclamation, {"Continue", "", ""},
     "Unable to display a graphic because there is not enough memory.  A gray box will be temporarily drawn in "
     "its place.",
     {}},
    // The session of the host cannot end while a dialog of the program is
    // open.
    {47, kExclamation, {"1Continue", "", ""}, "Unable to close Korvana. Please close all dialog boxes first.", {}},
    {55, kExclamation, {"2&Quit", "1Continue", ""},
     "System problem: \"%s\" \nThis file may not work properly the rest of this session.  Records of this "
     "session will not be saved.",
     {}},
    {45, kExclamation, {"2&Quit", "1Continue", ""},
     "Unable to display \"%s\" because memory is full or too many objects on screen.  Other objects may also fail "
     "to appear.  Records of this session will not be saved.",
     {}},
    {56, kExclamation, {"2&Quit", "1Continue", ""},
     "Unable to display \"%s\" because %m.  If you continue other objects may also fail to appear.",
     {
         "memory is full",
         "an error occured when reading the icon (probably bad data).",
         "an unknown error occurred",
     }},
    {57, kExclamation, {"Continue", "", ""},
     "System problem: \"%s\" \nRecords for this session will not be saved.  Your next session will begin at the "
     "same point this one did.",
     {}},
    // A compaction of the display sequence numbers that could not free any.
    {58, kExclamation, {"Continue", "", ""},
     "Too many display objects on the screen. The maximum is about %d. Some objects may not be erased properly.",
     {}},
    {113, kExclamation, {"OK", "Cancel", ""},
     "A cursor with ID \"%d\" which looks identical to the cursor you are loading already exists.\n\nClicking Cancel "
     "will return with that cursor selected.",
     {}},
    {93, kExclamation, {"OK", "", ""}, "%m",
     {
         "There are no cursors in the file \"%ls\". Operation canceled.",
         "Not enough memory to add a cursor.",
         "Not enough memory to copy a cursor.",
         "Not enough memory to create a cursor.",
         "Error during creation of cross-platform cursor data.",
         "There was an internal error during an operation on the cursors.",
     }},
    {23, kExclamation, {"Continue", "", ""},
     "A duplicate Modlet has been encountered in your Modlets folder(s). Please quit and remove the duplicate to "
     "avoid a possible conflict.",
     {}},
    // A jump between pieces that could not be made.
    {28, kExclamation, {"Continue", "", ""}, "JumpFile function cancelled.  %m",
     {
         "No filename is specified.",
         "Records Folder specified not on-line.",
         "Error creating folders specified in Records Folder.",
         "Not enough memory to transfer variables.",
         "Jump stack is full. You should restart this piece.",
         "Not enough memory to jump. Please quit and try again, or allocate more memory to Korvana.",
         "The previous piece could not be opened again.",
     }},
    {24, kExclamation, {"OK", "", ""}, "The transition Modlet (\"%s\") specified by this icon is not available.", {}},
    {25, kQuestion, {"Don't Load", "Load", ""},
     "The folder \"%s\" beside this piece holds Modlets: program code that came with the file. Load them?", {}},
    {79, kExclamation, {"Continue", "", ""}, "Cannot %m because that would exceed limit of %m libraries.",
     {
         "link library \"%s\"",
         "link library",
         "17 linked",
     }},
    // Library windows: link names and the access change.
    {62, kExclamation, {"Continue", "", ""},
     "The link name \"%s\" is used for another icon.  Enter a different link name.", {}},
    {64, kQuestion, {"1&Relink", "3Cancel", "2&Break"},
     "Icons are attached to this library icon using the old library name \"%s\".  Do you want to re-link the icons "
     "to the new library link \"%s\", break the links, or cancel?",
     {}},
    {107, kExclamation, {"1Discard changes", "2Cancel", ""},
     "Changing the access privileges to \"%s\" will remove changes made to it.    You may want to save these "
     "changes to another file first.",
     {}},
    {87, kExclamation, {"Continue", "", ""}, "Error occurred %m.  Operation canceled.",
     {
         "copying expression: (error %d)",
         "copying icon: %s",
         "linking icons",
         "adding library",
         "sorting library window",
         "copying expression: user function \"%s\" has a conflicting definition",
         "adding icon to library",
     }},
    {117, kExclamation, {"OK", "", ""}, "%m",
     {
         "Not enough memory to add a button.",
         "",
         "",
         "",
         "",
         "There was an error while trying to add an image to the button.",
         "Not enough memory to edit the button.",
         "",
         "",
         "",
         "Bad button data found while converting from the other platform. The piece may be unusable.",
         "Button data found while converting from the other platform has an unsupported version. (Convert on "
         "that platform). The piece may be unusable.",
     }},
    {120, kExclamation, {"OK", "", ""}, "%m",
     {
         "",
         "Optimizing button images. This only needs to be done once. Save the file, or re-create your model after "
         "optimization is complete.",
         "The button data in this file is too old to be converted. Please use version 3.0 to convert this file.",
     }},
    {100, kExclamation, {"OK", "", ""}, "Find/Change complete%m",
     {": No more matches.", ": No matching text was found.", ": Aborted.", "."}},
    {222, kExclamation, {"OK", "", ""}, "%m",
     {
         "",
         "",
         "",
         "A problem occured (probably) while saving a button, and the authoring data was lost. This data will be "
         "rebuilt, but some names will be lost.",
     }},
    // Failures of the styled-text editor's layout.
    {22, kStop, {"Cancel", "", ""}, "The %m is full.  You must cancel the selected operation.",
     {
         "disk",
         "computer memory",
     }},
    {229, kStop, {"Cancel", "", ""}, "The current text operation failed because %m You must cancel this operation.",
     {
         "the number of lines grew larger than 8000.",
     }},
    {1, kExclamation, {"Continue", "", ""}, "%ls Please correct your expression.", {}},
    // Sending a file by mail: a changed or untitled file is saved first (1
    // the piece, 2 a library); a message that could not be sent says why.
    {233, kQuestion, {"Save", "Cancel", ""}, "The current %m must be saved before attaching it to a mail message.",
     {
         "course",
         "library",
     }},
    {234, kExclamation, {"Continue", "", ""}, "The mail message was not sent because %m.",
     {
         "the system is not set up for MAPI services",
         "the MAPI DLL could not be loaded",
         "the MAPISendDocuments function was not found",
         "there was a general mail failure",
         "the attempted login failed",
         "there is not enough disk space",
         "there is not enough memory",
         "a MAPI error of type %lu occurred",
     }},
    // A boolean page-search query that failed to compile; sub-message = error code.
    {232, kExclamation, {"OK", "", ""}, "Search Failed - %m",
     {
         "missing right parenthesis.",
         "possible error in search criteria.",
         "syntax error in search criteria",
         "problems with end of search criteria",
         "search criteria missing.",
         "missing left parenthesis.",
     }},
    {214, kExclamation, {"Stop", "Continue", ""},
     "If you stop the reformatting, some text objects will be incorrectly formatted and may be clipped off.  The "
     "reformatting can be completed by pressing the Reformat button in the Font Mapping dialog (available from File "
     "Setup).",
     {}},
    // Saving the course file.
    {34, kExclamation, {"Continue", "", ""}, "%m",
     {
         "There isn't enough space to %m \"%s\" on this disk.  An additional %ld bytes are needed.",
         "save",
     }},
    {35, kStop, {"Cancel", "", ""}, "%m",
     {
         "Unable to save the file because of the following error: %s.",
     }},
    // Operations between maps and libraries.
    {63, kExclamation, {"OK", "", ""},
     "Content libraries support display, interaction, sound, movie, and calc icons only.  Icon \"%s\" will not be "
     "added.",
     {}},
    {65, kExclamation, {"OK", "", ""}, "Icon \"%s\" is already linked.  It will not be added to the content library.",
     {}},
    {70, kQuestion, {"&Fix Links", "&Break Links", ""},
     "One or more course icons are linked to icon \"%s\".  Fix these links to point to the new library?", {}},
    // The library link dialogs' updates from library icons.
    {71, kQuestion, {"&Update", "Cancel", ""}, "Update selected course %m to current options from library icon \"%s\"?",
     {"icon", "icons"}},
    {72, kExclamation, {"OK", "", ""}, "Cannot update icon \"%s\".", {}},
    {73, kExclamation, {"OK", "", ""}, "Broken links will not be updated.", {}},
    {74, kQuestion, {"&Update", "Cancel", ""}, "Update selected course %m?",
     {"icon to current options from its linked library icon", "icons to current options from their linked library icons"}},
    // Editing the link of hot text.
    {202, kExclamation, {"OK", "", ""},
     "You must apply a text style that contains interactivity before editing a hyperlink.", {}},
    {75, kQuestion, {"&Link", "Cancel", ""}, "Relink icon \"%s\" to icon \"%s\" in library \"%s\"?", {}},
    {76, kQuestion, {"&Link", "Cancel", "Link &All..."}, "Relink icon \"%s\" to icon \"%s\" in library \"%s\"?", {}},
    {77, kQuestion, {"&Link All", "Cancel", ""}, "%m",
     {
         "Relink %d icon using icon \"%s\", link name \"%s\" in library \"%s\"?",
         "Relink %d icons using icon \"%s\", link name \"%s\" in library \"%s\"?",
     }},
    {78, kStop, {"OK", "", ""}, "Cannot relink icon \"%s\".", {}},
    {86, kExclamation, {"OK", "", ""}, "@ expressions are not allowed in library icons.  Operation canceled.", {}},
    // The icon clipboard: copy, cut, clear and paste of icons.
    {6, kExclamation, {"&Delete", "Cancel", ""},
     "If you delete those icons \"Undo\" will be temporarily inactive because the computer memory is not big "
     "enough to hold them.",
     {}},
    {16, kExclamation, {"OK", "", ""},
     "Sorry, can't %m this.  The %m contains icons created with a different version of %s.",
     {"paste", "load", "clipboard", "model"}},
    {66, kExclamation, {"OK", "", ""}, "%m",
     {
         "One or more pasted icons are linked course icons.  They will not be added to the content library.",
         "Content libraries support display, interaction, sound, movie, and calc icons only.  One or more icons "
         "will not be pasted.",
         "One or more pasted icons contain @ references to other icons.  They will not be added to the content "
         "library.",
     }},
    {68, kExclamation, {"Continue", "Cancel", ""},
     "This operation will break one or more links from the course file.", {}},
    {80, kExclamation, {"OK", "", ""}, "Pasting the %m would exceed limit of 17 linked libraries.  Paste canceled.",
     {"", "", "clipboard", "model"}},
    {217, kExclamation, {"OK", "", ""}, "Sorry, can't %m this.  The %m %m.",
     {"paste", "load", "clipboard", "model", "contains bad data", "had an internal error"}},
    {227, kExclamation, {"&Continue", "&Disable this Warning", "&Help"},
     "The icon \"%s\" contains a non-interactive OLE object that is referenced by an OLE system function.\nCheck "
     "\"Package as OLE Object\" in the Object Attributes dialog to make the object interactive.",
     {}},
    {225, kExclamation, {"OK", "", ""},
     "The file path is missing for user code \"%s\".  Reload user code to correct this.", {}},
    // Models: a listed model whose file is gone, and reading a model file.
    {20, kExclamation, {"OK", "", ""}, "Sorry, the model \"%s\" does not exist.  Please reload it.", {}},
    {21, kExclamation, {"OK", "Cancel", ""}, "%m",
     {
         "File \"%s\" is not a model.",
         "The description for model \"%s\" is: \"%s\".",
         "Model \"%s\" is an older version and cannot be read.",
         "File \"%s\" does not exist.",
         "Model \"%s\" is a newer version and cannot be read.",
         "File \"%s\" is damaged or is not a model file.",
         "The file \"%s\" cannot be opened because the following error has occurred: %s.",
     }},
    {11, kExclamation, {"OK", "", ""}, "%m",
     {
         "The movie file \"%s\" could not be read.",
         "There is not enough memory to read the movie file \"%s\".",
         "No movie importers were found. Try re-installing the Korvana software.",
         "The movie preview window could not be made.",
         "No movie importer or movie driver reads files like \"%s\".",
         "Not enough memory to view the image. Try saving the file first.",
         "No System Timer available for frame advance. You may still paste the movie.",
         "",
         "The movie importers are missing, or the ones found are out-of-date versions. Try re-installing the Korvana "
         "software.",
         "",
         "",
         "The movie file \"%s\" is damaged.",
         "",
         "The movie file \"%s\" holds frames that cannot be read.",
     }},
    // Cut, copy or clear of a selection that holds part of a branching
    // icon's attached icons.
    {2, kExclamation, {"&Select All Attached Icons", "Cancel", ""},
     "Interaction, Decision, and Framework icons cannot be cut or deleted unless all of their attached icons are "
     "selected.",
     {}},
    {3, kQuestion, {"1&Selected Icons Only", "3Cancel", "2&All Attached Icons"},
     "%m \"%s\" has %d icons attached, but only %d are selected.  %m...",
     {"Interaction", "Decision", "Framework", "Cut", "Copy", "Delete"}},
    // A paste into a library of icons that had users when they were cut.
    {69, kQuestion, {"&Relink", "&Break Links", ""},
     "One or more course icons were linked to the pasted icons when they were cut.  Relink those course icons to the "
     "pasted icons?",
     {}},
    // Help that cannot be shown: the help folder's path.
    {114, kExclamation, {"OK", "", ""}, "The help file \"%s\" could not be opened.", {}},
    // Packaging a piece whose library links are broken.
    {82, kQuestion, {"&Package", "Cancel", ""}, "File \"%s\" contains broken links.  Package anyway?", {}},
    // A sound import that failed.
    {33, kExclamation, {"Continue", "", ""}, "%m",
     {
         "The importer reported an error with that sound.",
         "Not enough memory to import the sound.",
         "Error writing the sound to your course.  You may be out of temporary disk space.",
         "There is no importer to import that sound.",
         "",
         "",
         "There appears to be an error in the importer.",
     }},
    // A sound that could not be played: the icon's title and the error's text.
    {90, kExclamation, {"Continue", "&Don't Show Further Errors", ""}, "%m",
     {
         "A problem was encountered while trying to play the sound in icon \"%s\".  The %m reports the following "
         "error:  \"%s\".",
         "internal sound driver",
     }},
    {101, kExclamation, {"Continue", "&Dont Show Further Errors", ""},
     "Unable to locate external movie driver for: %s", {}},
    // An external movie file that its driver cannot open for the import.
    {102, kExclamation, {"OK", "", ""}, "Unable to process external movie file: %s", {}},
    {105, kExclamation, {"Continue", "", ""}, "Clipboard data too large - Truncating.", {}},
    // A new icon that the icon model could not make or link.
    {51, kStop, {"OK", "", ""}, "Unable to add a new icon.  Too many icons or insufficient memory.", {}},
    // A Map icon dropped into itself or a map inside it: the two titles.
    {89, kExclamation, {"OK", "", ""},
     "Icon \"%s\" cannot move into map icon \"%s\" because it cannot be moved into itself.  Operation canceled.",
     {}},
};

// The size of the whole array divided by the size of one entry gives the number of templates;
// sub-messages do not count. The value is worked out at compile time, so a new entry is included
// without an edit here. It has to stand below the table, in this file, where the array's length is
// known from its initializer. If g_res_alerts became a pointer, the expression would still compile
// but divide the size of a pointer, and the count would be wrong.
const size_t g_res_alert_count = sizeof g_res_alerts / sizeof g_res_alerts[0];
