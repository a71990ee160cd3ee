#include "files/text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/run_error.h"
#include "files/host_errors.h"
#include "files/item_reader.h"
#include "files/whole_item.h"

namespace vantrel {

enum class TextFiles::Mode { Input, Append };

// Where an input channel reads each block into its buffer: the upper half.
constexpr std::size_t BLOCK_AT = CHANNEL_BUFFER_BYTES;

// One open channel: its file, the prepared path it was opened under, and its buffer. For input
// the buffer holds data up to `count`, and `position` is the next byte to deliver; for append
// `position` bytes wait in the buffer to be written.
struct TextFiles::Channel final : Window, ByteSource {
  Channel(HostFileSystem& fileSystem, Mode channelMode, HostFile hostFile, std::string path)
      : host(fileSystem), mode(channelMode), file(hostFile), preparedPath(std::move(path)) {
    if (mode == Mode::Append) writeEnd = CHANNEL_BUFFER_BYTES;
  }

  // Sets the window's input limits from the state of the file and of the reader.
  void refreshWindow() {
    inputEnd = mode == Mode::Input && moreData ? dataEnd : 0;
    itemEnd = items.atItemStart() ? inputEnd : 0;
  }

  // Reads the file's next block into the upper half of the buffer, up to `count`, and finds
  // where its data ends. False at the end of the file, with nothing changed.
  bool readNextBlock() {
    std::size_t got = 0;
    try {
      got = host.readAt(file, offset, std::span(buffer).subspan(BLOCK_AT, CHANNEL_BUFFER_BYTES));
    } catch (const HostError& error) {
      throw toRunError(FileOperation::Read, error).withDosPath(dosPath).withHostPath(hostPath);
    }
    if (got == 0) {
      endRead = true;
      return false;
    }
    offset += got;
    count = BLOCK_AT + got;
    const void* marker = std::memchr(buffer.data() + BLOCK_AT, EOF_MARKER, got);
    dataEnd = marker == nullptr
                  ? count
                  : static_cast<std::size_t>(static_cast<const char*>(marker) - buffer.data());
    return true;
  }

  // Delivers the bytes of the file block by block; the end-of-file marker ends the data and is
  // never consumed, so every later fetch meets it again as the end.
  int fetch() override {
    if (!moreData) return END;
    if (position == count) {
      if (fileEnded || !readNextBlock()) {
        moreData = false;
        refreshWindow();
        return END;
      }
      position = BLOCK_AT;
      refreshWindow();
    }
    const char byte = buffer[position++];
    if (byte == EOF_MARKER) {
      --position;
      moreData = false;
      refreshWindow();
      return END;
    }
    return static_cast<unsigned char>(byte);
  }

  // Between items, when the rest of the block is not a whole item: puts that rest just below
  // the upper half and reads the next block behind it, so an item that runs across the two
  // lies whole in the buffer. False when there is no next block to read, the rest is too long
  // to move, or the data ends in this block.
  bool extendBlock() {
    if (!items.atItemStart() || !moreData || fileEnded || dataEnd != count) return false;
    const std::size_t rest = count - position;
    if (rest > BLOCK_AT) return false;
    std::memmove(buffer.data() + BLOCK_AT - rest, buffer.data() + position, rest);
    position = BLOCK_AT - rest;
    count = BLOCK_AT;
    dataEnd = BLOCK_AT;
    refreshWindow();
    if (!readNextBlock()) {
      // The rest is all the file still holds; it is delivered without a further read.
      fileEnded = true;
      return false;
    }
    refreshWindow();
    return true;
  }

  void pushBack() override { --position; }

  // The rest of the block up to the end-of-file marker, if the block holds one.
  std::string_view buffered() override {
    if (!moreData || position >= dataEnd) return {};
    return {buffer.data() + position, dataEnd - position};
  }
  void consume(std::size_t bytes) override { position += bytes; }

