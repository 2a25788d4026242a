# What `cmake --install` puts where (the GNU directories under the prefix),
# and the packages CPack makes of the same tree: a Debian package of the
# normal build (`cpack -G DEB`), a tarball of the self-contained one to unpack
# into an application (`cpack -G TGZ`).

set(CK_PROGRAMS cloudkit-helper local-cloud-server)
if(CK_SELF_CONTAINED)
  ck_run_from_private_libdir(${CK_PROGRAMS})
  install(TARGETS ${CK_PROGRAMS} RUNTIME_DEPENDENCY_SET ck_shipped_libraries
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  ck_install_shipped_libraries(ck_shipped_libraries)
else()
  install(TARGETS ${CK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The container schema goes along for the host's developers: the .ckdb to
# deploy to their container, the .json as the web backend's schema file.
install(FILES README.md CHANGELOG.md docs/protocol.md docs/protocol.schema.json
              docs/container-schema.ckdb docs/container-schema.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CK_PACKAGE_MAINTAINER "Corvantis notes developers" CACHE STRING
    "Maintainer field of the Debian package")
if(CK_SELF_CONTAINED)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME cloudkit-helper)
set(CPACK_PACKAGE_VENDOR Corvantis)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sync helper of the Corvantis notes application, speaking JSON lines to its host")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The package's dependencies are what dpkg-shlibdeps reads off the programs'
# needed libraries, with the versions their packages' symbol files ask for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sign-in switch opens the browser with xdg-open when it is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xdg-utils)
include(CPack)
