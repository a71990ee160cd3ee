// Item splitting in memory: the item reader alone (the item rules, byte after byte) over a flat
// byte source, which shows it all of its bytes at once, so that runs of kept bytes are taken in
// one go, or hands them out one at a time; and the input channel (block buffer, whole items and
// reader) over a file held in memory. On a realistic caller list, the same with LF line ends,
// and the inputs hardest for the reader.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "doubles/memory_file_system.h"
#include "files/channels/text_files.h"
#include "files/dos/dos_drive.h"
#include "files/items/item_rules.h"
#include "support/caller_list.h"

namespace vantrel::test {
namespace {

constexpr std::size_t INPUT_BYTES = 1 << 20;

enum class Input { Realistic, LineFeedEnds, AllCommas, LongQuoted, LoneLineFeeds };

const std::string& input(Input kind) {
  static const std::string realistic = CallerListGenerator(7).lines(INPUT_BYTES);
  static const std::string lineFeedList = lineFeedEnds(CallerListGenerator(7).lines(INPUT_BYTES));
  static const std::string commas = allCommas(INPUT_BYTES);
  static const std::string quoted = longQuotedItems(INPUT_BYTES, 4096);
  static const std::string lineFeeds = loneLineFeeds(INPUT_BYTES);
  switch (kind) {
    case Input::Realistic:
      return realistic;
    case Input::LineFeedEnds:
      return lineFeedList;
    case Input::AllCommas:
      return commas;
    case Input::LongQuoted:
      return quoted;
    case Input::LoneLineFeeds:
      return lineFeeds;
  }
  return realistic;
}

// The bytes of a string; when `shown`, all of the rest is offered to the reader at once, else
// the reader takes them byte by byte.
class StringSource final : public ByteSource {
 public:
  StringSource(std::string_view bytes, bool shown) : bytes_(bytes), shown_(shown) {}
  int fetch() override {
    if (position_ == bytes_.size()) return END;
    return static_cast<unsigned char>(bytes_[position_++]);
  }
  void pushBack() override { --position_; }
  std::string_view buffered() override {
    return shown_ ? bytes_.substr(position_) : std::string_view();
  }
  void consume(std::size_t count) override { position_ += count; }
  bool atEnd() {
    if (fetch() == END) return true;
    pushBack();
    return false;
  }

 private:
  std::string_view bytes_;
  bool shown_;
  std::size_t position_ = 0;
};

void BM_ItemReader(benchmark::State& state, Input kind, bool shown) {
  const std::string& bytes = input(kind);
  std::size_t items = 0;
  for (auto _ : state) {
    StringSource source(bytes, shown);
    ItemReader reader(MAX_TEXT_BYTES);
    std::string item;
    while (!source.atEnd()) {
      reader.read(source, item);
      benchmark::DoNotOptimize(item.data());
      ++items;
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * bytes.size()));
  state.counters["items"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
}

// A drive in memory with c:\qx\callers.tmp holding `bytes` and the directory c:\qx\work.
struct MemoryDrive {
  explicit MemoryDrive(const std::string& bytes) { layCallerList(host, bytes); }
  MemoryFileSystem host;
  DosDrive drive{host};
};

// What the merge does per item, through the channels: read it, write it as a line.
void BM_ChannelItems(benchmark::State& state, Input kind, bool writeLines) {
  const std::string& bytes = input(kind);
  MemoryDrive memory(bytes);
  std::size_t items = 0;
  for (auto _ : state) {
    TextFiles files(memory.drive);
    if (writeLines) files.openForAppend("c:\\qx\\work\\callers.log", 2);
    files.openForInput("c:\\qx\\callers.tmp", 1);
    ItemText item;
    while (!files.isAtEnd(1)) {
      files.readItem(1, item);
      if (writeLines) files.writeLine(2, item);
      benchmark::DoNotOptimize(item.view().data());
      ++items;
    }
    files.closeAll();
    state.PauseTiming();
    memory.host.contents("qx/work/CALLERS.LOG").clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * bytes.size()));
  state.counters["items"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_ItemReader, Shown_Realistic, Input::Realistic, true);
BENCHMARK_CAPTURE(BM_ItemReader, Shown_LineFeedEnds, Input::LineFeedEnds, true);
BENCHMARK_CAPTURE(BM_ItemReader, Shown_AllCommas, Input::AllCommas, true);
BENCHMARK_CAPTURE(BM_ItemReader, Shown_LongQuoted, Input::LongQuoted, true);
BENCHMARK_CAPTURE(BM_ItemReader, Shown_LoneLineFeeds, Input::LoneLineFeeds, true);
BENCHMARK_CAPTURE(BM_ItemReader, ByteByByte_Realistic, Input::Realistic, false);
BENCHMARK_CAPTURE(BM_ItemReader, ByteByByte_AllCommas, Input::AllCommas, false);
BENCHMARK_CAPTURE(BM_ItemReader, ByteByByte_LongQuoted, Input::LongQuoted, false);
BENCHMARK_CAPTURE(BM_ItemReader, ByteByByte_LoneLineFeeds, Input::LoneLineFeeds, false);

BENCHMARK_CAPTURE(BM_ChannelItems, Read_Realistic, Input::Realistic, false);
BENCHMARK_CAPTURE(BM_ChannelItems, Read_LineFeedEnds, Input::LineFeedEnds, false);
BENCHMARK_CAPTURE(BM_ChannelItems, Read_AllCommas, Input::AllCommas, false);
BENCHMARK_CAPTURE(BM_ChannelItems, Read_LongQuoted, Input::LongQuoted, false);
BENCHMARK_CAPTURE(BM_ChannelItems, Read_LoneLineFeeds, Input::LoneLineFeeds, false);
BENCHMARK_CAPTURE(BM_ChannelItems, Copy_Realistic, Input::Realistic, true);
BENCHMARK_CAPTURE(BM_ChannelItems, Copy_LineFeedEnds, Input::LineFeedEnds, true);
BENCHMARK_CAPTURE(BM_ChannelItems, Copy_AllCommas, Input::AllCommas, true);
BENCHMARK_CAPTURE(BM_ChannelItems, Copy_LongQuoted, Input::LongQuoted, true);
BENCHMARK_CAPTURE(BM_ChannelItems, Copy_LoneLineFeeds, Input::LoneLineFeeds, true);

}  // namespace
}  // namespace vantrel::test

BENCHMARK_MAIN();
