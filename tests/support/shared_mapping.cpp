#include "tests/support/shared_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "common/unique_fd.h"

namespace qbx::test {

SharedMapping::SharedMapping(const std::string& name) : name_(name) {
  const UniqueFd fd(shm_open(name.c_str(), O_RDWR, 0));
  struct stat status {};
  if (!fd || fstat(fd.get(), &status) != 0 || status.st_size <= 0) return;
  const auto size = static_cast<std::size_t>(status.st_size);
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (data == MAP_FAILED) return;
  data_ = data;
  size_ = size;
}

SharedMapping::~SharedMapping() {
  if (data_ != nullptr) munmap(data_, size_);
}

void SharedMapping::too_small(std::size_t record_size) const {
  std::fprintf(stderr, "shared memory %s holds %zu bytes, too few for a record of %zu\n", name_.c_str(),
               size_, record_size);
  std::abort();
}

std::optional<std::size_t> shm_size(const std::string& name) {
  const UniqueFd fd(shm_open(name.c_str(), O_RDONLY, 0));
  struct stat status {};
  if (!fd || fstat(fd.get(), &status) != 0) return std::nullopt;
  return static_cast<std::size_t>(status.st_size);
}

}  // namespace qbx::test
