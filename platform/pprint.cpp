// The printer device over cairo, and CUPS's lpstat and lp; see pprint.h.
// The only file that includes cairo's headers (kept out of the unity
// batches).
#include "platform/pprint.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"
#include "platform/pproc.h"

namespace {

// Not owned. While it is set, pprint_output_of picks the recorder whatever the driver name.
// Devices made that way dereference it later, so it has to stay set until they are deleted.
PprintRecorder* g_pprint_recorder = nullptr;

enum class PprintOutput { kRecorder, kCups, kPdfFile, kPsFile };

// One printer device context: the page surface's device context, its
// destination and the document in progress.
struct PprintDevice {
  PprintOutput output = PprintOutput::kRecorder;
  std::string device;
  std::string port;
  PprintSettings settings{};
  PprintCaps caps{};
  // The bitmap is the page being drawn. previous_bitmap is what the device context held before,
  // needed to take the page out again before it is deleted.
  GdiId bitmap = 0;
  GdiId previous_bitmap = 0;
  PprintAbortProc abort_proc = nullptr;
  // page_open is set only inside a document. pprint_end_page clears it even when it fails, so a
  // page cannot be ended twice.
  bool in_doc = false;
  bool page_open = false;
  std::string doc_name;
  std::vector<std::string> operations;  // of the open page, recording only
  // The document so far: cairo writes it into bytes, sent at its end.
  std::vector<uint8_t> bytes;
  // Holds a pointer to bytes for as long as it is open, so the device must not move in memory; the
  // map therefore keeps it behind a unique_ptr.
  cairo_surface_t* document = nullptr;
  bool write_failed = false;
};

// An entry lives from pprint_create_dc to pprint_delete_dc, and having one is what makes a device
// context a printer's.
std::map<GdiId, std::unique_ptr<PprintDevice>> g_pprint_devices;

PprintDevice* pprint_device(GdiId dc) {
  auto found = g_pprint_devices.find(dc);
  return found == g_pprint_devices.end() ? nullptr : found->second.get();
}

// Null equals nothing, not even another null. The length test keeps a mere prefix such as "PD"
// from matching "PDF".
bool pprint_same(const char* a, const char* b) {
  return a && b && std::strlen(a) == std::strlen(b) && strncasecmp(a, b, std::strlen(a)) == 0;
}

// The back end a driver name selects; false for a driver that is none of
// ours.
bool pprint_output_of(const char* driver, PprintOutput* out) {
  if (g_pprint_recorder) {
    *out = PprintOutput::kRecorder;
    return true;
  }
  if (pprint_same(driver, "CUPS")) *out = PprintOutput::kCups;
  else if (pprint_same(driver, "PDF")) *out = PprintOutput::kPdfFile;
  else if (pprint_same(driver, "PS")) *out = PprintOutput::kPsFile;
  else return false;
  return true;
}

// How long lpstat may take to answer, and lp to take a job.
constexpr uint32_t kPprintAskMs = 5000;
constexpr uint32_t kPprintSendMs = 60000;

// Whether a CUPS destination's name may be used: printable characters other
// than the blank, '/', '#' and the comma of the "device" setting, no quote
// or backslash, not beginning with '-' (so it is never read as an option),
// and short enough for the settings.
bool pprint_cups_name_ok(std::string_view name) {
  // A name as long as the field is refused too, since the terminating zero needs the last byte.
  if (name.empty() || name.size() >= sizeof PprintSettings{}.device || name[0] == '-') return false;
  for (const char c : name) {
    // Taken as unsigned so that bytes from 0x80 up fail the upper bound instead of turning
    // negative. A zero byte fails the first test, before strchr could match it with its own
    // terminator.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::strchr("/#,'\"\\", c)) return false;
  }
  return true;
}

// Whether CUPS knows the destination: a name it could have given.
bool pprint_cups_has(const char* name) { return name && pprint_cups_name_ok(name); }

// CUPS's default destination from "lpstat -d": the line
// "system default destination: NAME"; empty when there is none or the
// answer is not of that form.
std::string pprint_cups_default() {
  std::string answer;
  if (!pproc_run_and_read({"lpstat", "-d"}, &answer, 4096, kPprintAskMs)) return "";
  constexpr std::string_view kPrefix = "system default destination:";
  size_t at = 0;
  while (at < answer.size()) {
    size_t end = answer.find('\n', at);
    if (end == std::string::npos) end = answer.size();
    std::string_view line(answer.data() + at, end - at);
    // Moved past the line break before the test below, so that skipping a line still advances.
    // After a last line without a break it lies beyond the end and stops the loop.
    at = end + 1;
    if (line.substr(0, kPrefix.size()) != kPrefix) continue;
    line.remove_prefix(kPrefix.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    // The first line with the prefix decides. A name that is refused counts as no default, which
    // leads pprint_default_destination to the PDF file.
    return pprint_cups_name_ok(line) ? std::string(line) : "";
  }
  return "";
}

// Cuts text that does not fit and terminates the result; size must be at least 1, or size - 1
// would wrap around.
void pprint_copy(char* buffer, size_t size, std::string_view text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// The settings used when the caller brings none: A4, portrait, 300 dpi, or the recorder's values.
// pprint_output_of must have chosen the output first, as the recorder is read without a null test.
PprintSettings pprint_own_settings(PprintOutput output, const char* device) {
  PprintSettings s{};
  pprint_copy(s.device, sizeof s.device, device ? device : "");
  s.paper = PPRINT_PAPER_A4;
  s.orientation = PPRINT_PORTRAIT;
  s.dpi = 300;
  if (output == PprintOutput::kRecorder) {
    s.paper = g_pprint_recorder->paper;
    s.orientation = g_pprint_recorder->orientation;
    s.dpi = g_pprint_recorder->dpi;
  }
  return s;
}

bool pprint_reachable(PprintOutput output, const char* device, const char* port) {
  switch (output) {
    case PprintOutput::kRecorder: return g_pprint_recorder->has_destination;
    // The form of the name is the whole test; no process is started for it.
    case PprintOutput::kCups: return pprint_cups_has(device);
    case PprintOutput::kPdfFile:
    case PprintOutput::kPsFile: return port && *port;
  }
  return false;
}

PprintCaps pprint_caps_of(const PprintSettings& s, PprintOutput output) {
  int32_t width = 0, height = 0;
  pprint_paper_size(s.paper, &width, &height);
  if (s.orientation == PPRINT_LANDSCAPE) std::swap(width, height);
  const int32_t dpi = s.dpi > 0 ? s.dpi : 300;
  PprintCaps caps{};
  // Paper sizes are in tenths of a millimetre, 254 to the inch. A4 at 300 dpi gives 2100 * 300 /
  // 254 = 2480 pixels across and 2970 * 300 / 254 = 3507 down, both rounded down.
  caps.horzres = static_cast<int32_t>(int64_t{width} * dpi / 254);
  caps.vertres = static_cast<int32_t>(int64_t{height} * dpi / 254);
  caps.logpixelsx = dpi;
  caps.logpixelsy = dpi;
  caps.bitblt = output != PprintOutput::kRecorder || g_pprint_recorder->bitblt;
  return caps;
}

// cairo's write callback: closure is the device's bytes, and output is appended in the order it
// comes.
cairo_status_t pprint_collect(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The page size in PostScript points.
void pprint_points(const PprintDevice& d, double* width, double* height) {
  *width = d.caps.horzres * 72.0 / d.caps.logpixelsx;
  *height = d.caps.vertres * 72.0 / d.caps.logpixelsy;
}

// The recorder needs a cairo document only when it was given a path to write the PDF to.
bool pprint_wants_document(const PprintDevice& d) {
  return d.output != PprintOutput::kRecorder || !g_pprint_recorder->pdf_path.empty();
}

bool pprint_open_document(PprintDevice* d) {
  double width = 0, height = 0;
  // Derived from whole pixels, not from the paper: 2480 pixels at 300 dpi make 595.2 points, so
  // the page bitmap fills the page exactly.
  pprint_points(*d, &width, &height);
  d->bytes.clear();
  d->document = d->output == PprintOutput::kPsFile
                    ? cairo_ps_surface_create_for_stream(pprint_collect, &d->bytes, width, height)
                    : cairo_pdf_surface_create_for_stream(pprint_collect, &d->bytes, width, height);
  // cairo reports a failed creation through an error surface, not a null pointer, so the status is
  // asked and the surface still has to be destroyed.
  if (cairo_surface_status(d->document) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(d->document);
    d->document = nullptr;
    return false;
  }
  return true;
}

void pprint_close_document(PprintDevice* d) {
  if (d->document) {
    // Finishing makes cairo write the rest of the document into bytes, so this must come before
    // the bytes are sent or cleared.
    cairo_surface_finish(d->document);
    cairo_surface_destroy(d->document);
    d->document = nullptr;
  }
}

// The page's pixels (0x00RRGGBB, as cairo's RGB24 keeps them) painted on
// one page of the document at the page's size.
bool pprint_add_page(PprintDevice* d) {
  PgdiBitmap* page = pgdi_bitmap(d->bitmap);
  if (!d->document || !page || page->bits != 32) return false;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, page->width);
  // The bitmap's rows are handed over as packed 4-byte pixels, so cairo must want the same row
  // length: 9920 bytes for a width of 2480.
  if (stride != page->width * 4) return false;
  // The image borrows the page's pixels without copying them, so the bitmap has to stay alive
  // until the image is destroyed below.
  cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(page->pixels.data()),
                                                               CAIRO_FORMAT_RGB24, page->width, page->height, stride);
  cairo_t* cr = cairo_create(d->document);
  // Makes one drawing unit one page pixel: at 300 dpi, 72 / 300 = 0.24 points.
  cairo_scale(cr, 72.0 / d->caps.logpixelsx, 72.0 / d->caps.logpixelsy);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_show_page(cr);
  // A cairo context keeps its first error and ignores later calls, so one test at the end covers
  // all the steps above.
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  return ok;
}

int32_t pprint_write_file(const std::string& host_path, const std::vector<uint8_t>& bytes) {
  PhostFile file{};
  if (phostfile_create(host_path.c_str(), &file) != 0) return PPRINT_SP_ERROR;
  uint32_t done = 0;
  // Both results are kept until the file is closed, so a failure does not leave it open. Code 112
  // from either call means a full disk and goes before other errors; comparing done catches a
  // short write.
  const int written = phostfile_write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &done);
  const int flushed = phostfile_flush(file);
  phostfile_close(file);
  if (written == 112 || flushed == 112) return PPRINT_SP_OUTOFDISK;
  if (written != 0 || flushed != 0 || done != bytes.size()) return PPRINT_SP_ERROR;
  return 1;
}

// The whole document to CUPS in one job: written to a file of its own, which
// "lp -d DEST FILE" hands on, then removed.
int32_t pprint_send_cups(const PprintDevice& d) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder && *folder == '/' ? folder : "/tmp") + "/korvana-print-XXXXXX";
  // mkstemp replaces the X's in place, so afterwards path names the file that was created.
  const int fd = mkstemp(path.data());
  if (fd < 0) return PPRINT_SP_ERROR;
  size_t done = 0;
  while (done < d.bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an error
    // or no progress ends it and leaves done short.
    const ssize_t n = write(fd, d.bytes.data() + done, d.bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close can still report a failed write, so its result counts too. lp is started only for a
  // complete file, and the file is removed in either case.
  const bool written = close(fd) == 0 && done == d.bytes.size();
  const bool sent = written && pproc_run_and_read({"lp", "-d", d.device, path}, nullptr, 0, kPprintSendMs);
  unlink(path.c_str());
  if (!written) return PPRINT_SP_OUTOFDISK;
  return sent ? 1 : PPRINT_SP_ERROR;
}

void pprint_record(const std::string& event) {
  if (g_pprint_recorder) g_pprint_recorder->events.push_back(event);
}

bool pprint_clear_page(PprintDevice* d) {
  PgdiBitmap* page = pgdi_bitmap(d->bitmap);
  if (!page) return false;
  std::fill(page->pixels.begin(), page->pixels.end(), 0x00FFFFFFu);
  return true;
}

}  // namespace

