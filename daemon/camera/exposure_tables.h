// The camera's exposure scales: the f-numbers of its aperture, its shutter
// codes and its exposure compensation codes. The settings push finds the
// camera's reported values in them, and the camera operations a viewer's
// shutter text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qbx {

// The f-numbers the camera offers, widest first.
inline constexpr std::array<double, 21> kApertureTable = {1.7, 1.8, 2.0,  2.2,  2.5,  2.8,  3.2,
                                                          3.5, 4.0, 4.5,  5.0,  5.6,  6.3,  7.1,
                                                          8.0, 9.0, 10.0, 11.0, 13.0, 14.0, 16.0};

// Shutter codes in the order the RC and joystick step them, 30 s down to
// 1/8000 s (1 s at index 17, 1/1.25 s at 18). The camera's 24-bit code:
// bits 0-14 whole number, bit 15 set for 1/x, bits 16-23 the fraction's
// digits as written (2 = .2, 25 = .25, 67 = .67).
inline constexpr std::array<std::uint32_t, 57> kShutterCodes = {
    0x1E,   0x19,     0x14,   0x0F,     0x0A,   9,        8,        7,      6,        5,
    4,      0x020003, 3,      0x050002, 2,      0x060001, 0x030001, 1,      0x198001, 0x438001,
    0x8002, 0x058002, 0x8003, 0x8004,   0x8005, 0x198006, 0x8008,   0x800A, 0x05800C, 0x800F,
    0x8014, 0x8019,   0x801E, 0x8028,   0x8032, 0x803C,   0x8050,   0x8064, 0x8078,   0x80A0,
    0x80C8, 0x80F0,   0x8140, 0x8190,   0x81F4, 0x8280,   0x8320,   0x83E8, 0x84E2,   0x8640,
    0x87D0, 0x89C4,   0x8C80, 0x8FA0,   0x9388, 0x9900,   0x9F40};

// The same shutter speeds as viewers name them:
// exposure times in seconds ("...s"), then denominators x of 1/x second.
inline constexpr std::array<std::string_view, 57> kShutterTexts = {
    "30s",  "25s",  "20s",  "15s",  "10s",  "9s",   "8s",   "7s",   "6s",  "5s",  "4s",  "3.2s",
    "3s",   "2.5s", "2s",   "1.6s", "1.3s", "1s",   "1.25", "1.67", "2",   "2.5", "3",   "4",
    "5",    "6.25", "8",    "10",   "12.5", "15",   "20",   "25",   "30",  "40",  "50",  "60",
    "80",   "100",  "120",  "160",  "200",  "240",  "320",  "400",  "500", "640", "800", "1000",
    "1250", "1600", "2000", "2500", "3200", "4000", "5000", "6400", "8000"};

// Exposure compensation codes 7 to 25 stand for -3.0 to +3.0 stops in
// steps of a third; in tenths of a stop:
inline constexpr std::uint8_t kFirstEvCode = 7;
inline constexpr std::array<std::int8_t, 19> kEvCompensationX10 = {
    -30, -27, -23, -20, -17, -13, -10, -7, -3, 0, 3, 7, 10, 13, 17, 20, 23, 27, 30};

// The index of the f-number the camera reports in hundredths (280 for
// f/2.8), if it is one of the table's.
std::optional<int> aperture_index_of(std::int32_t hundredths);
// The index of a shutter code, if it is one of the table's.
std::optional<int> shutter_index_of(std::uint32_t code);
// The index of a shutter text, if it is one of the table's.
std::optional<int> shutter_index_of(std::string_view text);
// Tenths of a stop of an exposure compensation code; 0 for codes outside
// 7-25.
std::int8_t ev_compensation_x10(std::uint8_t code);

}  // namespace qbx
