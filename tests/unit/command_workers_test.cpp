// The JSON command workers: the queue's shares and turns on their own, then
// the workers with handlers whose commands hold until the test lets them go.
#include "daemon/viewer/command_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_clock.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

constexpr CommandLane kQuick = CommandLane::Quick;
constexpr CommandLane kSlow = CommandLane::Slow;

// The same limits for both lanes.
CommandQueue::Limits each_lane(std::size_t waiting, std::size_t waiting_per_sender, std::size_t running) {
  return {{waiting, waiting_per_sender, running}, {waiting, waiting_per_sender, running}};
}

// Everything the queue hands out in the lane, each command finished before
// the next is taken.
std::vector<std::string> drain(CommandQueue& queue, CommandLane lane = kQuick) {
  std::vector<std::string> taken;
  CommandQueue::Job job;
  while (queue.take(lane, job)) {
    taken.emplace_back(job.text.data());
    queue.finish(job);
  }
  return taken;
}

TEST(CommandQueue, SendersTakeTurnsAndEachSendersCommandsRunOneAtATimeInOrder) {
  CommandQueue queue(each_lane(16, 8, 4));
  for (const char* text : {"a1", "a2", "a3"}) ASSERT_TRUE(queue.push("10.0.0.1", kQuick, text).queued);
  ASSERT_TRUE(queue.push("10.0.0.2", kQuick, "b1").queued);
  ASSERT_TRUE(queue.push("10.0.0.3", kQuick, "c1").queued);

  CommandQueue::Job a1;
  CommandQueue::Job b1;
  CommandQueue::Job c1;
  CommandQueue::Job next;
  ASSERT_TRUE(queue.take(kQuick, a1));
  ASSERT_TRUE(queue.take(kQuick, b1));
  ASSERT_TRUE(queue.take(kQuick, c1));
  EXPECT_EQ(std::string(a1.text.data()) + b1.text.data() + c1.text.data(), "a1b1c1")
      << "one of each sender first";
  EXPECT_FALSE(queue.take(kQuick, next)) << "a2 waits for a1, though a worker is free";
  queue.finish(a1);
  ASSERT_TRUE(queue.take(kQuick, next));
  EXPECT_STREQ(next.text.data(), "a2");
  EXPECT_STREQ(next.sender.data(), "10.0.0.1");
  for (const auto* job : {&b1, &c1, &next}) queue.finish(*job);
  EXPECT_EQ(drain(queue), std::vector<std::string>{"a3"});
}

TEST(CommandQueue, HoldsEachSenderToItsShareOfTheRoom) {
  // Four commands wait at most, three of one sender; a step is a push from
  // the sender named, or "take" (the next command starts and keeps running).
  struct Step {
    std::string_view what;
    std::string
        expected;  // for a push: "queued", "dropped" or "queued, <sender> dropped"; for a take: the text
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> then;  // what runs afterwards, in order
  };
  const Case cases[] = {
      {"one sender is held to its share",
       {{"A", "queued"}, {"A", "queued"}, {"A", "queued"}, {"A", "dropped"}},
       {"A1", "A2", "A3"}},
      {"a newcomer takes room from the sender holding most, its newest",
       {{"A", "queued"}, {"A", "queued"}, {"A", "queued"}, {"B", "queued"}, {"C", "queued, A dropped"}},
       {"A1", "B4", "C5", "A2"}},
      {"room is taken only where it evens the shares",
       {{"A", "queued"},
        {"A", "queued"},
        {"B", "queued"},
        {"B", "queued"},
        {"C", "queued, A dropped"},
        {"D", "queued, B dropped"},
        {"E", "dropped"},
        {"A", "dropped"}},
       {"A1", "B3", "C5", "D6"}},
      {"a running command leaves its room to the waiting",
       {{"A", "queued"}, {"A", "queued"}, {"A", "queued"}, {"take", "A1"}, {"A", "queued"}, {"B", "queued"}},
       {"B6", "A2", "A3", "A5"}},
  };
  for (const CommandLane lane : {kQuick, kSlow}) {
    for (const auto& c : cases) {
      const std::string name = std::string(lane == kQuick ? "quick lane, " : "slow lane, ") + c.name;
      CommandQueue queue(each_lane(4, 3, 2));
      std::vector<CommandQueue::Job> running;
      int number = 0;
      for (const Step& step : c.steps) {
        ++number;
        std::string outcome;
        if (step.what == "take") {
          running.emplace_back();
          outcome = queue.take(lane, running.back()) ? running.back().text.data() : "nothing";
        } else {
          const auto pushed = queue.push(step.what, lane, std::string(step.what) + std::to_string(number));
          outcome = pushed.queued ? "queued" : "dropped";
          if (pushed.displaced) outcome += std::string(", ") + pushed.displaced_sender.data() + " dropped";
        }
        EXPECT_EQ(outcome, step.expected) << name << ", step " << number;
      }
      for (const auto& job : running) queue.finish(job);
      EXPECT_EQ(drain(queue, lane), c.then) << name;
      EXPECT_EQ(queue.waiting(lane), 0u) << name;
    }
  }
}

