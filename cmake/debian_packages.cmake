# Debian packages, built by `cpack -G DEB` in the build directory:
#
#   libregex-replace1     the library (SONAME libregex_replace.so.1)
#   libregex-replace-dev  headers, the CMake package, regex_replace.pc and
#                         the libregex_replace.so link
#   fg-run                the command-line host
#
# They install under /usr with Debian's multiarch library directory
# (lib/x86_64-linux-gnu), whatever prefix this tree was configured for, so
# the library's files are installed a second time for them, in components
# a plain `cmake --install` leaves out. Dependencies on the libraries each
# binary links (abseil, glog, PCRE2, libstdc++) are read from the binaries
# by dpkg-shlibdeps, in Debian's own package names and versions.
# Set it for a release: -DREGEX_REPLACE_DEB_MAINTAINER="Name <address>".
set(REGEX_REPLACE_DEB_DEFAULT_MAINTAINER
  "libregex_replace maintainers <maintainers@libregex-replace.invalid>")
set(REGEX_REPLACE_DEB_MAINTAINER "${REGEX_REPLACE_DEB_DEFAULT_MAINTAINER}"
  CACHE STRING "Maintainer field of the Debian packages")
# Build trees configured before keep the earlier default in their cache, an
# address on localhost that Debian's tools reject.
if(REGEX_REPLACE_DEB_MAINTAINER STREQUAL
   "libregex_replace maintainers <root@localhost>")
  set_property(CACHE REGEX_REPLACE_DEB_MAINTAINER
    PROPERTY VALUE "${REGEX_REPLACE_DEB_DEFAULT_MAINTAINER}")
endif()

set(REGEX_REPLACE_DEB_LIBDIR lib)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(REGEX_REPLACE_DEB_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
regex_replace_install_library(
  LIBDIR ${REGEX_REPLACE_DEB_LIBDIR}
  EXPORT_SET regex_replaceDebianTargets
  PKG_CONFIG_PREFIX /usr
  RUNTIME_COMPONENT deb_library
  DEV_COMPONENT deb_development
  EXCLUDE_FROM_ALL
)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME regex-replace)
set(CPACK_PACKAGE_VENDOR "libregex_replace")
set(CPACK_PACKAGE_CONTACT "${REGEX_REPLACE_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped, as Debian's own binaries are; the build tree keeps the debug
# information.
set(CPACK_STRIP_FILES ON)

# Each package's description is its component's: a summary line, then the
# text.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb_library deb_development)
if(TARGET fg_run)
  list(APPEND CPACK_COMPONENTS_ALL fg_run)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_NAME
  libregex-replace${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_DEB_LIBRARY_DESCRIPTION
  "RegexReplace feature operator plug-in
A plug-in for hosts that compute named features row by row: the RegexReplace
operator, which rewrites a row's texts exactly as std::regex_replace does,
and the operator registry hosts load it through.")

set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_NAME libregex-replace-dev)
set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEB_DEVELOPMENT_DEPENDS deb_library)
# The headers include abseil's, and the CMake package finds it.
set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_DEPENDS libabsl-dev)
set(CPACK_COMPONENT_DEB_DEVELOPMENT_DESCRIPTION
  "RegexReplace feature operator plug-in - development files
Headers of the operator framework (fg/, featurestore/), the CMake package
regex_replace and the pkg-config module regex_replace, for hosts that link
libregex_replace.")

set(CPACK_DEBIAN_FG_RUN_PACKAGE_NAME fg-run)
set(CPACK_DEBIAN_FG_RUN_PACKAGE_SECTION utils)
# fg_run loads any plug-in; this library's is the one it is shipped for.
set(CPACK_DEBIAN_FG_RUN_PACKAGE_RECOMMENDS
  "${CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_NAME}")
set(CPACK_COMPONENT_FG_RUN_DESCRIPTION
  "Runs a feature operator plug-in over JSON Lines rows
fg_run loads an operator plug-in such as libregex_replace.so.1, configures
one operator and writes one JSON array of features per input row.")

# python3-regex-replace: the Python module regex_replace, installed where
# Debian's python3 finds modules. dpkg-shlibdeps reads what it links from
# the module, finding libregex_replace.so.1 in the build tree; that one no
# installed package provides yet, so the dependency on the library of this
# very version is the component's, and the interpreter the module was built
# for is stated here.
if(TARGET regex_replace_python)
  list(APPEND CPACK_COMPONENTS_ALL deb_python)
  set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_NAME python3-regex-replace)
  set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
  set(CPACK_COMPONENT_DEB_PYTHON_DEPENDS deb_library)
  set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${REGEX_REPLACE_PYTHON_VERSION}~), python3 (<< ${REGEX_REPLACE_PYTHON_NEXT_VERSION})")
  set(CPACK_COMPONENT_DEB_PYTHON_DESCRIPTION
    "RegexReplace feature operator for Python
The Python module regex_replace: the RegexReplace operator of
libregex-replace1 over texts, lists, numpy arrays and pandas Series,
with results exactly those of std::regex_replace. Operators pickle by
their configuration, so they travel to Dask workers and process pools.")
endif()

# --- What Debian asks of every package: copyright, changelog, ldconfig ----
# Each package holds usr/share/doc/<package>/copyright (Apache-2.0, see
# LICENSE) and its changelog (changelog.gz: the version has no Debian
# revision, so the packages are native). The library package runs ldconfig
# through Debian's trigger; the maintainer scripts CPack writes for that are
# taken out after the build (packaging/debian/strip_ldconfig_scripts.cmake).
string(TIMESTAMP REGEX_REPLACE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component_package IN ITEMS
    "deb_library;${CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_NAME}"
    "deb_development;${CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_NAME}"
    "fg_run;${CPACK_DEBIAN_FG_RUN_PACKAGE_NAME}"
    "deb_python;${CPACK_DEBIAN_DEB_PYTHON_PACKAGE_NAME}")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  if(NOT component IN_LIST CPACK_COMPONENTS_ALL)
    continue()
  endif()
  set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/debian/${package})
  set(DEB_SOURCE ${package})
  set(DEB_VERSION ${PROJECT_VERSION})
  set(DEB_MAINTAINER "${REGEX_REPLACE_DEB_MAINTAINER}")
  set(DEB_DATE "${REGEX_REPLACE_DEB_DATE}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
    ${doc_dir}/changelog @ONLY)
  # -n: no name or time stamp in the archive, so the package is the same
  # from one build to the next.
  execute_process(COMMAND gzip -9nf ${doc_dir}/changelog
    RESULT_VARIABLE gzip_failed)
  if(gzip_failed)
    message(FATAL_ERROR "gzip ${doc_dir}/changelog failed")
  endif()
  install(FILES
      ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
      ${doc_dir}/changelog.gz
    DESTINATION share/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS
  ${PROJECT_SOURCE_DIR}/packaging/debian/strip_ldconfig_scripts.cmake)

include(CPack)