// Portrait sizes in tenths of a millimetre; an unknown paper number is taken as A4.
void pprint_paper_size(int32_t paper, int32_t* width, int32_t* height) {
  switch (paper) {
    case PPRINT_PAPER_LETTER: *width = 2159, *height = 2794; return;
    case PPRINT_PAPER_LEGAL: *width = 2159, *height = 3556; return;
    default: *width = 2100, *height = 2970; return;
  }
}

// False only when a recorder says it has no destination. An empty name, from the recorder or from
// CUPS, falls back to the PDF file.
bool pprint_default_destination(std::string* device, std::string* driver, std::string* port) {
  std::string name;
  if (g_pprint_recorder) {
    if (!g_pprint_recorder->has_destination) return false;
    name = g_pprint_recorder->device;
  } else {
    name = pprint_cups_default();
  }
  if (name.empty()) {
    // The printer every system has: a PDF file, named when the job ends.
    *device = PPRINT_FILE_DEVICE;
    *driver = "PDF";
    *port = PPRINT_FILE_PORT;
    return true;
  }
  *device = name;
  *driver = "CUPS";
  *port = name;
  return true;
}

bool pprint_destination_settings(const char* driver, const char* device, const char* port, PprintSettings* out) {
  PprintOutput output{};
  if (!pprint_output_of(driver, &output) || !pprint_reachable(output, device, port)) return false;
  *out = pprint_own_settings(output, device);
  return true;
}

