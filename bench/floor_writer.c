/* The least any converter can do for the largest mesh: write the scene's
   bytes to the named file and the progress display's bytes to standard
   output, each in one piece. The bytes are taken in at build time. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

__asm__(".section .rodata\n"
        ".balign 64\n"
        "scene_bytes:\n"
        ".incbin \"" FLOOR_SCENE "\"\n"
        "scene_end:\n"
        ".balign 64\n"
        "console_bytes:\n"
        ".incbin \"" FLOOR_CONSOLE "\"\n"
        "console_end:\n"
        ".previous\n");
extern const char scene_bytes[], scene_end[], console_bytes[], console_end[];

static int WriteAll(int fd, const char* data, const char* end) {
  while (data < end) {
    const ssize_t n = write(fd, data, (size_t)(end - data));
    if (n <= 0) return 0;
    data += n;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: floor_writer scene.asc > console\n", stderr);
    return 1;
  }
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || !WriteAll(fd, scene_bytes, scene_end) ||
      !WriteAll(STDOUT_FILENO, console_bytes, console_end) || close(fd) != 0)
    return 1;
  return 0;
}
