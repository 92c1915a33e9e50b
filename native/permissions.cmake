# The permission manifests and the resolved capabilities of the program.
add_library(quillorent_permissions STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/permissions/runtime_authority.cpp)
target_include_directories(quillorent_permissions PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(quillorent_permissions PUBLIC webshell_core PRIVATE project_options)
