#pragma once
// Handing memory the Hub has freed back to the system. glibc keeps freed heap
// for the process's next allocations, so after a page takes applies that
// held hundreds of megabytes (a parsed document is many small blocks) the
// Hub would stay that large for its whole life.
//
// Giving it back walks the whole heap, which costs about as much as a large
// apply itself: it runs on a thread of its own, never on the thread that
// freed (a route's, or the UI thread), and at most once per
// freed_memory_worth_returning freed.

#include <cstddef>
#include <thread>

namespace hub {

// Frees of at least this many bytes, together, are worth returning.
inline constexpr std::size_t freed_memory_worth_returning = 4 * 1024 * 1024;

// Returns the heap's free pages to the system, on the caller's thread; costs
// a walk of the heap.
void return_freed_memory();

// Counts `bytes` just freed; once those counted since the heap was last
// returned reach freed_memory_worth_returning, asks the returning thread to
// return it (asks made while it returns are one more return after it).
// Frees that each fall short (a page answering one apply per report) add up.
void note_freed_memory(std::size_t bytes);

// A parsed document whose text is `text_bytes` long was just freed: counted
// by its text, so documents of every size are returned at the same rate of
// bytes sent (its tree of small blocks is ten times the text or more, so
// what waits to be returned is some tens of megabytes at most).
void note_freed_document(std::size_t text_bytes);

// How often a return was asked and made, and the thread that made the last:
// for the tests of when and where the heap is returned.
struct HeapReturns {
    std::size_t asked = 0;
    std::size_t made = 0;
    std::thread::id last_thread;
};
[[nodiscard]] HeapReturns heap_returns();

} // namespace hub
