// Under AddressSanitizer the host's block calls are watched (files/posix_calls.h): a read or a
// write of a block through a buffer that holds less is reported, where a bare system call would
// overrun the heap unseen. Needs a build under AddressSanitizer (the sanitize preset).
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

constexpr std::size_t BLOCK = 512;
constexpr std::size_t HELD = 100;

TEST(PosixBlockCallsDeathTest, AddressSanitizerSeesABlockPastItsBuffer) {
  if (!ADDRESS_SANITIZER) GTEST_SKIP() << "needs a build under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir root;
  root.write("list", std::string(BLOCK, 'l'));
  root.write("log", "");
  PosixFileSystem host(root.path().string());
  const HostFile list = host.openFile("list", OpenMode::Read);
  const HostFile log = host.openFile("log", OpenMode::ReadWrite);
  const auto buffer = std::make_unique<char[]>(HELD);
  EXPECT_DEATH(host.readAt(list, 0, std::span(buffer.get(), BLOCK)), "heap-buffer-overflow");
  EXPECT_DEATH(host.writeAt(log, 0, std::span<const char>(buffer.get(), BLOCK)),
               "heap-buffer-overflow");
  // Within the buffer, both are quiet.
  EXPECT_EQ(host.readAt(list, 0, std::span(buffer.get(), HELD)), HELD);
  host.writeAt(log, 0, std::span<const char>(buffer.get(), HELD));
  host.closeFile(list);
  host.closeFile(log);
  EXPECT_EQ(root.read("log"), std::string(HELD, 'l'));
}

}  // namespace
}  // namespace vantrel::test
