// Linked in place of the process starters (see CMakeLists.txt): in a fuzz
// target no tool of the box starts, whatever the input asks for.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern "C" {

int __wrap_posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                       char* const[], char* const[]) {
  return EAGAIN;
}

int __wrap_posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[]) {
  return EAGAIN;
}

pid_t __wrap_fork() {
  errno = EAGAIN;
  return -1;
}
}
