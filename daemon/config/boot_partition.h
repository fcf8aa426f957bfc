// The boot partition: mounted read-only but while something is written to
// it (the configuration file, the RC reader's calibration).
#pragma once

#include <mutex>

namespace qbx {

class BootPartition {
 public:
  explicit BootPartition(const char* mount_point = "/boot") : mount_point_(mount_point) {}
  BootPartition(const BootPartition&) = delete;
  BootPartition& operator=(const BootPartition&) = delete;

  // Remounts the partition read-write, runs `work`, then unmounts it and
  // mounts it afresh, whatever `work` did. One run at a time in the whole
  // daemon: an unmount between another run's remount and its write would
  // send the write into the bare mount point, where the next mount hides it.
  template <class Work>
  void while_writable(Work&& work) {
    const std::lock_guard run(run_mutex_);
    remount_writable();
    work();
    mount_afresh();
  }

 private:
  void remount_writable() const;
  void mount_afresh() const;

  const char* const mount_point_;
  // Held from the remount to the fresh mount.
  std::mutex run_mutex_;
};

}  // namespace qbx