TEST(CommandQueue, ASendersSlowCommandsNeverHoldUpItsQuickOnesButWaitForTheEarlierOnes) {
  // Three commands of a sender wait in each lane, two run. A step is
  // "<sender> quick|slow <text>" (a push: "queued" or "dropped"),
  // "take quick|slow" (the text that starts, or "nothing") or "end <text>".
  struct Step {
    std::string_view what;
    std::string expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a quick command runs beside its sender's running slow one",
       {{"A slow s1", "queued"}, {"take slow", "s1"}, {"A quick q1", "queued"}, {"take quick", "q1"}}},
      {"quick commands pass their sender's waiting slow ones, which run one at a time in order",
       {{"A slow s1", "queued"},
        {"A slow s2", "queued"},
        {"A quick q1", "queued"},
        {"take slow", "s1"},
        {"take quick", "q1"},
        {"take slow", "nothing"},
        {"end s1", ""},
        {"take slow", "s2"}}},
      {"a slow command waits until the quick ones its sender sent before it have ended",
       {{"A quick q1", "queued"},
        {"A quick q2", "queued"},
        {"A slow s1", "queued"},
        {"take slow", "nothing"},
        {"take quick", "q1"},
        {"take slow", "nothing"},
        {"end q1", ""},
        {"take quick", "q2"},
        {"take slow", "nothing"},
        {"end q2", ""},
        {"take slow", "s1"}}},
      {"but not for later ones nor for another sender's",
       {{"B quick b1", "queued"},
        {"A slow s1", "queued"},
        {"A quick q1", "queued"},
        {"take quick", "b1"},
        {"take quick", "q1"},
        {"take slow", "s1"}}},
      {"each lane has its own room and its own workers",
       {{"A slow s1", "queued"},
        {"A slow s2", "queued"},
        {"A slow s3", "queued"},
        {"A slow s4", "dropped"},
        {"A quick q1", "queued"},
        {"A quick q2", "queued"},
        {"A quick q3", "queued"},
        {"A quick q4", "dropped"},
        {"B slow b1", "queued"},
        {"take slow", "s1"},
        {"take slow", "b1"},
        {"take slow", "nothing"},
        {"take quick", "q1"}}},
  };
  for (const auto& c : cases) {
    CommandQueue queue(each_lane(8, 3, 2));
    std::map<std::string, CommandQueue::Job> running;
    int number = 0;
    for (const Step& step : c.steps) {
      ++number;
      std::istringstream words{std::string(step.what)};
      std::string first;
      std::string second;
      std::string third;
      words >> first >> second >> third;
      const auto lane_named = [](const std::string& word) { return word == "slow" ? kSlow : kQuick; };
      std::string outcome;
      if (first == "take") {
        CommandQueue::Job job;
        outcome = queue.take(lane_named(second), job) ? job.text.data() : "nothing";
        if (outcome != "nothing") running[outcome] = job;
      } else if (first == "end") {
        queue.finish(running.at(second));
      } else {
        outcome = queue.push(first, lane_named(second), third).queued ? "queued" : "dropped";
      }
      EXPECT_EQ(outcome, step.expected) << c.name << ", step " << number << " (" << step.what << ")";
    }
  }
}

