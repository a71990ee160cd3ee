// The host's accounts and this process's privileges, through the account database and the
// kernel's own calls. The process's effective ids and whether it is privileged are asked of the
// kernel once, and again only once the process has changed them (become, dropEveryCapability):
// nothing else changes them.
#pragma once

#include <optional>

#include "files/host/account_host.h"

namespace vantrel {

class PosixAccountHost final : public AccountHost {
 public:
  std::uint32_t user() override;
  std::uint32_t group() override;
  bool privileged() override;
  std::optional<RunRights::Board> credentialsOf(std::uint32_t user,
                                                std::uint32_t directoryGroup) override;
  void closeLentPrivileges() override;
  bool become(std::uint32_t user, std::uint32_t directoryGroup) override;
  bool dropEveryCapability() override;
  void stayUndumpable() override;
  std::string describe(std::uint32_t user) override;
  bool unmapped(std::uint32_t user) override;

 private:
  std::optional<std::uint32_t> user_;
  std::optional<std::uint32_t> group_;
  std::optional<bool> privileged_;
};

}  // namespace vantrel
