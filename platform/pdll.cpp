// Dynamic libraries of the host behind 32-bit module ids.
// Invariant: dlopen only ever sees an absolute path, and every id in the
// table holds exactly one dlopen reference.
#include "platform/pdll.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "platform/pfile.h"
#include "platform/ppath.h"

namespace {

std::map<PdllModule, void*> g_modules;
PdllModule g_next_module = 1;

using Header = ElfW(Ehdr);

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#else
#error "the ELF machine number of this processor is not known"
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

bool pdll_is_sep(char c) { return c == '\\' || c == '/'; }

bool pdll_is_absolute(const char* path) {
  if (!path) return false;
  if (pdll_is_sep(path[0]) && pdll_is_sep(path[1])) return true;
  return path[0] && path[1] == ':' && pdll_is_sep(path[2]);
}

// The absolute host path of an absolute Windows-form path; 0 or an error.
int host_path(const char* path, std::string* host) {
  if (!pdll_is_absolute(path)) return PFILE_ERR_INVALID_PARAMETER;
  if (int error = ppath_to_host(path, host)) return error;
  if (host->empty() || (*host)[0] != '/') return PFILE_ERR_INVALID_PARAMETER;
  return 0;
}

}  // namespace

int pdll_load(const char* path, PdllModule* out) {
  *out = 0;
  std::string host;
  if (int error = host_path(path, &host)) return error;
  // Read the header first: the loader's own messages do not tell a missing
  // file from a damaged one.
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? PDLL_ERR_MOD_NOT_FOUND : pfile_error_from_errno(errno);
  uint8_t header[sizeof(Header)];
  ssize_t n = read(fd, header, sizeof header);
  close(fd);
  if (n < 0 || !pdll_is_library_header(header, static_cast<size_t>(n))) return PDLL_ERR_BAD_EXE_FORMAT;
  void* handle = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The file is a library of this system, so a failure means something it
  // needs is missing.
  if (!handle) return PDLL_ERR_MOD_NOT_FOUND;
  while (g_next_module == 0 || g_modules.count(g_next_module)) ++g_next_module;
  *out = g_next_module++;
  g_modules[*out] = handle;
  return 0;
}

void pdll_free(PdllModule module) {
  auto it = g_modules.find(module);
  if (it == g_modules.end()) return;
  dlclose(it->second);
  g_modules.erase(it);
}

void* pdll_symbol(PdllModule module, const char* name) {
  auto it = g_modules.find(module);
  if (it == g_modules.end() || !name) return nullptr;
  return dlsym(it->second, name);
}

size_t pdll_header_size() { return sizeof(Header); }

bool pdll_is_library_header(const uint8_t* bytes, size_t count) {
  if (!bytes || count < sizeof(Header)) return false;
  Header header;
  std::memcpy(&header, bytes, sizeof header);
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == kClass &&
         header.e_ident[EI_DATA] == kData && header.e_type == ET_DYN && header.e_machine == kMachine;
}

size_t pdll_live_modules() { return g_modules.size(); }

bool pdll_is_loaded(const char* path) {
  std::string host;
  if (host_path(path, &host) != 0) return false;
  void* handle = dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}
