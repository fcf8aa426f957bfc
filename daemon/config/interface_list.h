// The box's IPv4 addresses as the "ifaces" array of the configuration report.
#pragma once

#include <ifaddrs.h>

#include <cstddef>
#include <string>

namespace qbx {

// The array's text (without its brackets) is held to what a 1024-byte buffer
// with its terminator takes, or a smaller capacity.
inline constexpr std::size_t kInterfaceListCapacity = 1024;

// One {"name":…,"addr":…} object per IPv4 address of `list`, in its order,
// comma-separated; "lo" is left out, and so is each object that would not
// fit in the capacity.
std::string interface_list_text(const ifaddrs* list, std::size_t capacity = kInterfaceListCapacity);

// The same for the box's addresses now; empty when the system cannot list
// them.
std::string list_interfaces(std::size_t capacity = kInterfaceListCapacity);

}  // namespace qbx
