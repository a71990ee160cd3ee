// Arbitrary bytes as callers.tmp, read item by item through an input channel as the merge reads
// them. No item holds a NUL or the end-of-file marker, and none is longer than a text can be.
// Where the bytes hold no quote, marker, NUL or lone LF, the items are exactly the bytes cut at
// commas and line ends, each without its leading blanks and tabs and its trailing blanks. Whatever
// the bytes, the channel (which cuts most items out of its block in one go) gives the same items
// as an item reader that is handed the bytes one at a time. Among the seeds: caller lists with
// LF line ends and with every kind of line end mixed, longer than a block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/memory_file_system.h"
#include "files/files.h"
#include "files/items/item_rules.h"
#include "support/read_item.h"

namespace {

using vantrel::RunError;

// Neither quotes, nor markers, nor NULs, nor an LF that does not follow a CR.
bool isPlain(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '"' || c == 26 || c == 0) return false;
    if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return bytes.size() < vantrel::MAX_TEXT_BYTES;
}

std::string trimmed(const std::string& field) {
  std::size_t start = field.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  std::size_t end = field.find_last_not_of(' ');
  return field.substr(start, end + 1 - start);
}

// The fields of plain bytes: cut at every comma and every CR (with the LF after it); a rest
// after the last cut counts only when it holds something other than blanks.
std::vector<std::string> fieldsOf(const std::string& bytes) {
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == ',' || bytes[i] == '\r') {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      fields.push_back(trimmed(field));
      field.clear();
    } else {
      field += bytes[i];
    }
  }
  if (field.find_first_not_of(' ') != std::string::npos) fields.push_back(trimmed(field));
  return fields;
}

// The bytes of the data one at a time, up to the first end-of-file marker.
class ByteByByte final : public vantrel::ByteSource {
 public:
  explicit ByteByByte(const std::string& bytes) : bytes_(bytes.substr(0, bytes.find('\x1a'))) {}
  int fetch() override {
    if (position_ >= bytes_.size()) {
      ++position_;
      return END;
    }
    return static_cast<unsigned char>(bytes_[position_++]);
  }
  void pushBack() override { --position_; }
  std::string_view buffered() override { return {}; }
  void consume(std::size_t) override {}
  bool atEnd() const { return position_ >= bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

// The items an item reader gives, byte by byte, while the data has a byte left.
std::vector<std::string> itemsByBytes(const std::string& bytes) {
  ByteByByte source(bytes);
  vantrel::ItemReader reader(vantrel::MAX_TEXT_BYTES);
  std::vector<std::string> items;
  while (!source.atEnd()) {
    try {
      std::string item;
      reader.read(source, item);
      items.push_back(item);
    } catch (const RunError&) {
      break;
    }
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  vantrel::test::MemoryFileSystem host;
  vantrel::test::layCallerList(host, bytes);
  vantrel::DosDrive drive(host);
  vantrel::TextFiles files(drive);
  files.openForInput("c:\\qx\\callers.tmp", 1);
  std::vector<std::string> items;
  while (!files.isAtEnd(1)) {
    try {
      items.push_back(vantrel::test::readItem(files, 1));
    } catch (const RunError& error) {
      // Only a rest of blanks after the last item may end the data inside readItem.
      if (error.number() != vantrel::err::INPUT_PAST_END_OF_FILE || !files.isAtEnd(1)) std::abort();
      break;
    }
    const std::string& item = items.back();
    if (item.find('\0') != std::string::npos || item.find('\x1a') != std::string::npos)
      std::abort();
    if (item.size() > vantrel::MAX_TEXT_BYTES) std::abort();
    if (items.size() > size + 1) std::abort();  // every item consumes at least one byte
  }
  if (isPlain(bytes) && items != fieldsOf(bytes)) std::abort();
  if (items != itemsByBytes(bytes)) std::abort();
  return 0;
}
