# The embedded asset table of the front end's build output and the generated media.
#
# asset_packer (a host program) compresses every input file into one Brotli stream, caches the
# streams by content under the build tree and writes one source that places them in .rodata
# with .incbin. It runs on every build and is quick when nothing changed; the generated source
# is rewritten only when its text changes, so an unchanged table is not recompiled.
set(ASSET_SCRIPT_KEY "/assets/index-cG2l4EA6.js")

add_library(quillorent_asset_packing STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/asset_packing.cpp)
target_include_directories(quillorent_asset_packing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
target_link_libraries(quillorent_asset_packing PUBLIC webshell_core PkgConfig::BROTLI PkgConfig::GLIB
                      PRIVATE project_options)

add_executable(asset_packer ${CMAKE_CURRENT_SOURCE_DIR}/tools/asset_packer.cpp)
target_link_libraries(asset_packer PRIVATE quillorent_asset_packing project_options)

# The inputs and the targets that make them: the front end's build output (FRONTEND_DIST_DIR,
# target frontend_build) and the generated media (MEDIA_WEB_DIR, target media), both set up
# before this file is read.
set(asset_inputs)
set(asset_producers)
if(QUILL_UNIT_ONLY)
  # No front end or media in this build: a small committed stand-in keeps the table real.
  list(APPEND asset_inputs ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/web)
else()
  foreach(producer frontend_build media)
    if(NOT TARGET ${producer})
      message(WARNING "The asset table is built without the output of ${producer}: the target is missing")
    endif()
  endforeach()
  if(TARGET frontend_build)
    list(APPEND asset_inputs ${FRONTEND_DIST_DIR})
    list(APPEND asset_producers frontend_build)
  endif()
  if(TARGET media)
    list(APPEND asset_inputs ${MEDIA_WEB_DIR})
    list(APPEND asset_producers media)
  endif()
endif()

set(asset_table_source ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_table.cpp)
add_custom_target(asset_table
  COMMAND asset_packer --output ${asset_table_source} --cache ${CMAKE_CURRENT_BINARY_DIR}/asset_streams
          --script ${ASSET_SCRIPT_KEY} ${asset_inputs}
  BYPRODUCTS ${asset_table_source}
  COMMENT "Packing the embedded assets"
  VERBATIM)

add_library(quillorent_assets STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/assets/embedded_assets.cpp
                                     ${asset_table_source})
target_include_directories(quillorent_assets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(quillorent_assets PUBLIC webshell_core PRIVATE project_options PkgConfig::BROTLI)
add_dependencies(quillorent_assets asset_table)
if(asset_producers)
  add_dependencies(asset_table ${asset_producers})
endif()

# native_tests is declared after this file; its packing tests need the packer's library.
cmake_language(DEFER CALL target_link_libraries native_tests PRIVATE quillorent_asset_packing)

# The local-file server's test (native/tests/gtk) reaches into the backend's own header and
# listens to GLib's warnings.
if(NOT QUILL_UNIT_ONLY)
  cmake_language(DEFER CALL target_include_directories native_gtk_tests PRIVATE
                 ${PROJECT_SOURCE_DIR}/webshell/src)
  cmake_language(DEFER CALL target_link_libraries native_gtk_tests PRIVATE PkgConfig::GLIB)
endif()

# Benchmarks (programs that print figures; not tests): serving the table against a plain
# Brotli decode, and the local-file server against cat.
add_executable(asset_serving_bench ${PROJECT_SOURCE_DIR}/bench/asset_serving_bench.cpp)
target_link_libraries(asset_serving_bench PRIVATE quillorent_assets project_options PkgConfig::BROTLI)
if(NOT QUILL_UNIT_ONLY)
  add_executable(local_file_bench ${PROJECT_SOURCE_DIR}/bench/local_file_bench.cpp)
  target_include_directories(local_file_bench PRIVATE ${PROJECT_SOURCE_DIR}/webshell/src)
  target_link_libraries(local_file_bench PRIVATE webshell project_options)
endif()
