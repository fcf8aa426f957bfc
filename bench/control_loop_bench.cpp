// control_loop_bench: what the control loop costs the box between inputs. The
// real loop (RC and joystick halves, periodic outputs) runs on its own
// thread with the data link up and its 10 ms pause, as in the daemon, for a
// few seconds per input set-up; the bench reads that thread's CPU time and
// counts the heap allocations made meanwhile. Runs inside the test sandbox
// (see README.md): the packet link binds its loopback port.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "common/clock.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/gimbal.h"
#include "daemon/config/config_writer.h"
#include "daemon/config/control_maps.h"
#include "daemon/inputs/control_loop.h"
#include "daemon/media/media_listing.h"
#include "tests/support/link_peer.h"
#include "tests/support/sandbox.h"

namespace {

// Counted per thread: only the loop's own thread counts.
thread_local long allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunTime = 5s;

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Box {
  Box() { link.set_data_link_up(true); }

  HudRecord hud{};
  Records records{hud};
  SystemClock clock;
  CameraLink link{records};
  test::LinkPeer peer{link};
  CameraState camera;
  MotionState motion;
  MediaListing media{records};
  CameraOperations operations{link, records, camera, motion, media};
  Gimbal gimbal{link, records, motion, operations, clock};
  BootPartition boot;
  ConfigWriter config_writer{records, boot};
  ControlLoop loop{link, records, camera, motion, gimbal, operations, config_writer, clock};
};

// Every RC function and every joystick axis and button mapped, all at rest.
void inputs_at_rest(Box& box) {
  box.records.config_record().rc_input_enabled = true;
  box.hud.rc_input_state = RcInput::kReceiving;
  for (int f = 0; f < 23; ++f) box.hud.rc_function_present[f] = 1;
  for (int f = 0; f < 23; ++f) box.hud.rc_function_absolute[f] = 0.5;
  parse_js_axis_map(box.hud, "pan,tilt,dutch,focus-pan,focus-tilt,focus,dzoom");
  parse_js_button_map(
      box.hud,
      "focus-in,focus-out,dzoom-in,dzoom-out,zoom-in,zoom-out,ev-next,ev-prev,iso-next,iso-prev,"
      "shutter-next,shutter-prev,aperture-next,aperture-prev,videomode-next,videomode-prev");
  box.hud.joystick_state = 1;
}

struct Figures {
  long passes = 0;
  double cpu_seconds = 0;
  long allocated = 0;
};

// `pass` on a thread of its own, as the daemon runs it, for kRunTime.
Figures measure(const std::function<std::chrono::milliseconds()>& pass) {
  Figures figures;
  std::thread runner([&] {
    const double start = thread_cpu_seconds();
    const long allocations_before = allocations;
    const auto end = std::chrono::steady_clock::now() + kRunTime;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(pass());
      ++figures.passes;
    }
    figures.cpu_seconds = thread_cpu_seconds() - start;
    figures.allocated = allocations - allocations_before;
  });
  runner.join();
  return figures;
}

void print(const char* label, const Figures& f) {
  std::printf("| %s | %ld | %.1f | %.2f %% | %ld |\n", label, f.passes,
              f.cpu_seconds * 1e6 / static_cast<double>(f.passes),
              f.cpu_seconds * 100 / std::chrono::duration<double>(kRunTime).count(), f.allocated);
}

void run(const char* label, const std::function<void(Box&)>& given) {
  Box box;
  if (given) given(box);
  // A first pass applies the indexes at rest; what follows is the steady state.
  box.loop.run_pass();
  print(label, measure([&] { return box.loop.run_pass(); }));
}

}  // namespace
}  // namespace qbx::bench

int main() {
  qbx::test::sandbox_dir();
  std::printf(
      "| inputs | passes | CPU µs per pass | CPU of one core | allocations |\n|---|---|---|---|---|\n");
  qbx::bench::print("the 10 ms sleep alone",
                    qbx::bench::measure([] { return qbx::ControlLoop::kPassPause; }));
  qbx::bench::run("none (link up, no reader)", {});
  qbx::bench::run("RC and joystick at rest, everything mapped", qbx::bench::inputs_at_rest);
  return 0;
}
