# The `docs` target: renders the reference (the public header and docs/) with Doxygen into
# <build dir>/docs/html. docs/Doxyfile holds the settings; only the output directory differs.
find_program(QELTA_DOXYGEN doxygen)
if(QELTA_DOXYGEN)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/Doxyfile)
  file(READ ${PROJECT_SOURCE_DIR}/docs/Doxyfile qelta_doxyfile)
  file(WRITE ${PROJECT_BINARY_DIR}/Doxyfile "${qelta_doxyfile}OUTPUT_DIRECTORY = ${PROJECT_BINARY_DIR}/docs\n")
  add_custom_target(docs
    COMMAND ${QELTA_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Rendering the reference into ${PROJECT_BINARY_DIR}/docs/html"
    VERBATIM)
else()
  message(STATUS "doxygen not found: no docs target")
endif()
