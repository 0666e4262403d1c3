/*
 * Decodes a version resource, which is a tree of nodes. Parser::Read decodes one node from a span
 * and moves the cursor to the next node on a 4-byte boundary. Children applies Read across a
 * parent's child bytes. ParseVersionInfo reads the root node, checks its key and the
 * fixed-information signature, and copies eleven 32-bit words. It then walks the StringFileInfo
 * and VarFileInfo subtrees. Every failure is a ModuleError that starts with `what`.
 */
#include "host/load/version_info.h"

#include "host/load/module.h"

namespace gaugehost {

namespace {

// One node of the resource's tree: length, value length, type, a UTF-16 key, the value, then child nodes.
struct Block {
  std::string key;
  std::span<const uint8_t> value;
  uint16_t value_length = 0;
  uint16_t type = 0;
  std::span<const uint8_t> children;
};

class Parser {
 public:
  explicit Parser(const std::string& what) : what_(what) {}

  Block Read(std::span<const uint8_t> data, size_t& at, int depth) const {
    if (depth > 4) throw Fail("nests too deeply");
    if (data.size() < at + 6) throw Fail("is truncated");
    size_t start = at;
    size_t length = U16(data, at);
    Block b;
    b.value_length = U16(data, at + 2);
    b.type = U16(data, at + 4);
    // Subtracting `start` cannot wrap, because the check above guarantees at least 6 bytes remain
    // after it.
    if (length < 6 || length > data.size() - start) throw Fail("has a block longer than the resource");
    std::span<const uint8_t> block = data.subspan(start, length);
    size_t p = 6;
    for (;; p += 2) {
      if (p + 2 > block.size()) throw Fail("has a key without its end");
      uint16_t c = U16(block, p);
      if (!c) break;
      // Non-ASCII UTF-16 characters become '?', so keys compare as plain ASCII strings.
      b.key.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    p = Align(p + 2);
    // Text values count UTF-16 characters, binary values bytes.
    size_t value_bytes = b.type == 1 ? b.value_length * 2u : b.value_length;
    // A value that claims more than its block holds is cut to the bytes left. For example, with p
    // = 40, a 44-byte block and value_bytes 10, the value keeps 4 bytes.
    if (p + value_bytes > block.size()) value_bytes = p > block.size() ? 0 : block.size() - p;
    b.value = block.subspan(std::min(p, block.size()), value_bytes);
    p = Align(p + value_bytes);
    b.children = p < block.size() ? block.subspan(p) : std::span<const uint8_t>();
    // The next sibling starts at the aligned end of this block. A 30-byte block read at 0 leaves
    // `at` at 32.
    at = Align(start + length);
    return b;
  }

  std::vector<Block> Children(const Block& parent, int depth) const {
    std::vector<Block> list;
    // A tail shorter than a node header, such as padding, is ignored rather than treated as
    // truncated.
    for (size_t at = 0; at + 6 <= parent.children.size();) list.push_back(Read(parent.children, at, depth));
    return list;
  }

  static std::string Text(std::span<const uint8_t> value) {
    std::string s;
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
      uint16_t c = U16(value, i);
      if (!c) break;
      s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return s;
  }

  static uint32_t U32(std::span<const uint8_t> d, size_t at) { return U16(d, at) | uint32_t{U16(d, at + 2)} << 16; }
  ModuleError Fail(const std::string& why) const { return ModuleError(what_ + ": version resource " + why); }

 private:
  static uint16_t U16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }
  // Rounds up to a multiple of 4, so 13 becomes 16 and 16 stays 16.
  static size_t Align(size_t n) { return (n + 3) & ~size_t{3}; }
  std::string what_;
};

}  // namespace

VersionInfo ParseVersionInfo(std::span<const uint8_t> data, const std::string& what) {
  Parser parser(what);
  size_t at = 0;
  Block root = parser.Read(data, at, 0);
  if (root.key != "VS_VERSION_INFO") throw parser.Fail("does not begin with VS_VERSION_INFO");
  // 52 bytes hold the signature word, one more word, and the eleven words copied from offset 8.
  if (root.value.size() < 52 || Parser::U32(root.value, 0) != 0xFEEF04BD)
    throw parser.Fail("has no fixed file information");
  VersionInfo v;
  uint32_t* fixed[] = {&v.file_version_ms,
                       &v.file_version_ls,
                       &v.product_version_ms,
                       &v.product_version_ls,
                       &v.flags_mask,
                       &v.flags,
                       &v.os,
                       &v.type,
                       &v.subtype,
                       &v.date_ms,
                       &v.date_ls};
  for (size_t i = 0; i < std::size(fixed); ++i) *fixed[i] = Parser::U32(root.value, 8 + 4 * i);
  for (const Block& info : parser.Children(root, 1)) {
    if (info.key == "StringFileInfo") {
      for (const Block& table : parser.Children(info, 2)) {
        // Strings from every table are appended, but only the last table's key is kept.
        v.table = table.key;
        for (const Block& s : parser.Children(table, 3)) v.strings.emplace_back(s.key, Parser::Text(s.value));
      }
    } else if (info.key == "VarFileInfo") {
      for (const Block& var : parser.Children(info, 2))
        for (size_t i = 0; i + 4 <= var.value.size(); i += 4) v.translations.push_back(Parser::U32(var.value, i));
    }
  }
  return v;
}

}  // namespace gaugehost
