// A view of a POSIX shared-memory object that another process created, such
// as the daemon's "/hud_mem" and "/config_mem" (common/shared_records.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qbx::test {

class SharedMapping {
 public:
  // Maps the whole object, read-write; mapped() is false if it does not
  // exist or is empty.
  explicit SharedMapping(const std::string& name);
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;
  ~SharedMapping();

  bool mapped() const { return data_ != nullptr; }
  std::size_t size() const { return size_; }
  void* data() const { return data_; }

  template <typename Record>
  bool holds() const {
    return size_ >= sizeof(Record);
  }
  // The object as a record. Check holds() first: a mapping too small for
  // the record ends the test process.
  template <typename Record>
  Record& as() const {
    if (!holds<Record>()) too_small(sizeof(Record));
    return *static_cast<Record*>(data_);
  }

 private:
  [[noreturn]] void too_small(std::size_t record_size) const;

  std::string name_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The object's current size, or nothing if it does not exist.
std::optional<std::size_t> shm_size(const std::string& name);

}  // namespace qbx::test
