// An RC pilot and a joystick user steering the box through the real
// programs: qbxinput stands in for the reader processes, a viewer sets the
// RC and joystick maps with parameter commands, and camsim, as the camera,
// shows what reached it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/shared_records.h"
#include "tests/system/control_path_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kEffectTimeout = 10s;
// A published setting shows in /config_mem after the next status pass.
constexpr auto kPublishTimeout = 5s;
constexpr const char* kSpeedPacket = "rx 02->04 type 40 set 04 id 0C";
constexpr const char* kStopPayload = "payload 00 00 00 00 00 00 90";

template <class T>
T load(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

class ControlInputsSystemTest : public ControlPathTest {
 protected:
  void SetUp() override {
    ControlPathTest::SetUp();
    if (HasFatalFailure()) return;
    // The daemon has made both records by now.
    hud_mem_ = std::make_unique<SharedMapping>(kHudRecordName);
    config_mem_ = std::make_unique<SharedMapping>(kConfigRecordName);
    ASSERT_TRUE(hud_mem_->holds<HudRecord>() && config_mem_->holds<ConfigRecord>());
    ASSERT_TRUE(wait_until([&] { return load(hud().camera_data_up) == 1; }, kEffectTimeout))
        << daemon_.errors();
  }

  HudRecord& hud() const { return hud_mem_->as<HudRecord>(); }
  const ConfigRecord& published() const { return config_mem_->as<ConfigRecord>(); }

  void command(const std::string& json) const { viewer_.send(viewer_frame(json)); }

  static void qbxinput(const std::vector<std::string>& step) {
    std::vector<std::string> argv = {bin_path("qbxinput")};
    argv.insert(argv.end(), step.begin(), step.end());
    Process tool(argv);
    EXPECT_EQ(tool.wait_exit(kEffectTimeout), 0) << tool.errors();
  }

  // camsim's lines that hold `text`, in order; with `from`, only the lines
  // begun after the first `from` bytes of its output.
  std::vector<std::string> camera_received(const std::string& text, std::size_t from = 0) const {
    std::vector<std::string> lines;
    std::istringstream output(camsim_.output().substr(from));
    if (from > 0 && camsim_.output()[from - 1] != '\n')
      output.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    for (std::string line; std::getline(output, line);) {
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // Whether the attitude the camera reports stays the same for a while
  // (its pushes come every 50 ms) before kEffectTimeout runs out.
  bool attitude_holds_still() const {
    constexpr auto kStillFor = 1s;
    const auto attitude = [&] { return std::pair(load(hud().gimbal_yaw_rad), load(hud().gimbal_pitch_rad)); };
    auto last = attitude();
    auto since = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          const auto current = attitude();
          if (current != last) {
            last = current;
            since = now;
          }
          return now - since >= kStillFor;
        },
        kEffectTimeout);
  }

  std::unique_ptr<SharedMapping> hud_mem_;
  std::unique_ptr<SharedMapping> config_mem_;
};

TEST_F(ControlInputsSystemTest, AnRcPanStickTurnsTheGimbalUntilItIsCentredAgain) {
  command(R"({"cmd":"updateparam","name":"rcin_map","value":"pan,tilt"})");
  command(R"({"cmd":"updateparam","name":"rcin_speed","value":"100","value2":"100","value3":"0"})");
  command(R"({"cmd":"updateparam","name":"rcin_enabled","value":"1"})");
  ASSERT_TRUE(wait_until(
      [&] { return load(published().rc_input_enabled) && load(published().rc_input_speed_tilt) == 100; },
      kPublishTimeout + kEffectTimeout));
  const double yaw_before = load(hud().gimbal_yaw_rad);

  qbxinput({"set", "rc", "tilt", "0"});
  qbxinput({"set", "rc", "pan", "1"});
  qbxinput({"set", "rc", "state", "6"});
  ASSERT_TRUE(wait_until([&] { return camera_received(kSpeedPacket).size() >= 10; }, kEffectTimeout))
      << camsim_.output();
  EXPECT_NE(camera_received(kSpeedPacket).front().find("payload 00 08 00 00 00 00 90"), std::string::npos)
      << "full stick at speed 100: 0.512 x 40 x 100 = 2048";
  EXPECT_TRUE(wait_until([&] { return load(hud().gimbal_yaw_rad) != yaw_before; }, kEffectTimeout))
      << "the camera's attitude, as its pushes report it";

  qbxinput({"set", "rc", "pan", "0"});
  ASSERT_TRUE(
      wait_until([&] { return camera_received(kSpeedPacket).back().find(kStopPayload) != std::string::npos; },
                 kEffectTimeout));
  // A later command shows that no speed packet came after the stop.
  const std::size_t speeds = camera_received(kSpeedPacket).size();
  command(R"({"cmd":"iso","param":"400"})");
  ASSERT_TRUE(wait_until([&] { return !camera_received("set 02 id 2A").empty(); }, kEffectTimeout));
  EXPECT_EQ(camera_received(kSpeedPacket).size(), speeds);
}

// The pan stick turns the gimbal slowly, so the speed packet that the loop
// repeats every fifth pass counts its passes: 60 after a push are 3 s of
// passes holding it. camsim's card shows each recording (when it stops) and
// each photo.
TEST_F(ControlInputsSystemTest, AHeldRecordOrRecordShotSwitchActsOncePerPush) {
  command(R"({"cmd":"updateparam","name":"rcin_map","value":"pan,tilt,record,record-shot"})");
  command(R"({"cmd":"updateparam","name":"rcin_speed","value":"100","value2":"100","value3":"0"})");
  command(R"({"cmd":"updateparam","name":"rcin_enabled","value":"1"})");
  ASSERT_TRUE(wait_until(
      [&] { return load(published().rc_input_enabled) && load(published().rc_input_speed_tilt) == 100; },
      kPublishTimeout + kEffectTimeout));
  for (const char* function : {"tilt", "record", "record-shot"}) qbxinput({"set", "rc", function, "0"});
  qbxinput({"set", "rc", "pan", "0.1"});
  qbxinput({"set", "rc", "state", "6"});
  ASSERT_TRUE(wait_until([&] { return !camera_received(kSpeedPacket).empty(); }, kEffectTimeout))
      << camsim_.output();

  const auto recording = [&] { return (load(hud().cam_status_11) & 0xC0) == 0x80; };
  constexpr std::size_t kPushed = 60;    // 3 s of passes
  constexpr std::size_t kReleased = 10;  // enough for the loop to see it
  const struct {
    const char* function;
    const char* position;
    std::size_t passes;  // in speed packets
    bool recording;
    const char* card;  // what the card gains meanwhile
    std::size_t files;
  } steps[] = {
      {"record-shot", "1", kPushed, true, ".MOV", 0},   {"record-shot", "0", kReleased, false, ".MOV", 1},
      {"record-shot", "1", kPushed, true, ".MOV", 0},   {"record-shot", "0", kReleased, false, ".MOV", 1},
      {"record-shot", "-1", kPushed, false, ".JPG", 1}, {"record-shot", "0", kReleased, false, ".JPG", 0},
      {"record-shot", "-1", kPushed, false, ".JPG", 1}, {"record-shot", "0", kReleased, false, ".JPG", 0},
      {"record", "1", kPushed, false, ".JPG", 1},       {"record", "0", kReleased, false, ".JPG", 0},
      {"record", "1", kPushed, false, ".JPG", 1},
  };
  constexpr auto kHoldTimeout = 30s;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.function) + " at " + step.position);
    const std::size_t from = camsim_.output().size();
    const auto since_step = [&](const std::string& text) { return camera_received(text, from).size(); };
    qbxinput({"set", "rc", step.function, step.position});
    ASSERT_TRUE(wait_until(
        [&] {
          return since_step(kSpeedPacket) >= step.passes && recording() == step.recording &&
                 since_step(step.card) >= step.files;
        },
        kHoldTimeout))
        << camsim_.output().substr(from);
    EXPECT_EQ(since_step("media written"), step.files) << camsim_.output().substr(from);
  }
}

