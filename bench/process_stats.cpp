#include "bench/process_stats.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qbx::bench {
namespace {

std::string proc_path(pid_t pid) {
  return "/proc/" + std::to_string(pid);
}

// "Key:   123 kB" lines of a /proc file, by key.
std::map<std::string, long> kb_lines(const std::string& path) {
  std::map<std::string, long> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream value(line.substr(colon + 1));
    long number = 0;
    if (value >> number) values[line.substr(0, colon)] = number;
  }
  return values;
}

long value_of(const std::map<std::string, long>& values, const std::string& key) {
  const auto found = values.find(key);
  return found == values.end() ? -1 : found->second;
}

// A mapping's first line: "start-end perms offset dev inode [name]".
bool is_mapping_line(const std::string& line) {
  const auto dash = line.find('-');
  const auto space = line.find(' ');
  return dash != std::string::npos && space != std::string::npos && dash < space &&
         line.find_first_not_of("0123456789abcdef-") == space;
}

std::string mapping_name(const std::string& line) {
  std::istringstream fields(line);
  std::string field;
  for (int i = 0; i < 5; ++i) fields >> field;
  std::string name;
  std::getline(fields >> std::ws, name);
  return name.empty() ? "[anon]" : name;
}

}  // namespace

std::vector<ThreadCpu> thread_cpu(pid_t pid) {
  std::vector<ThreadCpu> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(proc_path(pid) + "/task", error)) {
    ThreadCpu thread;
    thread.tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    std::uint64_t waited_ns = 0;
    std::ifstream(task.path() / "schedstat") >> thread.run_ns >> waited_ns >> thread.runs;
    std::getline(std::ifstream(task.path() / "comm"), thread.name);
    threads.push_back(std::move(thread));
  }
  std::sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.tid < b.tid; });
  return threads;
}

std::uint64_t process_cpu_ns(pid_t pid) {
  std::uint64_t total = 0;
  for (const ThreadCpu& thread : thread_cpu(pid)) total += thread.run_ns;
  return total;
}

std::optional<std::uint16_t> udp_port_waited_on(pid_t pid, pid_t tid) {
  constexpr long kRecvfrom = 45;
  constexpr long kRecvmsg = 47;
  std::ifstream syscall(proc_path(pid) + "/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string fd_text;
  if (!(syscall >> number >> fd_text) || (number != kRecvfrom && number != kRecvmsg)) return std::nullopt;
  const long fd = std::strtol(fd_text.c_str(), nullptr, 16);
  std::error_code error;
  const std::string target =
      std::filesystem::read_symlink(proc_path(pid) + "/fd/" + std::to_string(fd), error).string();
  if (error || !target.starts_with("socket:[")) return std::nullopt;
  const std::string inode = target.substr(8, target.size() - 9);
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
  std::ifstream table(proc_path(pid) + "/net/udp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string field[10];
    for (std::string& f : field) fields >> f;
    if (field[9] != inode) continue;
    const auto colon = field[1].find(':');
    if (colon == std::string::npos) return std::nullopt;
    return static_cast<std::uint16_t>(std::strtoul(field[1].c_str() + colon + 1, nullptr, 16));
  }
  return std::nullopt;
}

MemoryFigures memory_figures(pid_t pid) {
  const auto status = kb_lines(proc_path(pid) + "/status");
  const auto rollup = kb_lines(proc_path(pid) + "/smaps_rollup");
  MemoryFigures figures;
  figures.threads = value_of(status, "Threads");
  figures.rss = value_of(status, "VmRSS");
  figures.rss_anon = value_of(status, "RssAnon");
  figures.rss_file = value_of(status, "RssFile");
  figures.rss_shmem = value_of(status, "RssShmem");
  figures.pss = value_of(rollup, "Pss");
  figures.pss_anon = value_of(rollup, "Pss_Anon");
  figures.pss_file = value_of(rollup, "Pss_File");
  figures.pss_shmem = value_of(rollup, "Pss_Shmem");
  return figures;
}

std::vector<MappedMemory> mapped_memory(pid_t pid) {
  std::map<std::string, MappedMemory> by_name;
  std::ifstream in(proc_path(pid) + "/smaps");
  std::string line;
  MappedMemory* current = nullptr;
  while (std::getline(in, line)) {
    if (is_mapping_line(line)) {
      const std::string name = mapping_name(line);
      current = &by_name[name];
      current->name = name;
      continue;
    }
    if (current == nullptr) continue;
    std::istringstream fields(line);
    std::string key;
    long kb = 0;
    if (!(fields >> key >> kb)) continue;
    if (key == "Rss:") current->rss_kb += kb;
    if (key == "Pss:") current->pss_kb += kb;
    if (key == "Anonymous:") current->anonymous_kb += kb;
  }
  std::vector<MappedMemory> mappings;
  for (auto& [name, memory] : by_name) mappings.push_back(std::move(memory));
  std::sort(mappings.begin(), mappings.end(),
            [](const auto& a, const auto& b) { return a.rss_kb > b.rss_kb; });
  return mappings;
}

}  // namespace qbx::bench
