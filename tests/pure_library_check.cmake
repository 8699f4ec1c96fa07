# cmake -DNM=... -DLIBRARY=... -P pure_library_check.cmake: fails when the library of code that
# does no I/O calls into the system for any.
execute_process(COMMAND ${NM} -u ${LIBRARY} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
set(io_calls read write pread pwrite open openat close ioctl poll ppoll select fstat stat
  tcgetattr tcsetattr isatty fsync fdatasync nanosleep getenv sigaction sigprocmask iconv_open
  iconv setlocale fopen fwrite)
set(found)
foreach(call ${io_calls})
  string(REGEX MATCH "U ${call}(@[^\n]*)?\n" hit "${undefined}")
  if(hit)
    list(APPEND found ${call})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the pure library calls ${found}")
endif()
