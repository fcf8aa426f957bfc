// Every line camsim writes about what happens, in one place so that tests and
// people can match them. Events go to standard output, one unbuffered write
// per line; failures go to standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/camsim/box_packet_reader.h"
#include "tools/camsim/media_card.h"
#include "tools/camsim/packet_view.h"

namespace qbx::camsim {

// "02->01 type 40 set 02 id 78 seq 5 payload 00" (hexadecimal but the
// sequence; "payload -" when there is none).
std::string describe_packet(const PacketView& packet);

void log_listening(std::string_view address, std::uint16_t port);
void log_box_connected(std::string_view address, std::uint16_t port);
void log_box_gone();
void log_refusing();
void log_falling_silent();
// "rx <packet>" or "rx bad crc <packet>".
void log_received(PacketCheck check, const PacketView& packet);
// Only with --verbose: "tx <push name>: <packet>".
void log_sent(std::string_view push_name, const PacketView& packet);
void log_failure(std::string_view what, int error_number);
// "media written 100MEDIA/DJI_0001.MOV" or "media deleted ...".
void log_media(const MediaEvent& event);
// "ftp serving /path/to/card on 192.168.1.3:21", once it accepts connections.
void log_ftp_serving(std::string_view root, std::string_view address, std::uint16_t port);

}  // namespace qbx::camsim
