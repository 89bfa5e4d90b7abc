# Run by CPack after it builds the packages (CPACK_POST_BUILD_SCRIPTS).
#
# CPack gives a package that holds a shared library postinst and postrm
# scripts that call ldconfig; Debian runs ldconfig through the trigger the
# library package declares instead (its `triggers` control file), so those
# scripts are taken out here and the package is built again from its own
# tree, its files and control fields unchanged.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  if(NOT EXISTS "${tree}/DEBIAN/triggers")
    file(REMOVE_RECURSE "${tree}")
    continue()
  endif()
  foreach(script postinst postrm)
    if(EXISTS "${tree}/DEBIAN/${script}")
      file(READ "${tree}/DEBIAN/${script}" text)
      string(REGEX REPLACE "^#![^\n]*\n" "" rest "${text}")
      string(REGEX REPLACE
        "^[ \t\n]*set -e[ \t\n]*if \\[ \"\\$1\" = \"[a-z]+\" \\]; then[ \t\n]*ldconfig[ \t\n]*fi[ \t\n]*$"
        "" rest "${rest}")
      if(rest STREQUAL "")
        file(REMOVE "${tree}/DEBIAN/${script}")
      endif()
    endif()
  endforeach()
  execute_process(
    COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
    OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE "${tree}")
  if(failed)
    message(FATAL_ERROR "dpkg-deb --build ${deb} failed")
  endif()
endforeach()
