// The sandbox that tests/sandbox/run-sandboxed gives each test: its
// directories, the recording stand-ins of the box tools, and file helpers.
// A test process only uses these inside a sandbox.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qbx::test {

// $QBX_SANDBOX; ends the test process with a message outside a sandbox, so
// that no test writes into the host's /run.
std::string sandbox_dir();
// The daemon's working directory ($QBX_WORK_DIR); tests start there.
std::string work_dir();
// A program of this project's build ($QBX_BIN_DIR, else the build tree).
std::string bin_path(std::string_view program);
// A file of the source tree ($QBX_SOURCE_DIR, else the tree built from).
std::string source_path(std::string_view relative);
// tests/support/socket_peer.cpp: "qbx_socket_peer tcp|udp ADDRESS PORT"
// echoes what it receives and prints "ready" once it listens.
std::string socket_peer_path();

// write_file fails the running test if it cannot write; read_file gives
// nothing if it cannot read.
bool write_file(const std::filesystem::path& path, std::string_view text);
std::optional<std::string> read_file(const std::filesystem::path& path);

// One recorded call of a stand-in: the tool name, then each argument.
using StubCall = std::vector<std::string>;

// Tools are named as their stand-ins are: "killall", "ping", "out-select",
// "linkprobe", ...
std::vector<StubCall> stub_calls(std::string_view tool);
void clear_stub_calls(std::string_view tool);
// Exit status of the tool's later calls (default 0; pidof: 1).
void set_stub_status(std::string_view tool, int status);
// Text that the tool's later calls print on standard output.
void set_stub_output(std::string_view tool, std::string_view text);
// The tool's later calls print their output and then hang; hung_stub_pids
// lists the process of each.
void set_stub_hangs(std::string_view tool);
std::vector<int> hung_stub_pids(std::string_view tool);
// Forgets the tool's calls, status, output and hanging.
void reset_stub(std::string_view tool);

}  // namespace qbx::test
