# The Windows side of the build: the static libcrypto for MinGW (built once by
# scripts/mingw-openssl.sh and cached under build/deps), found as a static library.
if(NOT OPENSSL_ROOT_DIR)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/mingw-openssl.sh ${PROJECT_SOURCE_DIR}/build/deps
                  OUTPUT_VARIABLE openssl_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building libcrypto for MinGW failed (see build/deps/openssl-build.log)")
  endif()
  set(OPENSSL_ROOT_DIR "${openssl_prefix}" CACHE PATH "libcrypto for MinGW")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${OPENSSL_ROOT_DIR}")
set(OPENSSL_USE_STATIC_LIBS ON)
