// A private tmux server on its own socket, running one command in an 80 by 25 terminal, and the
// screen read back cell by cell with colours. Only this server is ever touched or killed.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/hang_guard.h"

namespace vantrel::test {

// Shell-quotes `text` for sh -c.
inline std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Runs a shell command and gives its standard output.
inline std::string runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

struct ScreenCell {
  std::string glyph = " ";  // UTF-8
  int foreground = -1;      // ANSI colour 0..15, -1 for the terminal's default
  int background = -1;
  bool blink = false;
};

class TmuxSession {
 public:
  // Starts `command` (run by sh) in a new private server whose socket lives in `dir`.
  TmuxSession(const std::filesystem::path& dir, const std::string& command, int columns = 80,
              int rows = 25)
      : socket_((dir / "tmux.sock").string()) {
    std::string start = tmux() + " -f /dev/null new-session -d -x " + std::to_string(columns) +
                        " -y " + std::to_string(rows) + " " + shellQuote(command);
    if (std::system(start.c_str()) != 0) throw std::runtime_error("tmux did not start");
  }
  // Starts a session running the shell script that `script` makes of this server's tmux command
  // line, so that the script can signal the test with `wait-for -S`.
  using ScriptMaker = std::function<std::string(const std::string& tmux)>;
  TmuxSession(const std::filesystem::path& dir, const ScriptMaker& script, int columns = 80,
              int rows = 25)
      : TmuxSession(dir, "sh " + shellQuote(writeScript(dir, script(commandFor(dir)))), columns,
                    rows) {}
  ~TmuxSession() { std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The tmux command line for this server, for use inside the session's own command.
  std::string tmux() const { return "tmux -S " + shellQuote(socket_); }
  static std::string commandFor(const std::filesystem::path& dir) {
    return "tmux -S " + shellQuote((dir / "tmux.sock").string());
  }

  // Waits until the session's command runs `tmux wait-for -S channel` (or HANG_GUARD passes).
  bool waitFor(const std::string& channel) const {
    return std::system(("timeout " + std::to_string(HANG_GUARD.count()) + " " + tmux() +
                        " wait-for " + shellQuote(channel))
                           .c_str()) == 0;
  }

  // Resizes the window; returns once its terminal has the new size, by which time the programs
  // in it have been told (SIGWINCH). False if it never gets there.
  bool resize(int columns, int rows) const {
    std::system(
        (tmux() + " resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows))
            .c_str());
    std::string tty = runCommand(tmux() + " display -p '#{pane_tty}'");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    return waitUntil([&] {
      const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      winsize size{};
      const bool done = fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col == columns &&
                        size.ws_row == rows;
      if (fd >= 0) close(fd);
      return done;
    });
  }

  void sendKeys(const std::string& keys) const {
    std::system((tmux() + " send-keys -l " + shellQuote(keys)).c_str());
  }

  // Cursor column and row counted from 1, and whether it is visible.
  struct Cursor {
    int row;
    int column;
    bool visible;
  };
  Cursor cursor() const {
    std::string out = runCommand(tmux() + " display -p '#{cursor_y} #{cursor_x} #{cursor_flag}'");
    Cursor c{};
    int visible = 0;
    if (std::sscanf(out.c_str(), "%d %d %d", &c.row, &c.column, &visible) != 3)
      throw std::runtime_error("no cursor: " + out);
    c.row += 1;
    c.column += 1;
    c.visible = visible != 0;
    return c;
  }

  // The screen's cells, rows[r][c] counted from 0.
  std::vector<std::vector<ScreenCell>> screen(int columns = 80) const {
    std::string text = runCommand(tmux() + " capture-pane -p -e -N");
    std::vector<std::vector<ScreenCell>> rows;
    std::vector<ScreenCell> row;
    ScreenCell pen;
    for (std::size_t i = 0; i < text.size();) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\n') {
        row.resize(static_cast<std::size_t>(columns), blankLike(pen));
        rows.push_back(row);
        row.clear();
        ++i;
      } else if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
        std::size_t end = text.find('m', i);
        applySgr(text.substr(i + 2, end - i - 2), pen);
        i = end + 1;
      } else {
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ScreenCell cell = pen;
        cell.glyph = text.substr(i, length);
        row.push_back(cell);
        i += length;
      }
    }
    return rows;
  }

  // The text of row `row` (from 1), as UTF-8.
  std::string rowText(int row) const {
    auto rows = screen();
    std::string text;
    for (const ScreenCell& cell : rows.at(static_cast<std::size_t>(row - 1))) text += cell.glyph;
    return text;
  }

 private:
  static std::string writeScript(const std::filesystem::path& dir, const std::string& text) {
    const std::filesystem::path path = dir / "session.sh";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static ScreenCell blankLike(const ScreenCell& pen) {
    ScreenCell blank = pen;
    blank.glyph = " ";
    return blank;
  }
  static void applySgr(const std::string& codes, ScreenCell& pen) {
    std::vector<int> values;
    std::size_t start = 0;
    while (start <= codes.size()) {
      std::size_t end = codes.find(';', start);
      if (end == std::string::npos) end = codes.size();
      values.push_back(end > start ? std::atoi(codes.substr(start, end - start).c_str()) : 0);
      start = end + 1;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
      int v = values[k];
      if (v == 0)
        pen = ScreenCell{};
      else if (v == 5)
        pen.blink = true;
      else if (v == 25)
        pen.blink = false;
      else if (v >= 30 && v <= 37)
        pen.foreground = v - 30;
      else if (v >= 90 && v <= 97)
        pen.foreground = v - 90 + 8;
      else if (v == 39)
        pen.foreground = -1;
      else if (v >= 40 && v <= 47)
        pen.background = v - 40;
      else if (v >= 100 && v <= 107)
        pen.background = v - 100 + 8;
      else if (v == 49)
        pen.background = -1;
      else if ((v == 38 || v == 48) && k + 2 < values.size() && values[k + 1] == 5) {
        (v == 38 ? pen.foreground : pen.background) = values[k + 2];
        k += 2;
      }
    }
  }

  std::string socket_;
};

}  // namespace vantrel::test
