# Read by CPack once per generator: the .deb also carries Debian's change log.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified debian_changelog)
else()
  set(CPACK_COMPONENTS_ALL Unspecified)
endif()
