#include "hub/runtime/freed_memory.h"

#include <malloc.h>

namespace hub {

void return_freed_memory() { (void)malloc_trim(0); }

} // namespace hub
