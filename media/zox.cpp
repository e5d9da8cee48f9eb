/*
 * Keeps one plug-in session in g_zox_session from zox_start to zox_stop and decides which folders'
 * plug-ins are registered and notified. Folders are registered between a begin and an end call on
 * the session; notifications run outside that pair, with zox_enum_registrations walking the masked
 * folders and zox_notify_one picking the matching registrations. The piece's folder comes and goes
 * separately: zox_add_piece_folder checks and records it in g_zox_piece_folder, and later visits
 * and zox_remove_piece_folder go by that name.
 */
#include "media/zox.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/curpiece.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "engine/hooks.h"
#include "media/zoxalloc.h"
#include "media/zoxhost.h"
#include "media/zoxsession.h"
#include "platform/pdigest.h"
#include "platform/pfolders.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"
#include "platform/pres.h"
#include "resources/alertids.h"

namespace {

ZoxSession* g_zox_session = nullptr;
// The piece folder registered now: a folder refused is never registered,
// so there is nothing of it to remove.
std::string g_zox_piece_folder;

bool zox_is_sep(char c) { return c == '\\' || c == '/'; }

// The folder without its trailing separators and the suffix appended, cut
// to the buffer.
int32_t zox_form(char* buffer, std::string folder, uint16_t suffix_string) {
  while (!folder.empty() && zox_is_sep(folder.back())) folder.pop_back();
  const char* suffix = pres_find_string(suffix_string);
  folder += suffix ? suffix : "";
  // A 300-character result is cut to n = 259, which puts the NUL at index 259, the buffer's last
  // byte.
  size_t n = std::min<size_t>(folder.size(), kZoxPathSize - 1);
  std::memcpy(buffer, folder.data(), n);
  buffer[n] = 0;
  return 0;
}

// An empty answer stands for every failure: no open piece, no file record, or a folder that cannot
// be read.
std::string zox_piece_folder_base() {
  if (!curpiece_is_open()) return "";
  PieceRecord* piece = curpiece_record();
  if (!piece || !piece->spec) return "";
  char folder[kZoxPathSize] = "";
  if (fspglue_get_folder(piece->spec, folder, sizeof folder) != 0) return "";
  return folder;
}

// Two folder paths name the same folder: the same parts, letter case and
// separators aside.
bool zox_same_folder(const char* a, const char* b) {
  std::string x = a;
  std::string y = b;
  for (std::string* s : {&x, &y}) {
    // "C:\Work\MODLETS\" and "c:/work/modlets" both become "C:\WORK\MODLETS". The cast to unsigned
    // char is needed because toupper is undefined for negative values.
    for (char& c : *s) c = zox_is_sep(c) ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!s->empty() && s->back() == '\\') s->pop_back();
  }
  return x == y;
}

// Prefers the instance tied to the registration and creates one from the class only when there is
// none. A plug-in that cannot be instantiated is passed over, and the result of Notify is dropped,
// so the answer is 0 in each case.
ZoxResult zox_notify_call(ZoxCache* cache, ZoxDictionary* registration, const ZoxGuid* class_id,
                          const ZoxGuid* iid) {
  void* object = nullptr;
  if (cache->ops->GetRegistrationInstance(cache, registration, iid, &object) != 0 || !object) {
    object = nullptr;
    if (zoxlib_create_instance(g_zox_session, class_id, iid, &object) != 0 || !object) return 0;
  }
  // The cast relies on iid being the start-up or shutdown identifier, the two that zox_notify_one
  // lets through.
  auto* notify = static_cast<ZoxNotify*>(object);
  notify->ops->Notify(notify);
  notify->ops->Release(notify);
  return 0;
}

// The consent key of a folder (see kZoxConsentSection) with its host path;
// empty when the folder has no host path, and then nothing is kept.
std::string zox_consent_key(const char* folder, std::string* host) {
  if (ppath_to_host(folder, host) != 0 || host->empty()) return {};
  // The digest covers the host path byte for byte, so a moved or renamed folder gets another key
  // and is asked about again.
  return pdigest_sha256_hex(host->data(), host->size());
}

bool zox_folder_exists(const char* folder) {
  PhostfileIdentity identity{};
  return phostfile_identity(folder, &identity) == 0;
}

}  // namespace

