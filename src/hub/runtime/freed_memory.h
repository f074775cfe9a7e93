#pragma once
// Handing memory the Hub has freed back to the system. glibc keeps freed heap
// for the process's next allocations, so after a page takes applies that
// held hundreds of megabytes (a parsed document is many small blocks) the
// Hub would stay that large for its whole life.

#include <cstddef>

namespace hub {

// Frees of at least this many bytes, together, are worth returning.
inline constexpr std::size_t freed_memory_worth_returning = 4 * 1024 * 1024;

// Returns the heap's free pages to the system; costs a walk of the heap.
void return_freed_memory();

// Counts `bytes` just freed; once those counted since the heap was last
// returned reach freed_memory_worth_returning, returns it. Frees that each
// fall short (a page answering one apply per report) add up.
void note_freed_memory(std::size_t bytes);

// A parsed document whose text is `text_bytes` long was just freed: its tree
// of small blocks is ten times the text or more, so one large document is
// returned at once and smaller ones are counted by their text.
void note_freed_document(std::size_t text_bytes);

} // namespace hub
