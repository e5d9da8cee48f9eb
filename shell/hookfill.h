// Start-up wiring of the hook tables. The floors below the shell call up
// only through tables that they declare and own (core/hooks.h,
// model/hooks.h, ...); each starts with harmless defaults ("no shell"
// answers, notices that do nothing). These functions fill each table with
// the functions of the floors above that answer its calls, one function per
// table.
//
// The program calls hookfill_all once at start-up, before anything else
// runs; the test and benchmark programs call it too, so that every module
// is tested as it runs in the program. A test that puts a fake into a table
// puts the real entries back with the same function.
#pragma once

void hookfill_all();
// The services that several floors share (the plain dialogs, the open piece,
// the progress dialog, the main window), each installed whole by its owner.
void hookfill_shared();
void hookfill_core();
void hookfill_model();
void hookfill_script();
void hookfill_graphics();
void hookfill_engine();
void hookfill_piece();
void hookfill_services();  // the floor of the shell's services below the maps and dialogs
void hookfill_upper();  // the floor of the maps, the dialogs and the editors' windows
