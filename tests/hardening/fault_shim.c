/* A preloaded library for the fault tests: it counts the calls by which the program
 * changes files (writes, truncations, syncs of regular files; opens that may create
 * a file, links, renames, erases, made and removed directories) and makes the Nth of
 * them fail or stop the process.
 *
 *   VESKOR_FAULT_AT=N        the call that goes wrong (1 is the first); none without it
 *   VESKOR_FAULT=ENOSPC|EIO  it fails with that error, and so does every later call
 *                            but an erase (as on a disk that has filled up)
 *               KILL|INT     the process gets SIGKILL (or SIGINT) before the call
 *   VESKOR_FAULT_COUNT=FILE  at exit, the number of calls counted is written there
 *
 * Writes to anything but a regular file (the console, a pipe) are not counted, so
 * that the program's own report of a failure still reaches its reader. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static atomic_long calls;
static long fault_at = -1;
static int fault_errno;
static int fault_signal;
static const char* count_file;

__attribute__((constructor)) static void Setup(void) {
  const char* at = getenv("VESKOR_FAULT_AT");
  const char* what = getenv("VESKOR_FAULT");
  count_file = getenv("VESKOR_FAULT_COUNT");
  if (at) fault_at = atol(at);
  if (what == NULL || strcmp(what, "ENOSPC") == 0) fault_errno = ENOSPC;
  else if (strcmp(what, "EIO") == 0) fault_errno = EIO;
  else if (strcmp(what, "KILL") == 0) fault_signal = SIGKILL;
  else if (strcmp(what, "INT") == 0) fault_signal = SIGINT;
}

__attribute__((destructor)) static void Report(void) {
  if (count_file == NULL) return;
  const long counted = atomic_load(&calls);  /* before the open below counts itself */
  FILE* f = fopen(count_file, "w");
  if (f == NULL) return;
  fprintf(f, "%ld\n", counted);
  fclose(f);
}

static int IsRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* Counts one call: nonzero (with errno set) when it is to fail. */
static int FaultOf(int erase) {
  long n = atomic_fetch_add(&calls, 1) + 1;
  if (fault_at < 0 || n < fault_at) return 0;
  if (fault_signal != 0) {
    if (n == fault_at) raise(fault_signal);
    return 0;
  }
  if (erase && n > fault_at) return 0;
  errno = fault_errno;
  return 1;
}

static int Fault(void) { return FaultOf(0); }

#define NEXT(name) static __typeof__(name)* next_##name; if (!next_##name) next_##name = dlsym(RTLD_NEXT, #name)

ssize_t write(int fd, const void* data, size_t size) {
  NEXT(write);
  if (IsRegular(fd) && Fault()) return -1;
  return next_write(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  NEXT(pwrite);
  if (IsRegular(fd) && Fault()) return -1;
  return next_pwrite(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  NEXT(pwrite64);
  if (IsRegular(fd) && Fault()) return -1;
  return next_pwrite64(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  NEXT(writev);
  if (IsRegular(fd) && Fault()) return -1;
  return next_writev(fd, parts, count);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
  NEXT(pwritev);
  if (IsRegular(fd) && Fault()) return -1;
  return next_pwritev(fd, parts, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec* parts, int count, off_t offset) {
  NEXT(pwritev64);
  if (IsRegular(fd) && Fault()) return -1;
  return next_pwritev64(fd, parts, count, offset);
}

int ftruncate(int fd, off_t length) {
  NEXT(ftruncate);
  if (Fault()) return -1;
  return next_ftruncate(fd, length);
}

int ftruncate64(int fd, off_t length) {
  NEXT(ftruncate64);
  if (Fault()) return -1;
  return next_ftruncate64(fd, length);
}

int fsync(int fd) {
  NEXT(fsync);
  if (IsRegular(fd) && Fault()) return -1;
  return next_fsync(fd);
}

int fdatasync(int fd) {
  NEXT(fdatasync);
  if (IsRegular(fd) && Fault()) return -1;
  return next_fdatasync(fd);
}

int rename(const char* from, const char* to) {
  NEXT(rename);
  if (Fault()) return -1;
  return next_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  NEXT(renameat);
  if (Fault()) return -1;
  return next_renameat(from_dir, from, to_dir, to);
}

int unlink(const char* name) {
  NEXT(unlink);
  if (FaultOf(1)) return -1;
  return next_unlink(name);
}

int unlinkat(int dir, const char* name, int flags) {
  NEXT(unlinkat);
  if (FaultOf(1)) return -1;
  return next_unlinkat(dir, name, flags);
}

int mkdirat(int dir, const char* name, mode_t mode) {
  NEXT(mkdirat);
  if (Fault()) return -1;
  return next_mkdirat(dir, name, mode);
}

int open(const char* name, int flags, ...) {
  NEXT(open);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
    if (Fault()) return -1;
  }
  return next_open(name, flags, mode);
}

int openat(int dir, const char* name, int flags, ...) {
  NEXT(openat);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
    if (Fault()) return -1;
  }
  return next_openat(dir, name, flags, mode);
}

int link(const char* from, const char* to) {
  NEXT(link);
  if (Fault()) return -1;
  return next_link(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  NEXT(linkat);
  if (Fault()) return -1;
  return next_linkat(from_dir, from, to_dir, to, flags);
}
