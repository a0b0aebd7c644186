# The calls that the code a fault's handling runs makes beyond the product
# itself: each must be async-signal-safe, or a pure function, or zlib's
# inflater over the reader's own arena. A call outside this list fails the
# check, naming it and the object that makes it.
#   cmake -DNM=nm -DOBJECTS=a.o;b.o -P check_fault_path.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed
  # system calls, async-signal-safe
  write read recvmsg getsockopt poll pread pread64 open open64 close fstat fstat64 fcntl fcntl64
  readlink _exit raise signal sigaction sigaddset sigemptyset sigprocmask sigaltstack __errno_location
  # not in POSIX's list, but each one system call that takes no lock
  readv ioctl isatty
  # string and memory functions, async-signal-safe since POSIX.1-2016
  memcpy memmove memcmp memset strlen strcmp strncpy strrchr
  # zlib: pure computation, its memory from the caller's arena
  inflate inflateInit_ inflateEnd crc32
  # the compiler's and the linker's own
  __stack_chk_fail __ehdr_start)
if(NOT OBJECTS)
  message(FATAL_ERROR "no objects given: nothing was checked")
endif()
set(faults 0)
set(checked 0)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} --undefined-only --format=posix "${object}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${object}")
  endif()
  math(EXPR checked "${checked} + 1")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" symbol "${line}")
    # The product's own symbols (C++ names in its namespaces) are checked
    # where they are defined.
    if(symbol STREQUAL "" OR symbol MATCHES "^_ZN?K?(8platform|8lineinfo|7console|4text)")
      continue()
    endif()
    string(REGEX REPLACE "@.*" "" plain "${symbol}")
    # FORTIFY's checked forms of a call (__read_chk, __open_2) check their
    # sizes and make the same call.
    string(REGEX REPLACE "^__(.+)_(chk|2)$" "\\1" plain "${plain}")
    if(NOT plain IN_LIST allowed)
      get_filename_component(name "${object}" NAME)
      message(SEND_ERROR "${name} calls ${plain}, which a fault's handling may not call")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
message(STATUS "${checked} objects of the fault's path checked, ${faults} calls not allowed")
