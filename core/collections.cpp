/*
 * Holds the containers' non-template code: the message that ends the program after a failed index
 * check, and the hash that picks a string key's chain.
 */
#include "core/collections.h"

namespace cavalon {

String type_display_name(std::string_view compiler_name, bool is_class) {
  String name(compiler_name.data(), int32_t(compiler_name.size()));
  // The messages name our types as the program knows them, without the namespace.
  name.replace_all("cavalon::", "", 0);
  // Only the outermost type gets the prefix: "cavalon::Array<cavalon::String>" becomes "class
  // Array<String>".
  if (is_class) name.insert(0, "class ");
  return name;
}

void index_out_of_range(std::string_view compiler_name, bool is_class, int32_t index, int32_t count) {
  const String name = type_display_name(compiler_name, is_class);
  fatal_format("Vector<%s>[%d]\r\nmax_index = %d", name.bytes(), int(index), int(count - 1));
}

uint32_t string_key_hash(const String& key) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(key.bytes());
  const int32_t n = key.length();
  uint32_t h = 0x79E2BC9Du;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    h += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24;
  // Leftover bytes are sign-extended, so 0xE9 adds 0xFFFFFFE9, which lowers the wrapping sum by
  // 23.
  for (; i < n; ++i) h += uint32_t(int32_t(int8_t(bytes[i])));
  return h + uint32_t(n);
}

}  // namespace cavalon
