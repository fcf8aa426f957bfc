// The floor that framepump_bench sets framepump against: the least a pump
// can do on framepump's path. It connects to the camera as framepump does
// (the same function, so the same UDT and UDP receive buffers), reads up to
// 300000 bytes at a time and sends each chunk on to 127.0.0.1:30000 and
// 127.0.0.1:5000 in datagrams of at most 60000 bytes, with one sendto each,
// from one UDP socket. No watchdog, no video server, no stream check, no
// clock. It ends (code 1) when a read or a send fails.
#pragma once

namespace qbx::bench {

[[noreturn]] void run_minimal_pump();

}  // namespace qbx::bench
