#include "cleanup/command_line.h"

#include <getopt.h>

#include <optional>
#include <string_view>

#include "cleanup/run_constants.h"

namespace vantrel {
namespace {

// Leading '+': options end at the first argument; ':': a missing value is told apart.
constexpr char SHORT_OPTIONS[] = "+:nhVw:";
constexpr option LONG_OPTIONS[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"wait", required_argument, nullptr, 'w'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// "vantrel: unknown option '--bogus' (see 'vantrel --help')".
std::string refusal(std::string_view what, std::string_view argument, std::string_view after = "") {
  std::string line = "vantrel: ";
  line += what;
  line += " '";
  line += argument;
  line += "'";
  line += after;
  line += " (see 'vantrel --help')";
  return line;
}

// The longest wait taken: a day.
constexpr unsigned MAX_WAIT_SECONDS = 86400;

// Seconds written as decimal digits, at most MAX_WAIT_SECONDS.
std::optional<unsigned> parseSeconds(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + static_cast<unsigned>(c - '0');
  }
  if (seconds > MAX_WAIT_SECONDS) return std::nullopt;
  return seconds;
}

}  // namespace

CommandLine parseCommandLine(int argc, char* argv[]) {
  bool help = false;
  bool version = false;
  bool dryRun = false;
  unsigned waitSeconds = DEFAULT_WAIT_SECONDS;
  opterr = 0;  // the complaint is the program's own line
  optind = 0;  // from the start, also when called again
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (option == -1) break;
    switch (option) {
      case 'n':
        dryRun = true;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case 'w': {
        const std::optional<unsigned> seconds = parseSeconds(optarg);
        if (!seconds) {
          return {Command::Refused,
                  refusal("invalid wait", optarg, ": a number of seconds from 0 to 86400")};
        }
        waitSeconds = *seconds;
        break;
      }
      case ':': {
        const std::string_view typed = previous < argc ? argv[previous] : "";
        return {Command::Refused, refusal("option", typed.starts_with("--") ? typed : "-w",
                                          " needs a number of seconds")};
      }
      default: {
        // A long option is named whole as it was typed; a short one by its letter.
        const std::string_view typed = previous < argc ? argv[previous] : "";
        if (typed.starts_with("--")) {
          // optopt names a known option given a value it does not take.
          if (optopt != 0) return {Command::Refused, refusal("option", typed, " takes no value")};
          return {Command::Refused, refusal("unknown option", typed)};
        }
        return {Command::Refused, refusal("unknown option", std::string("-") + char(optopt))};
      }
    }
  }
  // "--" ends the options, but it is an argument all the same, and the program takes none.
  if (optind > 1 && std::string_view(argv[optind - 1]) == "--") {
    return {Command::Refused, refusal("unexpected argument", "--")};
  }
  if (optind < argc) return {Command::Refused, refusal("unexpected argument", argv[optind])};
  if (help) return {Command::Help, {}};
  if (version) return {Command::Version, {}};
  return {dryRun ? Command::DryRun : Command::Run, {}, waitSeconds};
}

std::string usageText() {
  return "Usage: vantrel [--dry-run] [--wait=SECONDS]\n"
         "Nightly maintenance of a DOS bulletin board. Run in the directory that stands for the\n"
         "board's drive C: (the one holding qx/), it deletes the six stale files the board leaves\n"
         "in qx and qx/work and merges the caller list qx/callers.tmp into qx/work/callers.log,\n"
         "reporting each stage on the screen, or as lines on standard output when redirected.\n"
         "\n"
         "  -n, --dry-run         tell what a run would do now, one line per stage; change\n"
         "                        nothing\n"
         "  -w, --wait=SECONDS    wait at most this long for another run on the drive to end\n"
         "                        (default 600; 0: do not wait), then give up with status 75\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the name and version and exit\n"
         "\n"
         "Without an argument the run starts at once. Why a stage failed, other than its file\n"
         "not being there, goes to standard error. Run as root, it works as the board's\n"
         "account, the owner of qx/. Exit status: 0; 2 for a bad argument; 75 when it gave up\n"
         "waiting for another run; 1 when this text or the dry run's could not be written.\n"
         "See vantrel(1).\n";
}

std::string versionText() {
  return "vantrel " + std::string(VERSION) + "\n";
}

}  // namespace vantrel