  HostFileSystem& host;
  Mode mode;
  HostFile file;
  std::string preparedPath;
  // The path as the program named it, and the host file it leads to: for failure reasons.
  std::string dosPath;
  std::string hostPath;
  void name(std::string_view givenPath, const std::string& onHost) {
    dosPath = givenPath;
    hostPath = onHost;
  }
  // The host directory the file was created in by this channel, synced at close.
  std::optional<std::string> createdIn;
  // Input: the number of bytes in the block.
  std::size_t count = 0;
  // Input: where the data of the block ends, at its first end-of-file marker or at `count`.
  std::size_t dataEnd = 0;
  bool moreData = true;
  // Input: the read that meets the end of the file has been made.
  bool fileEnded = false;
  // Input: a read has found the end of the file, at `offset`.
  bool endRead = false;
  // Input: the file as it was found when it was opened.
  FileIdentity opened;
  // Append: the bytes written since the host last started writing them to the disk.
  std::size_t unsyncedBytes = 0;
  // Input: where the next block is read. Append: where the buffer is written.
  std::uint64_t offset = 0;
  ItemReader items{MAX_TEXT_BYTES};
};

TextFiles::TextFiles(DosDrive& drive) : drive_(drive), host_(drive.host()) {
  windows_.fill(&closedWindow_);
}

void TextFiles::setSlot(int channel, std::unique_ptr<Channel> record) {
  const auto index = static_cast<std::size_t>(channel);
  windows_[index] = record ? record.get() : &closedWindow_;
  channels_[index] = std::move(record);
}

std::unique_ptr<TextFiles::Channel> TextFiles::takeSlot(int channel) {
  const auto index = static_cast<std::size_t>(channel);
  windows_[index] = &closedWindow_;
  return std::move(channels_[index]);
}

TextFiles::~TextFiles() {
  for (int channel = 1; channel <= MAX_CHANNEL; ++channel) {
    try {
      closeChannel(channel);
    } catch (...) {
      // Nobody is left to tell.
    }
  }
}

TextFiles::Channel* TextFiles::find(int channel) const {
  if (channel < 1 || channel > MAX_CHANNEL) return nullptr;
  return channels_[static_cast<std::size_t>(channel)].get();
}

PreparedPath TextFiles::prepareOpening(std::string_view path, int channel) const {
  if (path.empty()) throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
  PreparedPath prepared = normalizePath(path);
  if (prepared.wildcard) throw RunError(err::BAD_FILE_NAME);
  if (channel < 1 || channel > MAX_CHANNEL) throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
  if (find(channel) != nullptr) throw RunError(err::FILE_ALREADY_OPEN);
  return prepared;
}

TextFiles::Channel& TextFiles::install(int channel, Mode mode, HostFile file,
                                       std::string preparedPath) {
  try {
    setSlot(channel, std::make_unique<Channel>(host_, mode, file, std::move(preparedPath)));
  } catch (const std::bad_alloc&) {
    try {
      host_.closeFile(file);
    } catch (const HostError&) {
      // The open failed already; the handle is released all the same.
    }
    throw RunError(err::OUT_OF_MEMORY);
  }
  return *channels_[static_cast<std::size_t>(channel)];
}

void TextFiles::release(int channel) {
  std::unique_ptr<Channel> record = takeSlot(channel);
  try {
    host_.closeFile(record->file);
  } catch (const HostError&) {
    // The failure being raised is the one that counts.
  }
}

void TextFiles::openForInput(std::string_view path, int channel) try {
  PreparedPath prepared = prepareOpening(path, channel);
  const DirectoryWalk walk = drive_.walkDirectory(prepared, FileOperation::OpenInput);
  if (!walk.hostDir) throw walk.failure(err::PATH_NOT_FOUND);
  const std::vector<DosEntry> entries = drive_.findEntries(prepared, FileOperation::OpenInput);
  if (entries.empty()) throw fileMissing(drive_.newFileHostPath(*walk.hostDir, prepared));
  const std::string& hostPath = entries.front().hostPath;
  HostFile file;
  try {
    file = host_.openFile(hostPath, OpenMode::Read);
  } catch (const HostError& error) {
    throw toRunError(FileOperation::OpenInput, error).withHostPath(hostPath);
  }
  Channel& record = install(channel, Mode::Input, file, std::move(prepared.text));
  record.opened = entries.front().identity;
  record.name(path, hostPath);
} catch (RunError& error) {
  nameFailedFile(error, path);
  throw;
}

FileIdentity TextFiles::fileRead(int channel) const {
  const Channel* record = find(channel);
  if (record == nullptr) throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
  if (record->mode == Mode::Append) throw RunError(err::BAD_FILE_MODE);
  FileIdentity read = record->opened;
  if (record->endRead) read.size = record->offset;
  return read;
}

void TextFiles::openForAppend(std::string_view path, int channel) try {
  PreparedPath prepared = prepareOpening(path, channel);
  if (isPathOpen(prepared.text)) throw RunError(err::FILE_ALREADY_OPEN);
  const DirectoryWalk walk = drive_.walkDirectory(prepared, FileOperation::OpenAppend);
  if (!walk.hostDir) throw walk.failure(err::PATH_NOT_FOUND);
  const std::string& directory = *walk.hostDir;
  const std::vector<DosEntry> entries = drive_.findEntries(prepared, FileOperation::OpenAppend);
  HostFile file;
  bool created = false;
  std::string hostPath;
  if (!entries.empty()) {
    hostPath = entries.front().hostPath;
    // The host may let a privileged user write a read-only file; DOS never does.
    if (entries.front().isReadOnly()) throw readOnlyFailure(entries.front());
    try {
      file = host_.openFile(hostPath, OpenMode::ReadWrite);
    } catch (const HostError& error) {
      throw toRunError(FileOperation::OpenAppend, error).withHostPath(hostPath);
    }
  } else {
    hostPath = drive_.newFileHostPath(directory, prepared);
    try {
      file = host_.createFile(hostPath);
    } catch (const HostError& error) {
      throw toRunError(FileOperation::CreateAppend, error).withHostPath(hostPath);
    }
    created = true;
  }
  Channel& record = install(channel, Mode::Append, file, std::move(prepared.text));
  record.name(path, hostPath);
  if (created) record.createdIn = directory;
  try {
    record.offset = appendOffset(record);
  } catch (const HostError& error) {
    release(channel);
    throw toRunError(FileOperation::Position, error).withHostPath(hostPath);
  }
} catch (RunError& error) {
  nameFailedFile(error, path);
  throw;
}

std::uint64_t TextFiles::appendOffset(Channel& record) {
  // Writing starts at the first end-of-file marker among the last bytes of the file, or at its
  // end. Only those last bytes are read; a marker further back stays where it is.
  const std::uint64_t size = host_.fileSize(record.file);
  if (size == 0) return 0;
  const std::uint64_t start = size > APPEND_SCAN_BYTES ? size - APPEND_SCAN_BYTES : 0;
  const auto wanted = static_cast<std::size_t>(size - start);
  std::size_t got = 0;
  while (got < wanted) {
    const std::size_t read =
        host_.readAt(record.file, start + got, std::span(record.buffer).subspan(got, wanted - got));
    if (read == 0) break;
    got += read;
  }
  const auto scanned = std::span(record.buffer).first(got);
  const auto marker = std::find(scanned.begin(), scanned.end(), EOF_MARKER);
  return marker == scanned.end() ? size
                                 : start + static_cast<std::uint64_t>(marker - scanned.begin());
}

bool TextFiles::isAtEndOutOfLine(int channel) {
  Channel* record = find(channel);
  if (record == nullptr) throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
  if (record->mode == Mode::Append) throw RunError(err::BAD_FILE_MODE);
  // A byte before the block's data end is never the marker.
  if (record->position < record->dataEnd && record->moreData) return false;
  if (record->fetch() == ByteSource::END) return true;
  record->pushBack();
  return false;
}

std::string TextFiles::readItem(int channel) {
  std::string item;
  readItem(channel, item);
  return item;
}

void TextFiles::readItem(int channel, std::string& item) {
  ItemText text;
  readItem(channel, text);
  item.assign(text.view());
}

void TextFiles::readItemOutOfLine(int channel, ItemText& item, bool cutShort) {
  Channel* record = find(channel);
  if (record == nullptr) throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
  if (record->mode == Mode::Append) throw RunError(err::INPUT_PAST_END_OF_FILE);
  // An item that runs into the next block is found whole once that block is read behind it.
  if (cutShort && record->extendBlock()) {
    const WholeItem whole = record->findItem();
    if (whole.taken != 0) return record->takeItem(whole, item);
  }
  // What is left is read byte by byte.
  try {
    record->items.readByBytes(*record, item.own_);
  } catch (...) {
    record->refreshWindow();
    throw;
  }
  record->refreshWindow();
  item.text_ = item.own_;
}

void TextFiles::writeLineOutOfLine(int channel, std::string_view text) {
  Channel* record = find(channel);
  if (record == nullptr) throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
  if (record->mode == Mode::Input) throw RunError(err::BAD_FILE_MODE);
  if (text.size() + 2 <= CHANNEL_BUFFER_BYTES - record->position) {
    record->putLine(text);
    return;
  }
  writeLineInPieces(channel, *record, text);
}

void TextFiles::writeLineInPieces(int channel, Channel& record, std::string_view text) {
  for (std::string_view bytes : {text, std::string_view("\r\n")}) {
    while (!bytes.empty()) {
      if (record.position == CHANNEL_BUFFER_BYTES) writeFullBuffer(channel, record);
      const std::size_t room = CHANNEL_BUFFER_BYTES - record.position;
      const std::size_t taken = std::min(room, bytes.size());
      std::memcpy(record.buffer.data() + record.position, bytes.data(), taken);
      record.position += taken;
      bytes.remove_prefix(taken);
    }
  }
}

void TextFiles::writeFullBuffer(int channel, Channel& record) {
  try {
    host_.writeAt(record.file, record.offset, std::span(record.buffer).first(CHANNEL_BUFFER_BYTES));
  } catch (const HostError& hostError) {
    // The block is lost either way; a disk that is full also ends the channel.
    RunError error = toRunError(FileOperation::Write, hostError);
    error.withDosPath(record.dosPath).withHostPath(record.hostPath);
    record.position = 0;
    if (error.number() == err::DISK_FULL) release(channel);
    throw error;
  }
  record.offset += CHANNEL_BUFFER_BYTES;
  record.position = 0;
  record.unsyncedBytes += CHANNEL_BUFFER_BYTES;
  if (record.unsyncedBytes == WRITEBACK_BYTES) {
    record.unsyncedBytes = 0;
    host_.startWriteback(record.file, record.offset - WRITEBACK_BYTES, WRITEBACK_BYTES);
  }
}

void TextFiles::closeChannel(int channel) {
  if (find(channel) == nullptr) return;
  // The channel is free from here on, whatever fails below.
  const std::unique_ptr<Channel> record = takeSlot(channel);
  std::optional<RunError> failure;
  try {
    if (record->mode == Mode::Append) {
      if (record->position > 0)
        host_.writeAt(record->file, record->offset,
                      std::span(record->buffer).first(record->position));
      // Closed means on the disk: the file's data, and its name when this channel created it.
      host_.syncFile(record->file);
      if (record->createdIn) host_.syncDirectory(*record->createdIn);
    }
  } catch (const HostError& error) {
    failure = toRunError(FileOperation::Close, error);
  }
  try {
    host_.closeFile(record->file);
  } catch (const HostError& error) {
    if (!failure) failure = toRunError(FileOperation::Close, error);
  }
  if (failure) throw failure->withDosPath(record->dosPath).withHostPath(record->hostPath);
}

void TextFiles::closeAll() {
  for (int channel = 1; channel <= MAX_CHANNEL; ++channel) closeChannel(channel);
}

bool TextFiles::isPathOpen(std::string_view preparedPath) const {
  return std::any_of(channels_.begin(), channels_.end(), [&](const auto& record) {
    return record && record->preparedPath == preparedPath;
  });
}

}  // namespace vantrel
