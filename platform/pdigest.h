// Digests of texts: names made from outside texts (folder paths and the
// like) that can hold none of the characters of the text itself.
#pragma once

#include <cstddef>
#include <string>

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string pdigest_sha256_hex(const void* data, size_t size);
