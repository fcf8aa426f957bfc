# One warnings list for all our code, warnings as errors.
set(QBX_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wcast-align -Wconversion
  -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough -Werror)

add_library(qbx_flags INTERFACE)
target_compile_options(qbx_flags INTERFACE ${QBX_WARNINGS})
target_include_directories(qbx_flags INTERFACE ${PROJECT_SOURCE_DIR})

if(QBX_SANITIZE_ADDRESS)
  target_compile_options(qbx_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(qbx_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QBX_SANITIZE_THREAD)
  target_compile_options(qbx_flags INTERFACE -fsanitize=thread)
  target_link_options(qbx_flags INTERFACE -fsanitize=thread)
endif()
