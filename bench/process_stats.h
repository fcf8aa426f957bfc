// What /proc tells of a running program, for the benches: the CPU time of its
// threads (the scheduler's nanosecond counts), its memory split by kind, and
// which mappings hold that memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qbx::bench {

struct ThreadCpu {
  pid_t tid = 0;
  std::string name;
  std::uint64_t run_ns = 0;  // time it ran
  std::uint64_t runs = 0;    // times it was put on a CPU: about its wake-ups
};

// Every thread that runs now; a thread that has ended is in none of them.
std::vector<ThreadCpu> thread_cpu(pid_t pid);
// The sum over thread_cpu(pid).
std::uint64_t process_cpu_ns(pid_t pid);
// The local port of the UDP socket that the thread waits on in recvmsg or
// recvfrom at this moment (/proc/<pid>/task/<tid>/syscall); nothing when it
// is doing anything else.
std::optional<std::uint16_t> udp_port_waited_on(pid_t pid, pid_t tid);

// In kB, -1 where /proc has no such line.
struct MemoryFigures {
  long threads = -1;
  // /proc/<pid>/status
  long rss = -1;
  long rss_anon = -1;
  long rss_file = -1;
  long rss_shmem = -1;
  // /proc/<pid>/smaps_rollup: each shared page counted in part
  long pss = -1;
  long pss_anon = -1;
  long pss_file = -1;
  long pss_shmem = -1;
};

MemoryFigures memory_figures(pid_t pid);

// The resident memory of the mappings of one file (its name), or of one kind
// of anonymous memory ("[heap]", "[stack]", "[anon]" for nameless ones),
// summed over its mappings.
struct MappedMemory {
  std::string name;
  long rss_kb = 0;
  long pss_kb = 0;
  long anonymous_kb = 0;  // written-to private pages: the copies of its data
};

// From /proc/<pid>/smaps, largest Rss first.
std::vector<MappedMemory> mapped_memory(pid_t pid);

}  // namespace qbx::bench
