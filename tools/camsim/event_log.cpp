#include "tools/camsim/event_log.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"

namespace qbx::camsim {
namespace {

std::string hex_byte(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string payload_text(const PacketView& packet) {
  if (packet.payload().empty()) return " -";
  std::string text;
  for (const std::uint8_t byte : packet.payload()) text += " " + hex_byte(byte);
  return text;
}

}  // namespace

std::string describe_packet(const PacketView& packet) {
  return hex_byte(packet.sender()) + "->" + hex_byte(packet.receiver()) + " type " + hex_byte(packet.type()) +
         " set " + hex_byte(packet.command_set()) + " id " + hex_byte(packet.command_id()) + " seq " +
         std::to_string(packet.sequence()) + " payload" + payload_text(packet);
}

void log_listening(std::string_view address, std::uint16_t port) {
  out_line("listening on %.*s:%u\n", static_cast<int>(address.size()), address.data(), unsigned{port});
}

void log_box_connected(std::string_view address, std::uint16_t port) {
  out_line("box connected from %.*s:%u\n", static_cast<int>(address.size()), address.data(), unsigned{port});
}

void log_box_gone() {
  out_line("box disconnected\n");
}

void log_refusing() {
  out_line("refusing the box\n");
}

void log_falling_silent() {
  out_line("falling silent\n");
}

void log_received(PacketCheck check, const PacketView& packet) {
  out_line("rx %s%s\n", check == PacketCheck::Good ? "" : "bad crc ", describe_packet(packet).c_str());
}

void log_sent(std::string_view push_name, const PacketView& packet) {
  out_line("tx %.*s: %s\n", static_cast<int>(push_name.size()), push_name.data(),
           describe_packet(packet).c_str());
}

void log_media(const MediaEvent& event) {
  out_line("media %s %s\n", event.kind == MediaEvent::Kind::Written ? "written" : "deleted",
           event.name.c_str());
}

void log_ftp_serving(std::string_view root, std::string_view address, std::uint16_t port) {
  out_line("ftp serving %.*s on %.*s:%u\n", static_cast<int>(root.size()), root.data(),
           static_cast<int>(address.size()), address.data(), unsigned{port});
}

void log_failure(std::string_view what, int error_number) {
  log_line("camsim: %.*s: %s\n", static_cast<int>(what.size()), what.data(), std::strerror(error_number));
}

}  // namespace qbx::camsim
