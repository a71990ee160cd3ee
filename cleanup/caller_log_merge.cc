// Stage 7: the caller list callers.tmp appended to the caller log, item by item.
#include "cleanup/cleanup_run.h"
#include "files/channels/late_bytes.h"

namespace vantrel {

void CleanupRun::callerLogMerge() {
  runStage(CALLER_LOG_MERGE, [&] {
    merge_ = {};
    files_.openForAppend(CALLERS_LOG_PATH, LOG_CHANNEL);
    files_.openForInput(CALLERS_TMP_PATH, INPUT_CHANNEL);
    ItemText item;  // the only item held in memory
    while (!files_.isAtEnd(INPUT_CHANNEL)) {
      try {
        files_.readItem(INPUT_CHANNEL, item);
      } catch (const RunError& error) {
        // A rest of blanks after the last item has no item in it: it ends the input. Failing
        // here would keep callers.tmp and append the same items again, without a trailer, in
        // every later run.
        if (error.number() == err::INPUT_PAST_END_OF_FILE && files_.isAtEnd(INPUT_CHANNEL)) break;
        throw;
      }
      files_.writeLine(LOG_CHANNEL, item);
      ++merge_.items;
    }
    // callers.tmp is deleted below only if it is still the file read here, with nothing added
    // since: a record the board appends meanwhile waits for the next run. Its channel is closed
    // here, its file kept open until after the deletion, to see what reached it until then.
    const FileIdentity merged = files_.fileRead(INPUT_CHANNEL);
    const ChannelFile list = files_.closeKeepingFile(INPUT_CHANNEL);
    for (std::string_view line : LOG_TRAILER) files_.writeLine(LOG_CHANNEL, line);
    // Closing puts the log on stable storage and checks that it is still the file written, as
    // long as written, with no hole (a rotation meanwhile): callers.tmp is deleted only once its
    // items are safe in the log.
    files_.closeChannel(LOG_CHANNEL);
    merge_.logComplete = true;
    // A record appended between the check and the deletion is found on the file still open and
    // goes back into a callers.tmp. Only a writer that keeps callers.tmp open and writes after
    // that last look loses its bytes (see putBackLateBytes).
    const std::string deleted = deleteFile(drive_, files_, CALLERS_TMP_PATH, merged);
    putBackLateBytes(drive_, list, merged.size, CALLERS_TMP_PATH, deleted);
  });
}

}  // namespace vantrel