// The buffer must hold kZoxPathSize characters whatever the kind. The cache kind needs no session,
// which lets zox_start ask for it before opening one.
int32_t zox_get_folder(char* buffer, int32_t kind) {
  if (!buffer) return 1;
  switch (kind) {
    case kZoxFolderProgram: {
      std::string dir = pfolders_program_dir();
      if (dir.empty()) return 1;
      return zox_form(buffer, ppath_from_host(dir), kZoxFolderSuffixString);
    }
    case kZoxFolderShared:
      return zoxlib_get_shared_folder(g_zox_session, buffer, kZoxPathSize, true) != 0 ? 1 : 0;
    case kZoxFolderPiece: {
      std::string dir = zox_piece_folder_base();
      if (dir.empty()) return 1;
      return zox_form(buffer, dir, kZoxFolderSuffixString);
    }
    case kZoxFolderCache: {
      std::string dir = pfolders_windows_dir();
      if (dir.empty()) return 1;
      return zox_form(buffer, ppath_from_host(dir), kZoxCacheSuffixString);
    }
    default:
      return 1;
  }
}

ZoxSession* zox_get_session() { return g_zox_session; }

// The table's order decides the visits, not the bit values: mask 3 visits the shared folder (bit
// 2) before the program's (bit 1). A folder that cannot be formed is skipped, and the result of
// one folder's walk does not stop the next.
ZoxResult zox_enum_registrations(ZoxEnumFolderFn callback, void* user, uint32_t mask) {
  ZoxCache* cache = g_zox_session ? zoxlib_get_class_registry(g_zox_session) : nullptr;
  if (!cache) return ZOX_E_NOT_READY;
  static constexpr struct {
    uint32_t bit;
    int32_t kind;
  } kOrder[] = {{kZoxMaskPiece, kZoxFolderPiece}, {kZoxMaskShared, kZoxFolderShared},
                {kZoxMaskProgram, kZoxFolderProgram}};
  for (const auto& f : kOrder) {
    char folder[kZoxPathSize];
    if (!(mask & f.bit)) continue;
    // The piece folder registered stays the one visited until it is
    // removed, also when its piece has closed first.
    if (f.kind == kZoxFolderPiece && !g_zox_piece_folder.empty()) {
      std::snprintf(folder, sizeof folder, "%s", g_zox_piece_folder.c_str());
    } else if (zox_get_folder(folder, f.kind) != 0) {
      continue;
    }
    cache->ops->EnumFolderRegistrations(cache, folder, kZoxScanDepth, callback, user);
  }
  cache->ops->Release(cache);
  return 0;
}

// A non-null user selects the start-up notification, null the shutdown one. The callback is not
// handed the cache, so it takes its own reference and releases it after the call.
ZoxResult zox_notify_one(ZoxDictionary*, const char*, uint32_t, uint32_t, uint32_t, ZoxDictionary*,
                         ZoxDictionary* registration, const ZoxGuid* class_id, const ZoxGuid* iid, void* user) {
  const ZoxGuid* wanted = user ? &kZoxIidStartupNotify : &kZoxIidShutdownNotify;
  if (!iid || !class_id || !zoxlib_guid_equal(iid, wanted)) return 0;
  ZoxCache* cache = g_zox_session ? zoxlib_get_class_registry(g_zox_session) : nullptr;
  if (!cache) return 0;
  zox_notify_call(cache, registration, class_id, iid);
  cache->ops->Release(cache);
  return 0;
}

ZoxResult zox_notify_plugins(uint32_t mask, int32_t startup) {
  // The 1 is only a flag carried in the pointer: zox_notify_one tests it against null and never
  // dereferences it.
  return zox_enum_registrations(zox_notify_one, startup ? reinterpret_cast<void*>(1) : nullptr, mask);
}

ZoxResult zox_start() {
  char cache_path[kZoxPathSize];
  // Without a cache path the session still opens, with null in its place.
  bool have_cache = zox_get_folder(cache_path, kZoxFolderCache) == 0;
  if (ZoxResult r = zoxlib_session_open(nullptr, have_cache ? cache_path : nullptr, &kZoxClsidHostApp,
                                        &g_zox_session)) {
    return r;
  }
  if (ZoxResult r = zoxlib_begin_registration(g_zox_session)) return r;
  // The plug-in folders are registered only when the host's own classes went in; either way the
  // registration cycle is ended below.
  if (zoxlib_register_library(g_zox_session, zoxhost_get_class_object, zoxhost_get_interface,
                              zoxhost_get_class_form, zoxhost_can_unload_now, zoxhost_get_class_info) == 0) {
    for (int32_t kind : {kZoxFolderProgram, kZoxFolderShared}) {
      char folder[kZoxPathSize];
      if (zox_get_folder(folder, kind) == 0) zoxlib_register_folder(g_zox_session, folder, kZoxScanDepth);
    }
  }
  if (ZoxResult r = zoxlib_end_registration(g_zox_session)) return r;
  zox_notify_plugins(kZoxMaskProgram | kZoxMaskShared, 1);
  // A duplicate only raises the alert; the start still succeeds.
  if (zoxlib_check_duplicates(g_zox_session) == ZOX_E_DUPLICATE) message_alert(ALERT_DUPLICATE_MODLET);
  return 0;
}