bool pprint_query(const char* driver, const char* device, const char* port, const PprintSettings* settings,
                  PprintCaps* out) {
  PprintOutput output{};
  if (!pprint_output_of(driver, &output) || !pprint_reachable(output, device, port)) return false;
  // Settings without a device name count as not given, just as a null pointer does.
  const PprintSettings s = settings && settings->device[0] ? *settings : pprint_own_settings(output, device);
  *out = pprint_caps_of(s, output);
  return true;
}

GdiId pprint_create_dc(const char* driver, const char* device, const char* port, const PprintSettings* settings) {
  PprintOutput output{};
  if (!pprint_output_of(driver, &output) || !pprint_reachable(output, device, port)) return 0;
  if (output == PprintOutput::kRecorder && g_pprint_recorder->fail_create) return 0;
  auto d = std::make_unique<PprintDevice>();
  d->output = output;
  d->device = device ? device : "";
  d->port = port ? port : "";
  d->settings = settings && settings->device[0] ? *settings : pprint_own_settings(output, device);
  d->caps = pprint_caps_of(d->settings, output);
  // An extreme resolution or paper could round down to no pixels; this stops before anything has
  // been created that would need undoing.
  if (d->caps.horzres < 1 || d->caps.vertres < 1) return 0;
  const GdiId dc = pdc_create_memory(0);
  if (!dc) return 0;
  d->bitmap = pbmp_create(d->caps.horzres, d->caps.vertres, 32);
  if (!d->bitmap) {
    pdc_delete(dc);
    return 0;
  }
  d->previous_bitmap = pdc_select_bitmap(dc, d->bitmap);
  pprint_clear_page(d.get());
  // Registered last, so a creation that failed earlier leaves no entry behind.
  g_pprint_devices[dc] = std::move(d);
  return dc;
}