TEST_F(ControlInputsSystemTest, TheGimbalStopsWhenTheJoystickGoesAway) {
  command(R"({"cmd":"updateparam","name":"js_speed","value":"100","value2":"100","value3":"0"})");
  command(R"({"cmd":"updateparam","name":"jsin_map","value":"pan,tilt","value2":""})");
  ASSERT_TRUE(wait_until(
      [&] { return load(published().js_speed_pan) == 100 && load(hud().js_axis_function_table[1]) == 1; },
      kPublishTimeout + kEffectTimeout));
  const double yaw_before = load(hud().gimbal_yaw_rad);

  qbxinput({"set", "js", "state", "1"});
  qbxinput({"set", "js", "pan", "1"});
  ASSERT_TRUE(wait_until([&] { return load(hud().gimbal_yaw_rad) != yaw_before; }, kEffectTimeout))
      << camsim_.output();

  qbxinput({"clear", "js"});
  EXPECT_TRUE(attitude_holds_still()) << "the camera's attitude, as its pushes report it";
  EXPECT_NE(camera_received(kSpeedPacket).back().find(kStopPayload), std::string::npos);
}

TEST_F(ControlInputsSystemTest, AJoystickButtonStartsAndStopsARecording) {
  command(R"({"cmd":"updateparam","name":"jsin_map","value":"","value2":"rec"})");
  ASSERT_TRUE(wait_until([&] { return load(hud().js_button_function_table[0]) == 23; }, kEffectTimeout));
  const auto recording = [&] { return (load(hud().cam_status_11) & 0xC0) == 0x80; };
  ASSERT_FALSE(recording());

  qbxinput({"set", "js", "state", "1"});
  qbxinput({"press", "js", "rec"});
  ASSERT_TRUE(wait_until(recording, kEffectTimeout)) << camsim_.output();
  qbxinput({"release", "js", "rec"});
  // The loop must see the button up before a new press counts.
  ASSERT_TRUE(wait_until([&] { return load(hud().js_button_function_states[23]) == 0; }, kEffectTimeout));
  qbxinput({"press", "js", "rec"});
  EXPECT_TRUE(wait_until([&] { return !recording(); }, kEffectTimeout)) << camsim_.output();
}

}  // namespace
}  // namespace qbx::test
