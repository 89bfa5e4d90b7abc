# Sanitizer and fuzzer instrumentation for every target of the build.
#
#   -DREGEX_REPLACE_SANITIZE=address,undefined   ASan + UBSan
#   -DREGEX_REPLACE_SANITIZE=thread              TSan
#   -DREGEX_REPLACE_BUILD_FUZZERS=ON             libFuzzer targets in fuzz/
#                                                (clang++ only; combine with
#                                                address,undefined)
#
# Findings must fail the run rather than scroll by, so no sanitizer is
# allowed to recover. Include this file before the first target is defined:
# the flags are directory-wide and reach tests, tools and fuzz targets alike.
set(REGEX_REPLACE_SANITIZE "" CACHE STRING
  "Comma-separated -fsanitize= list applied to every target (e.g. address,undefined or thread)")
option(REGEX_REPLACE_BUILD_FUZZERS "Build the libFuzzer targets in fuzz/ (clang++)" OFF)

if(REGEX_REPLACE_SANITIZE)
  if(REGEX_REPLACE_SANITIZE MATCHES "thread" AND REGEX_REPLACE_SANITIZE MATCHES "address")
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  add_compile_options(
    -fsanitize=${REGEX_REPLACE_SANITIZE}
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer
  )
  add_link_options(-fsanitize=${REGEX_REPLACE_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # With instrumentation, GCC 12 warns that std::function members inside
    # std::regex's compiler "may be used uninitialized": a false positive of
    # its flow analysis that would bury real warnings.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(REGEX_REPLACE_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "REGEX_REPLACE_BUILD_FUZZERS needs clang++ "
                        "(-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage feedback for the library's own code; fuzz/ links libFuzzer's
  # driver into the targets alone.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
