// Vectors whose pages are not written until their entries are.  The
// posterior builds and the resamples drawn on demand index arrays over a
// whole support (a million values on a large sample) but write only a
// window of it: a std::vector filled with zeros on resize writes every page
// (tens of megabytes, and the kernel's page faults on them) that these
// arrays never read.  Only the pages the windows touch become resident.
//
// UninitVector leaves new entries unwritten: for arrays whose every entry
// is written before it is read.  ZeroedVector gets its storage from
// calloc(), zero without writing it (the system's fresh pages are zero),
// and leaves new entries as calloc() gave them: for arrays that must read
// as 0 until written (the epochs of LazyResample).  discard_pages() gives
// such an array's pages back to the system without freeing it.  No R API
// is used.
#ifndef PELMARK_LAZY_VECTOR_H
#define PELMARK_LAZY_VECTOR_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Unix and macOS: storage from anonymous mappings, pages given back.
#if defined(__unix__) || defined(__APPLE__)
#define PELMARK_HAS_MMAP 1
#include <sys/mman.h>
#include <unistd.h>
#else
#define PELMARK_HAS_MMAP 0
#endif

namespace pelmark {
namespace exact {

// An allocator that constructs new entries without a value by default
// initialisation (no write for numbers).
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    typedef UninitAllocator<U> other;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Arrays of at least this many bytes get their zeroed storage straight
// from the system (mmap()) where it can: calloc() hands out fresh pages
// for large blocks only while the allocator has not raised its threshold
// for them, and otherwise clears a reused block page by page, which makes
// it resident in full.
const std::size_t kMappedMinBytes = 1 << 20;

// An allocator of zeroed storage, constructing new entries without a value
// by default initialisation (they stay 0): from calloc(), or for large
// arrays from anonymous mappings (kMappedMinBytes), whose pages the system
// provides as zero when first touched.
template <class T>
struct ZeroedAllocator {
  typedef T value_type;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(std::size_t n) {
#if PELMARK_HAS_MMAP
    if (n * sizeof(T) >= kMappedMinBytes) {
      void* m = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANON, -1, 0);
      if (m == MAP_FAILED) throw std::bad_alloc();
      return static_cast<T*>(m);
    }
#endif
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
#if PELMARK_HAS_MMAP
    if (n * sizeof(T) >= kMappedMinBytes) {
      munmap(static_cast<void*>(p), n * sizeof(T));
      return;
    }
#endif
    std::free(p);
  }
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const ZeroedAllocator<U>&) const { return false; }
};

template <class T>
using UninitVector = std::vector<T, UninitAllocator<T>>;
template <class T>
using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;

// Whether discard_pages() can give pages back to the system.
const bool kCanDiscardPages = PELMARK_HAS_MMAP != 0;

// Gives the whole pages inside v's storage back to the system
// (madvise(MADV_DONTNEED)): they read as zero when next touched, and stop
// being resident.  For arrays whose entries are written before they are
// read, or that must read as 0 (the epochs); a no-op where that is not
// available.
template <class V>
void discard_pages(V* v) {
#if PELMARK_HAS_MMAP
  if (v->empty()) return;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(v->data());
  const std::uintptr_t end = begin + v->size() * sizeof((*v)[0]);
  const std::uintptr_t p = static_cast<std::uintptr_t>(page);
  const std::uintptr_t first = (begin + p - 1) / p * p, last = end / p * p;
  if (last > first)
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)v;
#endif
}

}  // namespace exact
}  // namespace pelmark

#endif