TEST(CommandQueue, SendersThatAreDoneLeaveNoTrace) {
  // Far more senders over time than the queue has room for at once.
  CommandQueue queue(each_lane(4, 2, 2));
  for (int i = 0; i < 1000; ++i) {
    const std::string sender = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    const CommandLane lane = i % 2 == 0 ? kQuick : kSlow;
    ASSERT_TRUE(queue.push(sender, lane, "{}").queued) << "sender " << i;
    ASSERT_EQ(drain(queue, lane).size(), 1u) << "sender " << i;
  }
}

// Handlers whose commands that name "hold" wait until the test opens the
// gate, and whose commands that start with "slow" run in the slow lane; every
// command is noted when it starts and when it ends.
class GatedHandlers final : public CommandHandlers {
 public:
  void send_test_packet(const char*) override {}
  void gimbal_command(int, std::int16_t, std::int16_t) override {}
  void handle_json_command(const char* text) override {
    std::unique_lock lock(mutex_);
    started_.emplace_back(text);
    changed_.notify_all();
    if (std::string_view(text).find("hold") != std::string_view::npos) {
      changed_.wait(lock, [&] { return open_; });
    }
    ended_.emplace_back(text);
    changed_.notify_all();
  }
  CommandLane json_command_lane(const char* text) override {
    return std::string_view(text).starts_with("slow") ? kSlow : kQuick;
  }

  void open_gate() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_started(const std::string& text) { return wait_for(started_, text); }
  bool wait_ended(const std::string& text) { return wait_for(ended_, text); }
  bool started(const std::string& text) {
    const std::lock_guard lock(mutex_);
    return contains(started_, text);
  }
  std::vector<std::string> ended() {
    const std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  static bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  bool wait_for(const std::vector<std::string>& texts, const std::string& text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return contains(texts, text); });
  }

  std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::string> started_;
  std::vector<std::string> ended_;
};

class CommandWorkersTest : public ::testing::Test {
 protected:
  // The gate opens before the workers go, so that they can end.
  void TearDown() override { handlers_.open_gate(); }

  void start(CommandWorkers::Limits limits) {
    workers_.emplace(handlers_, clock_, limits);
    workers_->start();
  }

  test::FakeClock clock_;
  GatedHandlers handlers_;
  std::optional<CommandWorkers> workers_;
};

TEST_F(CommandWorkersTest, HeldCommandsLeaveTheOtherWorkersToOtherSenders) {
  start(each_lane(8, 4, 3));
  ASSERT_TRUE(workers_->submit("10.0.0.1", "hold a"));
  ASSERT_TRUE(workers_->submit("10.0.0.2", "hold b"));
  ASSERT_TRUE(handlers_.wait_started("hold a"));
  ASSERT_TRUE(handlers_.wait_started("hold b"));

  ASSERT_TRUE(workers_->submit("10.0.0.1", "a after"));
  ASSERT_TRUE(workers_->submit("10.0.0.3", "c1"));
  ASSERT_TRUE(workers_->submit("10.0.0.3", "c2"));
  EXPECT_TRUE(handlers_.wait_ended("c2")) << "the third worker serves the third sender";
  EXPECT_FALSE(handlers_.started("a after")) << "a sender's commands run one after the other";

  handlers_.open_gate();
  ASSERT_TRUE(handlers_.wait_ended("a after"));
  const auto ended = handlers_.ended();
  EXPECT_LT(std::find(ended.begin(), ended.end(), "hold a"),
            std::find(ended.begin(), ended.end(), "a after"));
}

