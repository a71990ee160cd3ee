#include "common/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vantrel {
namespace {

// Far more than the exception, the failure's text and the end of the program take.
constexpr std::size_t RESERVE_BYTES = 64 * 1024;

void* g_reserve = nullptr;

// Called by operator new when an allocation fails: the first time it frees the reserve, so the
// allocation is tried again; after that the allocation fails as usual.
void giveReserveBack() {
  if (g_reserve != nullptr) {
    std::free(g_reserve);
    g_reserve = nullptr;
    return;
  }
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

bool keepMemoryForFailures() {
  if (g_reserve == nullptr) g_reserve = std::malloc(RESERVE_BYTES);
  if (g_reserve == nullptr) return false;
  std::set_new_handler(giveReserveBack);
  return true;
}

}  // namespace vantrel