bool pprint_is_printer_dc(GdiId dc) { return pprint_device(dc) != nullptr; }

bool pprint_get_caps(GdiId dc, PprintCaps* out) {
  const PprintDevice* d = pprint_device(dc);
  if (!d) return false;
  *out = d->caps;
  return true;
}

bool pprint_query_escape(GdiId, int32_t) { return false; }

void pprint_set_abort_proc(GdiId dc, PprintAbortProc proc) {
  if (PprintDevice* d = pprint_device(dc)) d->abort_proc = proc;
}

int32_t pprint_start_doc(GdiId dc, const char* name) {
  PprintDevice* d = pprint_device(dc);
  if (!d || d->in_doc) return 0;
  d->doc_name = name ? name : "";
  // in_doc is set only after this succeeds, so after a failure pprint_start_doc can be tried
  // again.
  if (pprint_wants_document(*d) && !pprint_open_document(d)) return 0;
  d->in_doc = true;
  d->page_open = false;
  pprint_record("start_doc " + d->doc_name);
  return 1;
}

// Wipes the pixels and notes of the page before, since one bitmap serves all pages. Nothing
// reaches the document until pprint_end_page.
int32_t pprint_start_page(GdiId dc) {
  PprintDevice* d = pprint_device(dc);
  if (!d || !d->in_doc) return PPRINT_SP_ERROR;
  if (!pprint_clear_page(d)) return PPRINT_SP_OUTOFMEMORY;
  d->operations.clear();
  d->page_open = true;
  pprint_record("start_page");
  return 1;
}

