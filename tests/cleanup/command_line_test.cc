// The program's arguments, read as getopt_long reads them.
#include "cleanup/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// Checks which command a list of arguments selects, or with what complaint it is refused, and then
// the fixed help and version texts. The helper parse turns plain strings into the argc and argv
// that main would receive, and the tables of cases go through it row by row. All rows run in one
// process, so parseCommandLine must start afresh at the first argument on every call.
CommandLine parse(std::vector<std::string> arguments) {
  // The program name goes in before any pointer is taken, because inserting can move the strings
  // and leave earlier pointers dangling.
  arguments.insert(arguments.begin(), "vantrel");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // argv ends with a null pointer that argc does not count, as in main.
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

TEST(CommandLineTest, ReadsTheOptions) {
  struct Case {
    std::vector<std::string> arguments;
    Command command;
  };
  // Where a row gives two options, the later one decides: -n followed by --help is Help, and the
  // bundle -nV is Version.
  const Case cases[] = {
      {{}, Command::Run},
      {{"--dry-run"}, Command::DryRun},
      {{"-n"}, Command::DryRun},
      {{"--dry"}, Command::DryRun},  // an unambiguous abbreviation, as getopt_long allows
      {{"--help"}, Command::Help},
      {{"-h"}, Command::Help},
      {{"--version"}, Command::Version},
      {{"-V"}, Command::Version},
      {{"-n", "--help"}, Command::Help},
      {{"--version", "-h"}, Command::Help},
      {{"-nV"}, Command::Version},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.command, c.command) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.complaint, "");
  }
}

TEST(CommandLineTest, AnyOtherArgumentIsRefusedAndNamed) {
  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  // Long options are named whole, with any value, but from a bundle only the bad letter is named:
  // -nx complains of '-x'. A bare "--" is refused like a stray word, and a valid --help does not
  // hide the unknown option after it.
  const Case cases[] = {
      {{"--bogus"}, "vantrel: unknown option '--bogus' (see 'vantrel --help')"},
      {{"--bogus=1"}, "vantrel: unknown option '--bogus=1' (see 'vantrel --help')"},
      {{"-x"}, "vantrel: unknown option '-x' (see 'vantrel --help')"},
      {{"-nx"}, "vantrel: unknown option '-x' (see 'vantrel --help')"},
      {{"--help=yes"}, "vantrel: option '--help=yes' takes no value (see 'vantrel --help')"},
      {{"tonight"}, "vantrel: unexpected argument 'tonight' (see 'vantrel --help')"},
      {{"-n", "tonight"}, "vantrel: unexpected argument 'tonight' (see 'vantrel --help')"},
      {{"--"}, "vantrel: unexpected argument '--' (see 'vantrel --help')"},
      {{"--help", "--bogus"}, "vantrel: unknown option '--bogus' (see 'vantrel --help')"},
      {{"-"}, "vantrel: unexpected argument '-' (see 'vantrel --help')"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.command, Command::Refused) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.complaint, c.complaint);
  }
}

TEST(CommandLineTest, HelpAndVersionNameTheProgram) {
  EXPECT_EQ(versionText(), "vantrel 1.7\n");
  const std::string usage = usageText();
  EXPECT_TRUE(usage.starts_with("Usage: vantrel [--dry-run] [--wait=SECONDS]\n"));
  for (const char* option :
       {"-n, --dry-run", "-w, --wait=SECONDS", "-h, --help", "-V, --version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // Like the version text, the usage text brings its own final newline.
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace vantrel
