#pragma once
// macOS names the time fields of struct stat st_*timespec.
#include_next <sys/stat.h>

#define st_atimespec st_atim
#define st_mtimespec st_mtim
#define st_ctimespec st_ctim