int32_t pprint_end_page(GdiId dc) {
  PprintDevice* d = pprint_device(dc);
  if (!d || !d->in_doc || !d->page_open) return PPRINT_SP_ERROR;
  d->page_open = false;
  // A false answer leaves the page out but the document open; the caller still has to end it with
  // pprint_abort_doc or pprint_end_doc.
  if (d->abort_proc && !d->abort_proc(dc)) return PPRINT_SP_APPABORT;
  if (d->output == PprintOutput::kRecorder) {
    PprintRecorder& r = *g_pprint_recorder;
    ++r.page_ends;
    // Lets a test make a chosen page fail. The count starts with the first page end as 1 and runs
    // on across documents, so the pair (2, -1) makes the second one return -1, with the page
    // neither recorded nor added to the PDF. Results above 0 are ignored.
    for (const auto& [n, result] : r.page_end_results) {
      if (n == r.page_ends && result <= 0) {
        pprint_record("end_page " + std::to_string(result));
        return result;
      }
    }
    pprint_record("end_page");
    r.pages.push_back({std::move(d->operations)});
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
    d->operations.clear();
  }
  if (d->document && !pprint_add_page(d)) return PPRINT_SP_OUTOFMEMORY;
  return 1;
}

int32_t pprint_end_doc(GdiId dc) {
  PprintDevice* d = pprint_device(dc);
  if (!d || !d->in_doc) return PPRINT_SP_ERROR;
  d->in_doc = false;
  // Must precede the switch, as the bytes are complete only once cairo has finished. A page still
  // open is not part of them.
  pprint_close_document(d);
  int32_t result = 1;
  switch (d->output) {
    case PprintOutput::kRecorder:
      pprint_record("end_doc");
      if (!g_pprint_recorder->pdf_path.empty()) result = pprint_write_file(g_pprint_recorder->pdf_path, d->bytes);
      break;
    case PprintOutput::kCups: result = pprint_send_cups(*d); break;
    case PprintOutput::kPdfFile:
    case PprintOutput::kPsFile: {
      std::string host;
      // The port is a Windows-form path, so it goes through the drive map; one without a host form
      // ends in an error and nothing is written.
      result = ppath_to_host(d->port, &host) == 0 ? pprint_write_file(host, d->bytes) : PPRINT_SP_ERROR;
      break;
    }
  }
  d->bytes.clear();
  d->bytes.shrink_to_fit();
  return result;
}

// Does nothing outside a document, which lets pprint_delete_dc call it unconditionally. The
// document is closed before bytes is cleared because finishing still writes into it.
void pprint_abort_doc(GdiId dc) {
  PprintDevice* d = pprint_device(dc);
  if (!d || !d->in_doc) return;
  d->in_doc = false;
  d->page_open = false;
  pprint_close_document(d);
  d->bytes.clear();
  pprint_record("abort_doc");
}

void pprint_delete_dc(GdiId dc) {
  PprintDevice* d = pprint_device(dc);
  if (!d) return;
  pprint_abort_doc(dc);
  // The page bitmap is deselected before it is deleted, and the entry is erased last because d
  // points into it.
  pdc_select_bitmap(dc, d->previous_bitmap);
  pgdi_delete_object(d->bitmap);
  pdc_delete(dc);
  pprint_record("delete_dc");
  g_pprint_devices.erase(dc);
}

// Notes outside an open page, or for a real printer, are dropped; the others go into the
// recorder's page at pprint_end_page.
void pprint_note(GdiId dc, const std::string& operation) {
  PprintDevice* d = pprint_device(dc);
  if (d && d->output == PprintOutput::kRecorder && d->page_open) d->operations.push_back(operation);
}

bool pprint_recording(GdiId dc) {
  const PprintDevice* d = pprint_device(dc);
  return d && d->output == PprintOutput::kRecorder;
}

void pprint_set_recorder(PprintRecorder* recorder) { g_pprint_recorder = recorder; }

PprintRecorder* pprint_get_recorder() { return g_pprint_recorder; }
