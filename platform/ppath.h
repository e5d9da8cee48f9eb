// Windows-form paths and the host paths they stand for.
//
// Inside, the system names files the Windows way: "C:\docs\a.kv3",
// "\\server\share\a.kv3", "docs\a.kv3", with '\' or '/' as separators, in
// Windows-1252. On the host, C: is the root "/" and other letters are folders
// of a drive map that tests set and the settings may fill (section "Drives" of
// the settings file, one key per letter: D=/mnt/data). A network path is
// reached through the mapped network drive (pnetdrv) whose network path it
// begins with, and from there through the drive map of that drive's letter.
//
// Looking a path up: each component is taken as written when it exists on the
// host, else a name in that folder equal to it without regard to case is
// used, so that names written in another case still find their file. Host
// names are UTF-8; characters without a Windows-1252 form come back as '?'.
#pragma once

#include <string>
#include <string_view>

// Errors of the mapping, with their Windows numbers.
constexpr int PPATH_ERR_PATH_NOT_FOUND = 3;   // no such drive
constexpr int PPATH_ERR_BAD_NET_PATH = 53;    // network path of no mapped drive

// The host path of a Windows-form path; 0 or an error above (an empty path
// is a path not found). A relative path stays relative (to the process's
// current folder), as does a path of the form "C:name".
int ppath_to_host(std::string_view path, std::string* host);
// The Windows form of a host path: an absolute path gets the letter of the
// drive whose folder holds it most closely (C: for anything under "/").
std::string ppath_from_host(std::string_view host);
// The path as a person is shown it: the host form of a Windows-form path, in
// Windows-1252 like every text shown; the path as given when it has none (a
// network path of no mapped drive, a letter of no folder).
std::string ppath_to_display(std::string_view path);

// Maps a letter other than C: to an absolute host folder; null or "" removes
// the letter. C: stays the host root.
void ppath_set_drive(char letter, const char* host_folder);
// Forgets every mapping but C: = "/".
void ppath_reset_drives();
// Reads section "Drives" of the profile file (a Windows-form path): every key
// that is a single letter with an absolute host folder as value maps it.
void ppath_load_drive_map(const char* profile_path);
