// Arbitrary console operations and texts on a terminal of arbitrary size. Whatever the text, the
// terminal receives printable UTF-8 and the console's own escape sequences only: every ESC
// starts a cursor move inside the screen, a colour setting, or the cursor hidden or shown; no
// other control byte and no C1 control character reaches it. Standard output, which is the
// terminal too, receives nothing but the bell.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doubles/fake_console_devices.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Reads the numbers of a CSI sequence's parameters up to its final byte; gives the final byte.
char parameters(const std::string& s, std::size_t& i, std::vector<int>& numbers) {
  numbers.assign(1, 0);
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
      check(numbers.back() < 1000);
    } else if (c == ';') {
      numbers.push_back(0);
    } else {
      ++i;
      return c;
    }
  }
  check(false);
  return 0;
}

void checkTerminalBytes(const std::string& s, int rows, int columns) {
  std::vector<int> numbers;
  for (std::size_t i = 0; i < s.size();) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte == 0x1b) {
      check(i + 1 < s.size() && s[i + 1] == '[');
      i += 2;
      if (s.compare(i, 4, "?25l") == 0 || s.compare(i, 4, "?25h") == 0) {
        i += 4;
        continue;
      }
      const char final = parameters(s, i, numbers);
      if (final == 'H') {
        check(numbers.size() == 2);
        check(numbers[0] >= 1 && numbers[0] <= rows && numbers[1] >= 1 && numbers[1] <= columns);
      } else {
        check(final == 'm');
        for (int n : numbers)
          check(n == 0 || n == 5 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47) ||
                (n >= 90 && n <= 97));
      }
      continue;
    }
    check(byte >= 0x20 && byte != 0x7f);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // UTF-8: a lead byte and its continuation bytes, never a C1 control.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    check(length != 0 && i + length <= s.size());
    std::uint32_t code = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      check((next & 0xC0) == 0x80);
      code = code << 6 | (next & 0x3F);
    }
    check(code >= 0xA0 && (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF);
    i += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int rows = 2 + data[0] % 40;
  const int columns = 1 + data[1] % 132;
  vantrel::test::ConsoleRig rig({rows, columns}, true, {1 + data[2] % rows, 1 + data[3] % 200});
  std::size_t bells = 0;
  std::size_t i = 4;
  auto next = [&]() -> int { return i < size ? data[i++] : 0; };
  for (int operation = 0; i < size && operation < 64; ++operation) {
    try {
      switch (next() % 6) {
        case 0:
          rig.console.clearScreen();
          break;
        case 1:
          rig.console.locate(next() % 50 - 2, next() % 140 - 2);
          break;
        case 2:
          rig.console.setColor(next() % 40 - 2, next() % 20 - 2);
          break;
        case 3:
          rig.console.beep();
          ++bells;
          break;
        default: {
          const std::size_t length =
              std::min<std::size_t>(static_cast<std::size_t>(next()) * 2, size - i);
          const std::string text(reinterpret_cast<const char*>(data + i), length);
          i += length;
          rig.console.printLine(text);
          bells += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\a'));
        }
      }
    } catch (const vantrel::RunError& error) {
      check(error.number() == vantrel::err::ILLEGAL_FUNCTION_CALL);
    }
  }
  rig.console.finish();
  std::string terminal;
  for (const std::string& write : rig.display.writes) terminal += write;
  checkTerminalBytes(terminal, rows, columns);
  check(rig.output.bytes == std::string(bells, '\a'));
  return 0;
}
