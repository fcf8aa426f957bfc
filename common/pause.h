// Pauses of a few microseconds. A plain sleep of 5 us lasts about 90 us
// (timer slack), which throttles the paths that pause after every send; so
// short pauses spin on the monotonic clock and longer ones sleep.
#pragma once

namespace qbx {

void pause_us(long microseconds);

}  // namespace qbx