ZoxResult zox_stop() {
  if (!g_zox_session) return 0;
  // Notifying needs the session's registry, so it comes before the close. Piece plug-ins are not
  // in this mask: zox_remove_piece_folder notifies them and must run earlier, since it answers
  // ZOX_E_NOT_READY once the session is gone.
  zox_notify_plugins(kZoxMaskProgram | kZoxMaskShared, 0);
  zoxlib_session_close(&g_zox_session);
  g_zox_session = nullptr;
  g_zox_piece_folder.clear();
  return 0;
}

// A piece lying in the program's own folder yields the same plug-in folder, which zox_start
// already registers. False also when no piece folder can be formed.
bool zox_piece_folder_is_distinct() {
  char piece[kZoxPathSize];
  if (zox_get_folder(piece, kZoxFolderPiece) != 0) return false;
  for (int32_t kind : {kZoxFolderProgram, kZoxFolderShared}) {
    char other[kZoxPathSize];
    if (zox_get_folder(other, kind) == 0 && zox_same_folder(piece, other)) return false;
  }
  return true;
}

bool zox_piece_folder_consented(const char* folder) {
  std::string host;
  const std::string key = zox_consent_key(folder, &host);
  if (!key.empty()) {
    char stored[kZoxPathSize * 4] = "";
    ini_get_string(stored, sizeof stored, kZoxConsentSection, key.c_str(), "");
    const std::string value = stored;
    // "1|/work/piece" gives "1"; a value without "|" is taken whole, as find then answers npos. An
    // empty value or "10|/work/piece" matches neither answer, so the question is asked.
    const std::string answer = value.substr(0, value.find('|'));
    if (answer == "0" || answer == "1") return answer == "1";
  }
  // Any result other than the Load button counts as a refusal. Without a key the answer is not
  // stored and holds for this call only.
  const bool load = message_alert(ALERT_MODLET_FOLDER, ppath_to_display(folder).c_str()) == kZoxConsentLoad;
  if (!key.empty()) {
    std::string value = load ? "1" : "0";
    const std::string with_path = value + "|" + host;
    if (ini_can_store(kZoxConsentSection, key.c_str(), with_path.c_str())) value = with_path;
    ini_put_string(kZoxConsentSection, key.c_str(), value.c_str());
  }
  return load;
}

ZoxResult zox_add_piece_folder(int32_t* added_out) {
  if (added_out) *added_out = 0;
  if (!g_zox_session) return ZOX_E_NOT_READY;
  if (!zox_piece_folder_is_distinct()) return 0;
  char folder[kZoxPathSize];
  zox_get_folder(folder, kZoxFolderPiece);
  // A folder that is not there holds nothing to agree to.
  if (zox_folder_exists(folder) && !zox_piece_folder_consented(folder)) return 0;
  if (added_out) *added_out = 1;
  if (ZoxResult r = zoxlib_begin_registration(g_zox_session)) return r;
  // Set before registering because the notification below visits the folder by this name, and kept
  // if registering fails, so that zox_remove_piece_folder still unregisters it.
  g_zox_piece_folder = folder;
  ZoxResult r = zoxlib_register_folder(g_zox_session, folder, kZoxScanDepth);
  zoxlib_end_registration(g_zox_session);
  if (r == 0) zox_notify_plugins(kZoxMaskPiece, 1);
  return r;
}

// Removes the piece folder that was registered: a folder not distinct or
// refused was never registered.
ZoxResult zox_remove_piece_folder() {
  if (!g_zox_session) return ZOX_E_NOT_READY;
  if (g_zox_piece_folder.empty()) return 0;
  std::string folder = g_zox_piece_folder;
  // The shutdown notification must precede the clear: with the name empty, the walk would form the
  // folder from whichever piece is open now, or skip it. The local copy keeps the name for
  // unregistering.
  zox_notify_plugins(kZoxMaskPiece, 0);
  g_zox_piece_folder.clear();
  if (ZoxResult r = zoxlib_begin_registration(g_zox_session)) return r;
  ZoxResult r = zoxlib_unregister_folder(g_zox_session, folder.c_str(), kZoxScanDepth);
  zoxlib_end_registration(g_zox_session);
  return r;
}
