# The embedded asset table of the front end's build output and the generated media.
add_library(quillorent_assets STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/assets/embedded_assets.cpp)
target_include_directories(quillorent_assets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(quillorent_assets PUBLIC webshell_core PRIVATE project_options)
