#include "hub/runtime/freed_memory.h"

#include <atomic>
#include <malloc.h>

namespace hub {

namespace {

std::atomic<std::size_t> freed_since_returned {0};

// A text this long parses to a tree worth returning on its own.
constexpr std::size_t large_document_text = 1024 * 1024;

} // namespace

void return_freed_memory() { (void)malloc_trim(0); }

void note_freed_memory(std::size_t bytes)
{
    if (bytes == 0)
        return;
    const std::size_t total = freed_since_returned.fetch_add(bytes) + bytes;
    if (total < freed_memory_worth_returning)
        return;
    // One caller returns what the count held; frees counted meanwhile wait
    // for the next.
    std::size_t expected = total;
    while (expected >= freed_memory_worth_returning
        && !freed_since_returned.compare_exchange_weak(expected, 0)) {
    }
    if (expected >= freed_memory_worth_returning)
        return_freed_memory();
}

void note_freed_document(std::size_t text_bytes)
{
    if (text_bytes >= large_document_text)
        return_freed_memory();
    else
        note_freed_memory(text_bytes);
}

} // namespace hub
