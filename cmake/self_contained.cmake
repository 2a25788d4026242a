# A self-contained build (CK_SELF_CONTAINED): programs that an application can
# carry in its own bundle and run on a system that lacks our libraries.
#
# A library goes in statically when Debian ships its archive and the archive
# needs nothing but the C library. Each of sqlite3, utf8proc and uuid is such
# a library. The others stay shared: simdjson and cpp-httplib have no
# archive; libcurl's archive needs GSS-API (Kerberos), of which Debian ships
# no archive; libcrypto's archive would put a second OpenSSL into the process
# beside the libcrypto.so that libcurl and cpp-httplib load. The shared ones,
# with everything they load in turn except the C library itself, are copied
# into a private library folder by the install.

# The private library folder, relative to the install prefix.
set(CK_SHIPPED_LIBDIR ${CMAKE_INSTALL_LIBDIR}/cloudkit-helper)

# Links the archive of `library` into whatever links the pkg-config target
# `target`, with the libraries the archive itself needs (`NEEDS`); without
# the archive, the target stays shared and is shipped beside the programs.
function(ck_link_archive_when_available target library)
  cmake_parse_arguments(ARCHIVE "" "" "NEEDS" ${ARGN})
  find_library(CK_ARCHIVE_${library} NAMES lib${library}.a)
  if(NOT CK_ARCHIVE_${library})
    message(STATUS "Self-contained: no lib${library}.a, ${library} is shipped as a shared library")
    return()
  endif()
  message(STATUS "Self-contained: ${library} linked from ${CK_ARCHIVE_${library}}")
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES
               ${CK_ARCHIVE_${library}} ${ARCHIVE_NEEDS})
endfunction()

function(ck_link_archives_when_available)
  ck_link_archive_when_available(PkgConfig::SQLITE sqlite3 NEEDS m ${CMAKE_DL_LIBS} Threads::Threads)
  ck_link_archive_when_available(PkgConfig::UTF8PROC utf8proc)
  ck_link_archive_when_available(PkgConfig::UUID uuid)
endfunction()

# Makes `programs` find their shared libraries in the private folder, wherever
# the installed tree is moved. The run path is an old-style DT_RPATH: the
# loader searches it for the libraries' own dependencies too (libcurl's
# nghttp2, for one), where a DT_RUNPATH serves only the program's direct ones.
function(ck_run_from_private_libdir)
  file(RELATIVE_PATH to_libdir /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CK_SHIPPED_LIBDIR})
  foreach(program ${ARGN})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
    target_link_options(${program} PRIVATE LINKER:--disable-new-dtags)
  endforeach()
endfunction()

# Copies the shared libraries the installed programs load, resolved as the
# build machine's loader would, into the private folder. The C library's own
# parts (libc, libm, the loader and their kin) stay with the system: they must
# match its kernel interface and its loader, and every Linux system has them.
function(ck_install_shipped_libraries dependency_set)
  install(RUNTIME_DEPENDENCY_SET ${dependency_set}
          PRE_EXCLUDE_REGEXES
            "^ld-linux" "^linux-vdso" "^lib(c|m|dl|pthread|rt|resolv|util|anl|mvec)\\.so"
          LIBRARY DESTINATION ${CK_SHIPPED_LIBDIR})
endfunction()
