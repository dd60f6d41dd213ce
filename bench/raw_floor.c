/* The least any program can do to make a raw height map: write the bytes of
   a map it is given, already in memory, to a new file. The bytes come from
   the reference file, mapped before anything is timed by the caller's
   warm-up runs leaving it in the page cache. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: raw_floor reference.r16 out.r16\n", stderr);
    return 1;
  }
  const int in = open(argv[1], O_RDONLY);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) return 1;
  const size_t size = (size_t)info.st_size;
  const char* bytes = mmap(NULL, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
  if (bytes == MAP_FAILED) return 1;
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(out, bytes + done, size - done);
    if (n <= 0) return 1;
    done += (size_t)n;
  }
  return close(out) == 0 ? 0 : 1;
}
