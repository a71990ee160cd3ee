// Stage 7: the caller list callers.tmp appended to the caller log, item by item.
#include "cleanup/cleanup_run.h"
#include "files/channels/list_handover.h"

namespace vantrel {

void CleanupRun::callerLogMerge() {
  runStage(CALLER_LOG_MERGE, [&] {
    merge_ = {};
    files_.openForAppend(CALLERS_LOG_PATH, LOG_CHANNEL);
    // Held alone while it is merged: refused while the board has it open, and the board's open
    // of it waits until the list is handed over.
    files_.openForInput(CALLERS_TMP_PATH, INPUT_CHANNEL, ShareMode::DenyAll);
    merge_.listOpened = true;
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
    ReleasedInput list = files_.closeKeepingFile(INPUT_CHANNEL);
    merge_.notHeld = list.notHeld;
    for (std::string_view line : LOG_TRAILER) files_.writeLine(LOG_CHANNEL, line);
    // Closing puts the log on stable storage and checks that it is still the file written, as
    // long as written, with no hole (a rotation meanwhile): the list is handed over only once its
    // items are safe in the log.
    files_.closeChannel(LOG_CHANNEL);
    merge_.logComplete = true;
    handOverList(drive_, files_, std::move(list), CALLERS_TMP_PATH);
  });
}

}  // namespace vantrel
