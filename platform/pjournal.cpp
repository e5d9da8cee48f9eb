// The power-cut journal of the host file layer (tests only). Invariant: the
// durable bytes of a file are what it held when first seen with every
// operation up to its last completed flush applied; operations after the
// cut never reach the host.
#include "platform/pjournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/pfile.h"

namespace {

struct FileJournal {
  std::vector<uint8_t> durable;
  std::vector<PjournalOp> pending;
};

bool g_pjournal_active = false;
bool g_cut = false;
int64_t g_cut_at = -1;
int64_t g_pjournal_count = 0;
// Journals are kept by the file's identity on the disk, not by its handle:
// a file closed and opened again, or renamed into another's place, is the
// same file with the same unflushed writes.
using FileKey = std::pair<uint64_t, uint64_t>;  // device, inode
std::map<FileKey, FileJournal> g_files;

bool key_of(PhostFile file, FileKey* key) {
  struct stat st;
  if (fstat(file, &st) != 0) return false;
  *key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool key_of_path(const char* host_path, FileKey* key) {
  struct stat st;
  if (stat(host_path, &st) != 0) return false;
  *key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

void apply(std::vector<uint8_t>* image, const PjournalOp& op) {
  if (op.resize) {
    image->resize(static_cast<size_t>(std::max<int64_t>(op.position, 0)));
    return;
  }
  size_t end = static_cast<size_t>(op.position) + op.bytes.size();
  if (image->size() < end) image->resize(end);
  std::copy(op.bytes.begin(), op.bytes.end(), image->begin() + op.position);
}

// The journal of a file, made with its present bytes when it is first seen.
FileJournal& journal_of(PhostFile file) {
  FileKey key{~uint64_t{0}, static_cast<uint64_t>(file)};
  key_of(file, &key);
  auto found = g_files.find(key);
  if (found != g_files.end()) return found->second;
  FileJournal& journal = g_files[key];
  struct stat st;
  if (fstat(file, &st) == 0 && st.st_size > 0) {
    journal.durable.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < journal.durable.size()) {
      ssize_t n = pread(file, journal.durable.data() + done, journal.durable.size() - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    journal.durable.resize(done);
  }
  return journal;
}

// Counts one operation; true when the power is gone for it.
bool power_gone() {
  if (g_cut) return true;
  if (g_cut_at >= 0 && g_pjournal_count >= g_cut_at) {
    g_cut = true;
    return true;
  }
  ++g_pjournal_count;
  return false;
}

}  // namespace

void pjournal_start() {
  g_files.clear();
  g_pjournal_active = true;
  g_cut = false;
  g_cut_at = -1;
  g_pjournal_count = 0;
}

void pjournal_stop() {
  g_files.clear();
  g_pjournal_active = false;
  g_cut = false;
  g_cut_at = -1;
  g_pjournal_count = 0;
}

void pjournal_cut_after(int64_t n) {
  g_cut_at = n;
  g_pjournal_count = 0;
}

bool pjournal_is_cut() { return g_cut; }

void pjournal_power_back() {
  g_cut = false;
  g_cut_at = -1;
}
int64_t pjournal_count() { return g_pjournal_count; }

bool pjournal_file_state(PhostFile file, std::vector<uint8_t>* durable, std::vector<PjournalOp>* pending) {
  FileKey key;
  if (!key_of(file, &key)) return false;
  auto found = g_files.find(key);
  if (found == g_files.end()) return false;
  *durable = found->second.durable;
  *pending = found->second.pending;
  return true;
}

bool pjournal_path_state(const char* host_path, std::vector<uint8_t>* durable, std::vector<PjournalOp>* pending) {
  FileKey key;
  if (!key_of_path(host_path, &key)) return false;
  auto found = g_files.find(key);
  if (found == g_files.end()) return false;
  *durable = found->second.durable;
  *pending = found->second.pending;
  return true;
}

void pjournal_forget_path(const char* host_path) {
  FileKey key;
  if (key_of_path(host_path, &key)) g_files.erase(key);
}

void pjournal_forget(PhostFile file) {
  FileKey key;
  if (key_of(file, &key)) g_files.erase(key);
}

std::vector<uint8_t> pjournal_image(const std::vector<uint8_t>& durable, const std::vector<PjournalOp>& pending,
                                    const std::vector<bool>& keep) {
  std::vector<uint8_t> image = durable;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (i < keep.size() && keep[i]) apply(&image, pending[i]);
  }
  return image;
}

bool pjournal_active() { return g_pjournal_active; }

int pjournal_write(PhostFile file, const void* data, uint32_t count) {
  return pjournal_write_at(file, data, count, static_cast<int64_t>(lseek(file, 0, SEEK_CUR)));
}

int pjournal_write_at(PhostFile file, const void* data, uint32_t count, int64_t position) {
  FileJournal& journal = journal_of(file);
  if (power_gone()) return PFILE_ERR_IO_DEVICE;
  const auto* bytes = static_cast<const uint8_t*>(data);
  journal.pending.push_back({false, position, std::vector<uint8_t>(bytes, bytes + count)});
  return 0;
}

int pjournal_set_size(PhostFile file, int64_t length) {
  FileJournal& journal = journal_of(file);
  if (power_gone()) return PFILE_ERR_IO_DEVICE;
  journal.pending.push_back({true, length, {}});
  return 0;
}

int pjournal_flush(PhostFile file) {
  FileJournal& journal = journal_of(file);
  if (power_gone()) return PFILE_ERR_IO_DEVICE;
  for (const PjournalOp& op : journal.pending) apply(&journal.durable, op);
  journal.pending.clear();
  return 0;
}

int pjournal_rename() { return power_gone() ? PFILE_ERR_IO_DEVICE : 0; }
