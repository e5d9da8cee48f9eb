/* The call table that the program gives to external code (user-code
 * libraries and the libraries of external display objects), as plain C so
 * that such libraries include this header alone.
 *
 * Window messages and the request records they name keep their 32-bit
 * fields. A host address does not fit such a field, so external code lends
 * a block of its own memory for a call and puts the 32-bit id it gets into
 * the field (and into lParam); the program reads and writes a request only
 * within the block its id names. Blocks the program hands out (the text
 * results of messages 0x6008, 0x6009 and 0x600B, the compiled block of
 * 0x6007, blocks made with new_block) are movable blocks named by 32-bit
 * handles, which the caller locks, reads and frees through this table; a
 * block an entry point answers with (a text, saved data) goes back to the
 * program, which takes only such blocks. Likewise the program lends its own
 * memory to an entry point for the length of one call (an object's data and
 * name, the block of saved data it is given back): by id, or for the saved
 * data by handle, to lock and read but not to free. The table's block
 * operations reach no other block of the program.
 *
 * A library that wants the table exports a function named
 * KVP_TAKE_CALL_TABLE; the program calls it once each time it loads the
 * library, before any other call. The table stays valid until the program
 * ends. */
#ifndef KORVANA_PEXTABI_H
#define KORVANA_PEXTABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KvpCallTable {
  uint32_t size; /* bytes of this table */
  /* Sends a message to a window of the program (the presentation window's
   * id is the system variable WindowHandle) and answers its result. */
  int32_t (*send_message)(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam);
  /* Lends size bytes at address for the calls that follow: a non-zero id,
   * 0 when nothing can be lent (no address, or too many blocks lent). */
  uint32_t (*lend)(void* address, uint32_t size);
  /* Ends a lending; ids are not given again soon after. */
  void (*take_back)(uint32_t id);
  /* The address and size of a lent block (the program's lendings to an
   * entry point included); null for an id that names none. */
  void* (*lent_address)(uint32_t id, uint32_t* size);
  /* Movable blocks the program handed out or lent: a new one of size bytes
   * (0 when memory runs out); its address while locked, with its size (null
   * and 0 for any other handle); unlocking a lock taken here; freeing a
   * block the caller owns. Unlocking and freeing answer 1 when done and 0
   * for a handle that names no such block (or no lock taken here, or a
   * block only lent). */
  uint32_t (*new_block)(uint32_t size);
  void* (*lock_block)(uint32_t block, uint32_t* size);
  int32_t (*unlock_block)(uint32_t block);
  int32_t (*free_block)(uint32_t block);
  /* Drawing for external display objects: fills a rectangle (right and
   * bottom exclusive) of a device context given to the entry point with a
   * colour 0x00BBGGRR; 0 when nothing was drawn. */
  int32_t (*fill_rect)(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour);
} KvpCallTable;

#define KVP_TAKE_CALL_TABLE "KvpTakeCallTable"
typedef void (*KvpTakeCallTableFn)(const KvpCallTable* table);

/* The entry point of an external display object: (address of the 56-byte
 * parameter block, entry code) -> its 32-bit answer. */
typedef int32_t (*KvpObjectEntryFn)(void* block, int32_t code);

/* Entry points by ordinal. A shared library of this system has names for
 * its exports but no ordinals, so a library numbers an entry itself: the
 * entry of ordinal n (1 to 65535) is the function it exports under the
 * name KVP_ORDINAL_PREFIX followed by n in decimal without leading zeros
 * ("KvpOrdinal3"), usually an alias of its named export:
 *   extern __typeof(Entry) KvpOrdinal3 __attribute__((alias("Entry")));
 * An entry name "@" followed by decimal digits names it by ordinal. */
#define KVP_ORDINAL_PREFIX "KvpOrdinal"

#ifdef __cplusplus
}
#endif

#endif
