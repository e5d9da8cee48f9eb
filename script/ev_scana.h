// Token streams back to text: the printing of a stream's tokens (the
// source text an author sees when opening a compiled expression) and the
// mapping of the parser's stopping place in a stream to a position in the
// source.
//
// Streams read here may come from a file (the token copy of a stored
// compiled block): every read is bounded by the stream's length, a text
// payload ends at its terminator or the token is malformed, and a malformed
// token ends the walk as the end of the stream would.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pmem.h"
#include "script/ev_scan.h"

// One token of a stream.
struct StreamToken {
  TokenCode code;
  int32_t offset;            // of the code byte
  int32_t size;              // bytes of the whole token (code, payload, terminator)
  const uint8_t* payload;
  int32_t payload_length;
};

// Reads the token at offset (the end token too, as code 0 of size 1).
// False when no byte is left there and for a token that is malformed: an
// unknown code, a payload without its terminator, a fixed payload cut
// short or not followed by its terminator.
bool ev_scana_read_token(const uint8_t* stream, int32_t length, int32_t offset, StreamToken* out);
// Whether the bytes are one whole stream: every token reads as
// ev_scana_read_token reads it, and the end token is the last byte.
bool ev_scana_check_stream(const uint8_t* stream, int32_t length);

// Appends the text of one token, as it prints back for the icon's file.
void ev_scana_token_to_text(NodeId icon, const StreamToken& token, std::string* out);

// A new movable block holding the source text printed back from the token
// copy of a compiled block (zero-terminated); null when the block has no
// token copy, is not a compiled block, or memory runs out.
MemHandle ev_scana_block_to_text(NodeId icon, MemHandle block);

// Maps the parser's stopping offset in the stream (*position on entry) to
// the source position and length of the token it stopped at; the whole
// text (0 and its length) when the stop lies at the end of the stream.
void ev_scana_error_position(NodeId icon, const char* source, const uint8_t* stream, int32_t stream_length,
                             int32_t* position, int32_t* length);
