// Exported data objects of ELF shared libraries, read from the file with
// libelf; see pelf.h.
#include "platform/pelf.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/pfile.h"
#include "platform/ppath.h"

namespace {

bool pelf_is_sep(char c) { return c == '\\' || c == '/'; }

bool pelf_is_absolute(const char* path) {
  if (!path) return false;
  if (pelf_is_sep(path[0]) && pelf_is_sep(path[1])) return true;
  return path[0] && path[1] == ':' && pelf_is_sep(path[2]);
}

// Closes what it holds on every return path.
class ElfFile {
 public:
  explicit ElfFile(int fd) : fd_(fd) {
    if (elf_version(EV_CURRENT) != EV_NONE) elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
  }
  ~ElfFile() {
    if (elf_) elf_end(elf_);
    close(fd_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;
  Elf* get() const { return elf_; }

 private:
  int fd_;
  Elf* elf_ = nullptr;
};

// The symbol of that name in the dynamic symbol table; false when none.
bool find_dynamic_symbol(Elf* elf, const char* name, GElf_Sym* out) {
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr shdr;
    if (!gelf_getshdr(scn, &shdr) || shdr.sh_type != SHT_DYNSYM || shdr.sh_entsize == 0) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (!data) continue;
    size_t count = shdr.sh_size / shdr.sh_entsize;
    for (size_t i = 1; i < count; ++i) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(i), &sym)) break;
      const char* symbol_name = elf_strptr(elf, shdr.sh_link, sym.st_name);
      if (symbol_name && std::strcmp(symbol_name, name) == 0) {
        *out = sym;
        return true;
      }
    }
  }
  return false;
}

// The file offset of size bytes at the virtual address, inside the file
// part of one loadable segment; false when no segment holds them all.
bool file_offset_of(Elf* elf, uint64_t address, uint64_t size, uint64_t* offset) {
  size_t count = 0;
  if (elf_getphdrnum(elf, &count) != 0) return false;
  for (size_t i = 0; i < count; ++i) {
    GElf_Phdr phdr;
    if (!gelf_getphdr(elf, static_cast<int>(i), &phdr) || phdr.p_type != PT_LOAD) continue;
    if (address < phdr.p_vaddr) continue;
    uint64_t into = address - phdr.p_vaddr;
    if (into > phdr.p_filesz || size > phdr.p_filesz - into) continue;
    if (phdr.p_offset > UINT64_MAX - into) continue;
    *offset = phdr.p_offset + into;
    return true;
  }
  return false;
}

}  // namespace

int pelf_read_data_symbol(const char* path, const char* symbol, size_t limit, std::vector<uint8_t>* out) {
  out->clear();
  if (!pelf_is_absolute(path) || !symbol) return PFILE_ERR_INVALID_PARAMETER;
  std::string host;
  if (int error = ppath_to_host(path, &host)) return error;
  if (host.empty() || host[0] != '/') return PFILE_ERR_INVALID_PARAMETER;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pfile_error_from_errno(errno);
  ElfFile file(fd);
  Elf* elf = file.get();
  GElf_Ehdr header;
  if (!elf || elf_kind(elf) != ELF_K_ELF || !gelf_getehdr(elf, &header) || header.e_type != ET_DYN)
    return PELF_ERR_BAD_FORMAT;
  GElf_Sym sym;
  if (!find_dynamic_symbol(elf, symbol, &sym) || GELF_ST_TYPE(sym.st_info) != STT_OBJECT ||
      sym.st_shndx == SHN_UNDEF)
    return PELF_ERR_NAME_NOT_FOUND;
  uint64_t offset = 0;
  if (sym.st_size == 0 || sym.st_size > limit || !file_offset_of(elf, sym.st_value, sym.st_size, &offset))
    return PELF_ERR_DATA_NOT_FOUND;
  // The raw reader checks the range against the file's size.
  Elf_Data* chunk = elf_getdata_rawchunk(elf, static_cast<int64_t>(offset), sym.st_size, ELF_T_BYTE);
  if (!chunk || !chunk->d_buf || chunk->d_size != sym.st_size) return PELF_ERR_DATA_NOT_FOUND;
  const uint8_t* bytes = static_cast<const uint8_t*>(chunk->d_buf);
  out->assign(bytes, bytes + chunk->d_size);
  return 0;
}
