// The plug-in host: the program's one plug-in session, opened at start-up
// with the registration cache file, the host's built-in classes registered
// first and then the program's and the shared plug-in folder; the open
// piece's own plug-in folder added and removed with the piece; start-up and
// shutdown notifications to the plug-in classes that registered for them.
//
// Plug-ins beside a piece came with a file: that folder is registered only
// after the author agreed to load it (asked once per folder, the answer kept
// in the settings, "Don't Load" the default). The program's and the shared
// folder are trusted.
//
// Folders are formed as Windows-form paths of at most 260 characters:
//   1 program plug-in folder  the program's folder + "\MODLETS\"
//   2 shared plug-in folder   the support library's shared folder
//   3 piece plug-in folder    the open piece's folder + "\MODLETS\"
//   4 cache file              the Windows folder + "\Korva35.mch"
// Folder masks visit the piece, shared and program folder, in that order.
#pragma once

#include <cstdint>

#include "media/zoxabi.h"

struct ZoxSession;

constexpr int32_t kZoxFolderProgram = 1;
constexpr int32_t kZoxFolderShared = 2;
constexpr int32_t kZoxFolderPiece = 3;
constexpr int32_t kZoxFolderCache = 4;
constexpr uint32_t kZoxMaskProgram = 1;
constexpr uint32_t kZoxMaskShared = 2;
constexpr uint32_t kZoxMaskPiece = 4;
constexpr uint32_t kZoxPathSize = 260;
constexpr int32_t kZoxScanDepth = 5;
// Strings: the plug-in folder's and the cache file's suffix.
constexpr uint16_t kZoxFolderSuffixString = 7867;
constexpr uint16_t kZoxCacheSuffixString = 7868;
// Alerts: a duplicate registration; the consent for a piece's folder
// (button 1 "Don't Load", button 2 "Load").
constexpr int32_t kZoxConsentLoad = 2;
// The settings section of the consents, one key per folder. The key is the
// SHA-256 digest of the folder's full host path in hexadecimal, so no folder
// name can shape it; the value is the answer, "1" load or "0" not, then "|"
// and that host path for the author to read (the answer alone when the
// settings cannot hold the path). An answer other than exactly "0" or "1"
// counts as not given, and the question is asked.
constexpr const char* kZoxConsentSection = "ModletConsent";

ZoxResult zox_start();
ZoxResult zox_stop();
ZoxSession* zox_get_session();
ZoxResult zox_enum_registrations(ZoxEnumFolderFn callback, void* user, uint32_t mask);
// Fills the buffer (kZoxPathSize characters); 0, or non-zero when the
// folder cannot be formed.
int32_t zox_get_folder(char* buffer, int32_t kind);
bool zox_piece_folder_is_distinct();
ZoxResult zox_add_piece_folder(int32_t* added_out);
ZoxResult zox_remove_piece_folder();
ZoxResult zox_notify_plugins(uint32_t mask, int32_t startup);
ZoxResult zox_notify_one(ZoxDictionary* file, const char* path, uint32_t date_low, uint32_t date_high,
                         uint32_t os_type, ZoxDictionary* modlet, ZoxDictionary* registration,
                         const ZoxGuid* class_id, const ZoxGuid* iid, void* user);
// Whether the author agreed to load the piece folder's plug-ins; asks once
// and keeps the answer.
bool zox_piece_folder_consented(const char* folder);
