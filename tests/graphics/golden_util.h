// Golden images of text: a drawing compared pixel for pixel with a PNG under
// tests/data/golden, next to a file holding the render signature of the
// faces it was drawn with. Glyph pixels depend on the glyph engine and on
// the face files, so on a machine whose signature differs the comparison is
// skipped and says why. KORVANA_REGENERATE_GOLDEN=1 rewrites both files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>

#include "platform/pbmp.h"
#include "platform/pgdi.h"
#include "platform/ptext.h"

namespace goldentest {

namespace fs = std::filesystem;

inline fs::path dir() { return fs::path(KORVANA_TEST_DATA) / "golden"; }

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string face_signature(std::initializer_list<const char*> faces) {
  std::string out;
  for (const char* face : faces) out += std::string(face) + ": " + ptext_render_signature(face) + "\n";
  return out;
}

// Why the drawing is not compared (empty: compare it): the references were
// rewritten, or drawn with other faces.
inline std::string skip_reason(GdiId drawn, const fs::path& png, const fs::path& faces, const std::string& signature) {
  const char* regenerate = std::getenv("KORVANA_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1") {
    EXPECT_TRUE(pbmp_save_png(drawn, png.string()));
    std::ofstream(faces, std::ios::binary) << signature;
    return "rewrote " + png.string();
  }
  const std::string wanted = read_file(faces);
  EXPECT_FALSE(wanted.empty()) << "missing " << faces;
  if (!wanted.empty() && wanted != signature) {
    return "the reference was drawn with other faces or another glyph engine:\n" + wanted + "this machine has:\n" +
           signature;
  }
  return "";
}

// Compares every pixel; on a difference the drawing is saved beside the
// test's home as actual_name and the test fails.
inline void compare(GdiId drawn, const fs::path& png, const std::string& actual_name) {
  const std::string bytes = read_file(png);
  ASSERT_FALSE(bytes.empty()) << "missing " << png;
  GdiId golden = pbmp_decode_png(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_NE(golden, 0u) << "unreadable " << png;
  PbmpInfo want{}, got{};
  pbmp_get_info(golden, &want);
  pbmp_get_info(drawn, &got);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  int64_t differing = 0;
  std::string first;
  for (int32_t y = 0; y < std::min(got.height, want.height); ++y) {
    for (int32_t x = 0; x < std::min(got.width, want.width); ++x) {
      if (pbmp_get_color(drawn, x, y) == pbmp_get_color(golden, x, y)) continue;
      if (differing++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  if (differing != 0) {
    const fs::path actual = fs::path(std::getenv("KORVANA_HOME")) / actual_name;
    pbmp_save_png(drawn, actual.string());
    ADD_FAILURE() << differing << " pixels differ from " << png << ", the first at " << first
                  << "; the drawing is in " << actual;
  }
  pgdi_delete_object(golden);
}

// For a drawing that holds no glyph: rewrites the reference when asked,
// else compares with it.
inline void compare_or_rewrite(GdiId drawn, const std::string& png) {
  const char* regenerate = std::getenv("KORVANA_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1") {
    EXPECT_TRUE(pbmp_save_png(drawn, (dir() / png).string()));
    return;
  }
  compare(drawn, dir() / png, fs::path(png).stem().string() + ".actual.png");
}

// Compares the drawing with the reference png (drawn with the faces whose
// signature faces_file holds), saving it as <png stem>.actual.png when it
// differs; the reason the comparison was skipped, or empty.
inline std::string check(GdiId drawn, const std::string& png, const std::string& faces_file,
                         std::initializer_list<const char*> faces) {
  const std::string skip = skip_reason(drawn, dir() / png, dir() / faces_file, face_signature(faces));
  if (skip.empty()) compare(drawn, dir() / png, fs::path(png).stem().string() + ".actual.png");
  return skip;
}

}  // namespace goldentest
