#pragma once
// macOS has no unnamed temporary files, and flushes to the drive itself with F_FULLFSYNC.
#include_next <fcntl.h>

#undef O_TMPFILE
#define F_FULLFSYNC 51
