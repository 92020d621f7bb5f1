#pragma once
// macOS's query of the kernel's values by name (hw.activecpu and the like).
#include <cstddef>

extern "C" int sysctlbyname(const char* name, void* value, size_t* size, void* new_value, size_t new_size);
