#include "tools/qbxinput/runner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <variant>

#include "common/shared_records.h"
#include "tools/qbxinput/options.h"
#include "tools/qbxinput/record_writer.h"
#include "tools/qbxinput/script.h"

namespace qbx::qbxinput {
namespace {

HudRecord* mapped_hud_record() {
  HudRecord* hud = open_hud_record();
  if (hud == nullptr)
    std::fprintf(stderr, "qbxinput: cannot map %s: %s\n", kHudRecordName, std::strerror(errno));
  return hud;
}

std::optional<std::string> read_script(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "qbxinput: %s: cannot read: %s\n", path.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  std::string text(kMaxScriptBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) {
    std::fprintf(stderr, "qbxinput: %s: cannot read\n", path.c_str());
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxScriptBytes) {
    std::fprintf(stderr, "qbxinput: %s: larger than %zu bytes\n", path.c_str(), kMaxScriptBytes);
    return std::nullopt;
  }
  return text;
}

}  // namespace

int run_step(const Step& step) {
  HudRecord* hud = mapped_hud_record();
  if (hud == nullptr) return kExitFailed;
  if (const StepFailure failure = apply_step(*hud, step)) {
    std::fprintf(stderr, "qbxinput: %s\n", failure->c_str());
    return kExitFailed;
  }
  return kExitDone;
}

int run_script_file(const std::string& path, std::chrono::steady_clock::time_point start) {
  const std::optional<std::string> text = read_script(path);
  if (!text) return kExitUsage;
  const ParsedScript parsed = parse_script(*text);
  if (const auto* problem = std::get_if<ScriptProblem>(&parsed)) {
    std::fprintf(stderr, "qbxinput: %s: line %d: %s\n", path.c_str(), problem->line,
                 problem->message.c_str());
    return kExitUsage;
  }
  HudRecord* hud = mapped_hud_record();
  if (hud == nullptr) return kExitFailed;
  int exit_code = kExitDone;
  for (const TimedStep& timed : std::get<Script>(parsed)) {
    std::this_thread::sleep_until(start + timed.at);
    if (const StepFailure failure = apply_step(*hud, timed.step)) {
      std::fprintf(stderr, "qbxinput: %s: line %d: %s\n", path.c_str(), timed.line, failure->c_str());
      exit_code = kExitFailed;
    }
  }
  return exit_code;
}

}  // namespace qbx::qbxinput
