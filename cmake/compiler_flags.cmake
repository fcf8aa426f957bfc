# One warnings list for all our code, warnings as errors.
set(QBX_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wcast-align -Wconversion
  -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough -Werror)

add_library(qbx_flags INTERFACE)
target_compile_options(qbx_flags INTERFACE ${QBX_WARNINGS})
target_include_directories(qbx_flags INTERFACE ${PROJECT_SOURCE_DIR})

# Every finding ends the program at once, so that no test can pass over one.
if(QBX_SANITIZE_ADDRESS)
  set(QBX_ADDRESS_SANITIZERS -fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero)
  target_compile_options(qbx_flags INTERFACE ${QBX_ADDRESS_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(qbx_flags INTERFACE ${QBX_ADDRESS_SANITIZERS} -fno-sanitize-recover=all)
endif()
# Coverage for the fuzzer in all our code; the fuzz targets link libFuzzer.
if(QBX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QBX_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  target_compile_options(qbx_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(QBX_SANITIZE_THREAD)
  target_compile_options(qbx_flags INTERFACE -fsanitize=thread)
  target_link_options(qbx_flags INTERFACE -fsanitize=thread)
endif()
