// Loaded into tavu-render with LD_PRELOAD, it makes the allocations from the N-th to the M-th fail,
// as a system out of memory would: N is TAVU_FAIL_ALLOCATIONS_FROM, M is TAVU_FAIL_ALLOCATIONS_TO
// (without it, every allocation from the N-th on fails). Failing one alone stands for an address-
// space limit, which refuses a large allocation and grants the small ones after it. Allocations are
// counted from when the library is loaded, before main. With TAVU_FAIL_ALLOCATIONS_FROM=0 none
// fails, and the number made is written to standard error as the process exits, for a test to know
// how far to go. It takes glibc's own allocator underneath, and allocates nothing of its own.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

std::atomic<long> made{0};
long failFrom = -1;  // -1: not loaded yet, nothing counted; 0: count only
long failTo = 0;     // 0: no end

__attribute__((constructor)) void Start() {
  const char* to = std::getenv("TAVU_FAIL_ALLOCATIONS_TO");
  failTo = to == nullptr ? 0 : std::strtol(to, nullptr, 10);
  const char* from = std::getenv("TAVU_FAIL_ALLOCATIONS_FROM");
  failFrom = from == nullptr ? 0 : std::strtol(from, nullptr, 10);
}

__attribute__((destructor)) void Report() {
  if (failFrom != 0) return;
  char text[32];
  char* end = text + sizeof text;
  char* p = end;
  *--p = '\n';
  long n = made.load();
  do {
    *--p = char('0' + n % 10);
    n /= 10;
  } while (n > 0);
  if (::write(2, p, std::size_t(end - p)) < 0) return;
}

// Whether this allocation is to fail; counts it.
bool Fails() {
  if (failFrom < 0) return false;
  const long n = made.fetch_add(1) + 1;
  if (failFrom == 0 || n < failFrom || (failTo > 0 && n > failTo)) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Fails() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) {
  return Fails() ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  // A realloc to nothing frees.
  if (block != nullptr && size == 0) return __libc_realloc(block, size);
  return Fails() ? nullptr : __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (Fails()) return ENOMEM;
  void* memory = __libc_memalign(alignment, size);
  if (memory == nullptr) return ENOMEM;
  *block = memory;
  return 0;
}

}  // extern "C"
