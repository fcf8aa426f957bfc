#include "tests/support/sandbox_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

const char* env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

fs::path stub_file(std::string_view dir, std::string_view tool, std::string_view suffix) {
  std::string name(tool);
  name += suffix;
  return fs::path(sandbox_dir()) / dir / name;
}

// A stand-in may run while a test changes its control files: it must see
// the old text or the new one, never half of it.
void replace_file(const fs::path& path, std::string_view text) {
  static std::atomic<int> counter{0};
  fs::path temporary = path;
  temporary += ".new" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::error_code error;
  if (write_file(temporary, text)) fs::rename(temporary, path, error);
  if (error) ADD_FAILURE() << "cannot replace " << path << ": " << error.message();
}

// Undoes the stand-in's escapes: \\ \t \n.
std::string unescape(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    const char escaped = field[++i];
    text += escaped == 't' ? '\t' : escaped == 'n' ? '\n' : escaped;
  }
  return text;
}

StubCall parse_call(const std::string& line) {
  StubCall call;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    call.push_back(unescape(std::string_view(line).substr(start, tab - start)));
    start = tab + 1;
  }
  call.push_back(unescape(std::string_view(line).substr(start)));
  return call;
}

}  // namespace

std::string sandbox_dir() {
  const char* dir = std::getenv("QBX_SANDBOX");
  if (dir == nullptr || *dir == '\0') {
    std::fprintf(stderr,
                 "QBX_SANDBOX is not set: run this test through ctest or "
                 "tests/sandbox/run-sandboxed\n");
    std::exit(1);
  }
  return dir;
}

std::string work_dir() {
  const char* dir = std::getenv("QBX_WORK_DIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : sandbox_dir() + "/work";
}

std::string bin_path(std::string_view program) {
  return (fs::path(env_or("QBX_BIN_DIR", QBX_DEFAULT_BIN_DIR)) / program).string();
}

std::string source_path(std::string_view relative) {
  return (fs::path(env_or("QBX_SOURCE_DIR", QBX_DEFAULT_SOURCE_DIR)) / relative).string();
}

std::string socket_peer_path() {
  return QBX_SOCKET_PEER;
}

bool write_file(const fs::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) ADD_FAILURE() << "cannot write " << path;
  return static_cast<bool>(file);
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return std::move(text).str();
}

std::vector<StubCall> stub_calls(std::string_view tool) {
  std::ifstream log(stub_file("calls", tool, ".log"));
  std::vector<StubCall> calls;
  for (std::string line; std::getline(log, line);) calls.push_back(parse_call(line));
  return calls;
}

void clear_stub_calls(std::string_view tool) {
  std::error_code ignored;
  fs::remove(stub_file("calls", tool, ".log"), ignored);
}

void set_stub_status(std::string_view tool, int status) {
  replace_file(stub_file("control", tool, ".status"), std::to_string(status) + "\n");
}

void set_stub_output(std::string_view tool, std::string_view text) {
  replace_file(stub_file("control", tool, ".stdout"), text);
}

void set_stub_hangs(std::string_view tool) {
  replace_file(stub_file("control", tool, ".hang"), "");
}

std::vector<int> hung_stub_pids(std::string_view tool) {
  std::ifstream list(stub_file("calls", tool, ".hung"));
  std::vector<int> pids;
  for (int pid = 0; list >> pid;) pids.push_back(pid);
  return pids;
}

void reset_stub(std::string_view tool) {
  clear_stub_calls(tool);
  std::error_code ignored;
  fs::remove(stub_file("calls", tool, ".hung"), ignored);
  fs::remove(stub_file("control", tool, ".hang"), ignored);
  fs::remove(stub_file("control", tool, ".status"), ignored);
  fs::remove(stub_file("control", tool, ".stdout"), ignored);
}

}  // namespace qbx::test