TEST_F(CommandWorkersTest, ASendersHeldSlowCommandsLeaveItsQuickOnesAndOtherSendersSlowOnesRunning) {
  start(each_lane(8, 4, 2));
  ASSERT_TRUE(workers_->submit("10.0.0.1", "slow hold 1"));
  ASSERT_TRUE(handlers_.wait_started("slow hold 1"));
  ASSERT_TRUE(workers_->submit("10.0.0.1", "slow hold 2"));
  ASSERT_TRUE(workers_->submit("10.0.0.1", "slow hold 3"));
  ASSERT_TRUE(workers_->submit("10.0.0.1", "quick 1"));
  ASSERT_TRUE(workers_->submit("10.0.0.2", "slow b1"));
  EXPECT_TRUE(handlers_.wait_ended("quick 1")) << "the sender's quick command is not held up";
  EXPECT_TRUE(handlers_.wait_ended("slow b1")) << "nor another sender's slow one";
  EXPECT_FALSE(handlers_.started("slow hold 2")) << "a sender's slow commands run one after the other";

  handlers_.open_gate();
  ASSERT_TRUE(handlers_.wait_ended("slow hold 3"));
  const auto ended = handlers_.ended();
  const auto at = [&](const char* text) { return std::find(ended.begin(), ended.end(), text); };
  EXPECT_LT(at("slow hold 1"), at("slow hold 2"));
  EXPECT_LT(at("slow hold 2"), at("slow hold 3"));
}

TEST_F(CommandWorkersTest, ASlowCommandStartsOnceTheQuickOnesItsSenderSentBeforeItHaveEnded) {
  start(each_lane(8, 4, 2));
  // Say, the HDMI output switched on, then its mode set.
  ASSERT_TRUE(workers_->submit("10.0.0.1", "quick hold"));
  ASSERT_TRUE(handlers_.wait_started("quick hold"));
  ASSERT_TRUE(workers_->submit("10.0.0.1", "slow after"));
  ASSERT_TRUE(workers_->submit("10.0.0.2", "slow b1"));
  EXPECT_TRUE(handlers_.wait_ended("slow b1")) << "the slow workers are free";
  EXPECT_FALSE(handlers_.started("slow after"));

  handlers_.open_gate();
  EXPECT_TRUE(handlers_.wait_ended("slow after")) << "a slow worker is told when the quick one ends";
}

TEST_F(CommandWorkersTest, AFloodingSenderLosesItsExcessAndTheDropsAreLoggedAFewASecond) {
  start(each_lane(4, 2, 2));
  ASSERT_TRUE(workers_->submit("10.0.0.1", "hold 0"));
  ASSERT_TRUE(handlers_.wait_started("hold 0"));

  testing::internal::CaptureStderr();
  std::vector<bool> accepted;
  for (int i = 1; i <= 20; ++i) accepted.push_back(workers_->submit("10.0.0.1", "hold " + std::to_string(i)));
  const std::string log = testing::internal::GetCapturedStderr();
  std::vector<bool> expected_accepted(20, false);
  expected_accepted[0] = expected_accepted[1] = true;  // its share of the room
  EXPECT_EQ(accepted, expected_accepted);
  std::string expected_log;
  for (int i = 0; i < LogLimiter::kLinesPerSecond; ++i) {
    expected_log += "json command from 10.0.0.1 dropped, command queue full\n";
  }
  EXPECT_EQ(log, expected_log);

  ASSERT_TRUE(workers_->submit("10.0.0.2", "b1"));
  EXPECT_TRUE(handlers_.wait_ended("b1")) << "the other sender still has room and a worker";
}

}  // namespace
}  // namespace qbx
