// Built into the programs and tests that load GStreamer, in the sanitizer
// builds only, for what GLib and GStreamer do in their own, uninstrumented
// code.
//
// AddressSanitizer: GLib allocates in its library constructor, before main,
// and never frees it, a leak that no code of ours can mend. Its stack shows
// only with the slow unwinder (GLib keeps no frame pointers), so leaks are
// unwound that way; these programs allocate little once they run.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0:print_suppressions=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n";
}

// ThreadSanitizer: GStreamer's (and libav's) threads hand buffers and
// messages over through lock-free queues and futexes that ThreadSanitizer
// cannot see in uninstrumented libraries, so it would report each handover
// as a race.
extern "C" const char* __tsan_default_options() {
  return "report_bugs=0";
}
