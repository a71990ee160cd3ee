#include "files/channels/text_files.h"

#include <utility>

#include "common/run_error.h"
#include "files/dos/host_errors.h"

namespace vantrel {

TextFiles::TextFiles(DosDrive& drive) : drive_(drive) {}

TextFiles::~TextFiles() {
  for (int channel = 1; channel <= MAX_CHANNEL; ++channel) {
    try {
      closeChannel(channel);
    } catch (...) {
      // Nobody is left to tell.
    }
  }
}

void TextFiles::refuse(int channel, int wrongMode) const {
  if (isOpen(channel)) throw RunError(wrongMode);
  throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
}

PreparedPath TextFiles::prepareOpening(std::string_view path, int channel) const {
  if (path.empty()) throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
  PreparedPath prepared = normalizePath(path);
  if (prepared.wildcard) throw RunError(err::BAD_FILE_NAME);
  if (channel < 1 || channel > MAX_CHANNEL) throw RunError(err::BAD_FILE_NAME_OR_NUMBER);
  if (isOpen(channel)) throw RunError(err::FILE_ALREADY_OPEN);
  return prepared;
}

void TextFiles::openForInput(std::string_view path, int channel, ShareMode share) try {
  PreparedPath prepared = prepareOpening(path, channel);
  std::unique_ptr<InputChannel> input =
      InputChannel::open(drive_, std::move(prepared), path, share);
  // Under another name (a link), the file may be one this run appends to: reading it would
  // read back what the run writes, and the list would grow by itself every run.
  const FileIdentity read = input->fileRead();
  for (int other = 1; other <= MAX_CHANNEL; ++other) {
    const AppendChannel* log = find<AppendChannel>(other);
    if (log == nullptr || !log->foundFile()) continue;
    const FileIdentity& written = *log->foundFile();
    if (written.device == read.device && written.inode == read.inode) {
      try {
        input->close();
      } catch (const RunError&) {
        // The refusal below says more.
      }
      throw RunError(err::FILE_ALREADY_OPEN)
          .withReason("the same file as " + log->dosPath() + ", which this run appends to")
          .withHostPath(input->hostPath());
    }
  }
  // Held alone only now: the run's own log, open under another name, would count as another
  // process's use of it.
  if (share == ShareMode::DenyAll) input->holdAlone();
  slot(channel) = std::move(input);
} catch (RunError& error) {
  nameFailedFile(error, path);
  throw;
}

void TextFiles::openForAppend(std::string_view path, int channel) try {
  PreparedPath prepared = prepareOpening(path, channel);
  if (isPathOpen(prepared.text)) throw RunError(err::FILE_ALREADY_OPEN);
  slot(channel) = AppendChannel::open(drive_, std::move(prepared), path);
} catch (RunError& error) {
  nameFailedFile(error, path);
  throw;
}

ReleasedInput TextFiles::closeKeepingFile(int channel) {
  if (const std::unique_ptr<InputChannel> input = take<InputChannel>(channel))
    return input->releaseFile();
  refuse(channel, err::BAD_FILE_MODE);
}

void TextFiles::writeLineInPieces(int channel, std::string_view text) {
  try {
    find<AppendChannel>(channel)->writeLineInPieces(text);
  } catch (const RunError& error) {
    // A disk that is full ends the channel.
    if (error.number() == err::DISK_FULL) slot(channel) = std::monostate{};
    throw;
  }
}

void TextFiles::closeChannel(int channel) {
  if (channel < 1 || channel > MAX_CHANNEL) return;
  // The channel is free from here on, whatever fails below.
  if (const std::unique_ptr<InputChannel> input = take<InputChannel>(channel)) input->close();
  if (const std::unique_ptr<AppendChannel> log = take<AppendChannel>(channel)) log->close();
}

void TextFiles::closeAll() {
  for (int channel = 1; channel <= MAX_CHANNEL; ++channel) closeChannel(channel);
}

bool TextFiles::isPathOpen(std::string_view preparedPath) const {
  for (int channel = 1; channel <= MAX_CHANNEL; ++channel) {
    if (const InputChannel* open = find<InputChannel>(channel)) {
      if (open->preparedPath() == preparedPath) return true;
    } else if (const AppendChannel* log = find<AppendChannel>(channel)) {
      if (log->preparedPath() == preparedPath) return true;
    }
  }
  return false;
}

}  // namespace vantrel
