// The current piece: the one course file that is open for authoring and
// running, world 1 of the open worlds, with its file and its user-records
// file. Opening a piece (from the open dialog, the command line, the recent
// list or a jump), making a new untitled one, its titles and file names, and
// finding the files a piece refers to.
//
// Invariants: a piece is open only while the record's file number is set
// and its opening has completed. A failed opening leaves no current piece
// (file number 0), no presentation window and nothing written to the file.
// Before a file is opened, every running instance is asked whether it has
// it open: a read-write opening needs that no instance has it open, a
// read-only opening that none has it open for writing.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/curpiece.h"
#include "piece/open_world.h"  // the file side: types, creating a world's file

class SpecRoot;
class FileSpecList;

// Flags of open_open_file.
constexpr int32_t OPEN_RESTART = 0x1;       // passed to the start from the records
constexpr int32_t OPEN_FOR_RUNNING = 0x2;   // saved windows reopen behind the presentation
constexpr int32_t OPEN_SKIP_RESUME = 0x4;   // the resume icon's calculation does not run

// The program-wide current-piece record.
PieceRecord* open_current_piece();
// 1 when a file number is set and its opening completed, else 0.
int open_is_piece_open();
// Installs the two above as the open piece's service of the floors below
// (core/curpiece), at start-up.
void open_install_piece_service();

// "[Untitled]" for a piece without a file name, else its file name
// (truncated, always terminated).
void open_get_file_title(char* buffer, int32_t size);
// The piece's own title (root property 20) when it has one, else as
// open_get_file_title.
void open_get_piece_title(char* buffer, int32_t size);
// Stores a non-empty title as root property 20, unless it is the file name
// of a piece that has one; otherwise removes the property.
void open_set_piece_title(const char* text);


// The Open File command: closes the current piece after the save question,
// then asks for a file until one opens or the author cancels.
void open_open_file_dialog();
// Sets the user-records file's place and opens the file with no records
// file and no flags: 1 on success.
int32_t open_reopen(SpecRoot* spec);
// Opens a piece as the current piece (the piece open before must be closed
// already): 0, else the error (1223 for a cancelled opening, no message).
// records_spec (null: the piece's own) is its user-records file; flags are
// OPEN_*.
ErrorCode open_open_file(SpecRoot* spec, SpecRoot* records_spec, int32_t flags);
// The alert of a piece that cannot be opened (its file name and the error's
// text), for a caller that must say what the opening leaves unsaid: a file
// that does not exist fails without a message.
void open_report_cannot_open(SpecRoot* spec, ErrorCode error);
// Opens the record's file as world record->file_number, asking the other
// instances first and checking room; the alerts of a failure are shown
// here. 0 or the error (the record's world then closed).
ErrorCode open_open_world(PieceRecord* record, int32_t library, int32_t convert, const char* name,
                          int32_t* converted, int32_t* other_platform);

// The New File command.
void open_new_piece();
// Makes the current piece a new file (null: a new temporary file, the piece
// untitled), with the new-piece settings and a records file: 0 or the error.
ErrorCode open_create_piece(SpecRoot* spec);
// The new-piece settings on the root and, unless skip_records, a new
// user-records file: 0 or the error (the record is closed then).
ErrorCode open_init_new_piece(PieceRecord* record, int32_t skip_records);
// Alert 52 when the file lies on a removable drive; the drive type.
int32_t open_warn_removable_drive(SpecRoot* spec);
void open_ensure_quicktime();
// Whether the left mouse button is down now.
int32_t open_is_mouse_button_down();

// Finds a file a piece refers to: as given (relative to the piece's
// folder), in the folders of the SearchPath variable, in the piece's folder,
// then in the standard folders (the piece's, the program's, the Windows and
// the System folder). The host's current folder and PATH are never
// searched; the current folder is the same afterwards. 0 with a new file
// name in *out; 2 when none.
int32_t open_search_file(SpecRoot* spec, SpecRoot** out);
// Opens the library file that the location list names (searched as above)
// as a library world in a free world slot (2 ... 25), with the same
// questions and alerts as a piece: 0 with the world number and a new file
// name of the file opened; else an error code.
ErrorCode open_open_library_world(FileSpecList* locations, int32_t writable, int32_t how, const char* name,
                                  int32_t* world, SpecRoot** opened);
// Creates a new empty library world in the named file, in a free world
// slot: 0 with the world number, else an error code.
ErrorCode open_create_world(SpecRoot* spec, int32_t library, int32_t* world);

// The name proposed for a file of the type: the file's base name, ".", and
// the type's extension.
void open_make_file_name(SpecRoot* spec, int32_t type, char* out, int32_t size);
