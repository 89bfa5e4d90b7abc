# What a host builds against, installed under one library directory: the
# library (libregex_replace.so.1 and its unversioned development link), the
# public headers (fg/*.h and featurestore/), the CMake package and the
# pkg-config file.
#
#   regex_replace_install_library(
#     LIBDIR <dir>                  library directory, relative to the prefix
#     EXPORT_SET <name>             the CMake export set of this layout
#     PKG_CONFIG_PREFIX <prefix>    the "prefix" the .pc file states
#     RUNTIME_COMPONENT <c>         the library itself
#     DEV_COMPONENT <c>             everything else
#     [EXCLUDE_FROM_ALL])           only for an install of those components
#
# The CMake package locates everything relative to its own directory, so it
# holds wherever the tree is unpacked. The .pc file states its prefix
# outright (pkg-config has no notion of an install-time prefix), which is
# why the caller chooses it.
include(CMakePackageConfigHelpers)

write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/regex_replaceConfigVersion.cmake
  COMPATIBILITY SameMajorVersion
)

function(regex_replace_install_library)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL"
    "LIBDIR;EXPORT_SET;PKG_CONFIG_PREFIX;RUNTIME_COMPONENT;DEV_COMPONENT" ""
    ${ARGN})
  set(exclude)
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(cmake_dir ${ARG_LIBDIR}/cmake/regex_replace)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/install/${ARG_EXPORT_SET})

  install(TARGETS regex_replace EXPORT ${ARG_EXPORT_SET}
    LIBRARY DESTINATION ${ARG_LIBDIR}
      COMPONENT ${ARG_RUNTIME_COMPONENT}
      NAMELINK_COMPONENT ${ARG_DEV_COMPONENT}
      ${exclude}
  )
  # The host interface only: the framework's headers as hosts include them
  # (fg/feature_op.h, fg/op_registry.h, featurestore/type/fs_map.h, ...).
  # The operator's own headers under fg/custom_ops/ are the library's
  # inside and would tie hosts to it.
  file(GLOB public_fg_headers LIST_DIRECTORIES false
    ${PROJECT_SOURCE_DIR}/fg/*.h)
  install(FILES ${public_fg_headers}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fg
    COMPONENT ${ARG_DEV_COMPONENT} ${exclude}
  )
  install(DIRECTORY featurestore
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT ${ARG_DEV_COMPONENT} ${exclude}
    FILES_MATCHING PATTERN "*.h"
  )

  install(EXPORT ${ARG_EXPORT_SET}
    FILE regex_replaceTargets.cmake
    NAMESPACE regex_replace::
    DESTINATION ${cmake_dir}
    COMPONENT ${ARG_DEV_COMPONENT} ${exclude}
  )
  configure_package_config_file(cmake/regex_replaceConfig.cmake.in
    ${generated}/regex_replaceConfig.cmake
    INSTALL_DESTINATION ${cmake_dir}
  )
  install(FILES
    ${generated}/regex_replaceConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/regex_replaceConfigVersion.cmake
    DESTINATION ${cmake_dir}
    COMPONENT ${ARG_DEV_COMPONENT} ${exclude}
  )

  set(PC_PREFIX ${ARG_PKG_CONFIG_PREFIX})
  set(PC_LIBDIR ${ARG_LIBDIR})
  configure_file(cmake/regex_replace.pc.in ${generated}/regex_replace.pc @ONLY)
  install(FILES ${generated}/regex_replace.pc
    DESTINATION ${ARG_LIBDIR}/pkgconfig
    COMPONENT ${ARG_DEV_COMPONENT} ${exclude}
  )
endfunction()
