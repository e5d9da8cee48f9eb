// SymbolTable: stable numbers for names compared without regard to case,
// names cut to 31 characters, and the array freed with the table.
#include "core/symdict.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string name_of(const SymbolTable& table, uint32_t position, uint32_t size = 64) {
  std::string buffer(size, 'x');
  if (!symdict_get(&table, position, buffer.data(), size)) return "<none>";
  return buffer.c_str();
}

TEST(SymbolTable, NamesMapToStableNumbers) {
  SymbolTable table;
  ASSERT_EQ(symdict_init(&table), ERR_NONE);
  struct {
    const char* name;
    uint32_t number;
  } cases[] = {
      {"Speed", 1},
      {"SPEED", 1},
      {"Angle", 2},
      {"speed", 1},
      {"", 3},
      {"caf\xE9", 4},          // é
      {"CAF\xC9", 4},          // É
      {"\xF7", 5},             // ÷ has no case partner ...
      {"\xD7", 6},             // ... nor has ×
      {"\xFF\x9A\x9C\x9E", 7}, // ÿ š œ ž
      {"\x9F\x8A\x8C\x8E", 7}, // Ÿ Š Œ Ž
      {"\xDF", 8},             // ß stays
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(symdict_add(&table, c.name), c.number);
  }
  EXPECT_EQ(name_of(table, 1), "Speed");  // as first entered
  EXPECT_EQ(name_of(table, 4), "caf\xE9");
  EXPECT_EQ(name_of(table, 1, 3), "Sp");
  EXPECT_EQ(name_of(table, 0), "<none>");
  EXPECT_EQ(name_of(table, 9), "<none>");
}

TEST(SymbolTable, NamesAreCutTo31Characters) {
  SymbolTable table;
  ASSERT_EQ(symdict_init(&table), ERR_NONE);
  std::string thirty_one(31, 'n');
  EXPECT_EQ(symdict_add(&table, (thirty_one + "A").c_str()), 1u);
  EXPECT_EQ(symdict_add(&table, (thirty_one + "BBBB").c_str()), 1u);
  EXPECT_EQ(symdict_add(&table, std::string(30, 'n').c_str()), 2u);
  EXPECT_EQ(name_of(table, 1), thirty_one);
}

TEST(SymbolTable, ClearRestartsTheNumbering) {
  SymbolTable table;
  ASSERT_EQ(symdict_init(&table), ERR_NONE);
  symdict_add(&table, "one");
  symdict_add(&table, "two");
  symdict_clear(&table);
  EXPECT_EQ(name_of(table, 1), "<none>");
  EXPECT_EQ(symdict_add(&table, "two"), 1u);
}

TEST(SymbolTable, DeletingTheTableFreesItsArray) {
  size_t live = pmem_live_blocks();
  {
    std::unique_ptr<SymbolTable> table = std::make_unique<SymbolTable>();
    ASSERT_EQ(symdict_init(table.get()), ERR_NONE);
    ASSERT_EQ(symdict_init(table.get()), ERR_NONE);  // again: the old array goes
    for (int i = 0; i < 100; ++i) symdict_add(table.get(), std::to_string(i).c_str());
    EXPECT_EQ(pmem_live_blocks(), live + 1);
  }
  EXPECT_EQ(pmem_live_blocks(), live);

  SymbolTable table;
  pmem_fail_after(0);
  EXPECT_EQ(symdict_init(&table), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(symdict_add(&table, "x"), 0u);
}

}  // namespace
