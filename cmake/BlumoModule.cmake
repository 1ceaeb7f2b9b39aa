# Backends the program needs only to record, play or transcribe are built as modules
# (libblumo-NAME.so) that the program loads the first time it uses them, so that it starts
# without the libraries behind them. They live in the build tree's `modules` folder and, installed,
# in <libdir>/blumo; the program finds them relative to itself.
set(BLUMO_MODULE_BUILD_DIR "${CMAKE_BINARY_DIR}/modules")
set(BLUMO_MODULE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/blumo")
file(RELATIVE_PATH BLUMO_MODULE_DIR_FROM_PROGRAM "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${BLUMO_MODULE_INSTALL_DIR}")

#   blumo_module(NAME SOURCES file... LIBS target...)
# The module exports only its entry (see platform/modules/ModuleEntry.h): what it links in
# statically stays its own.
function(blumo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  set(target blumo-${name})
  add_library(${target} MODULE ${M_SOURCES})
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY "${BLUMO_MODULE_BUILD_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  install(TARGETS ${target} LIBRARY DESTINATION "${BLUMO_MODULE_INSTALL_DIR}")
  set_property(GLOBAL APPEND PROPERTY BLUMO_MODULES ${target})
endfunction()
