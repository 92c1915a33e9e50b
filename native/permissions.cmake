# The permission manifests and the resolved capabilities of the program. The tables are literal
# rows generated when the program is built: the generator expands the manifest definitions in
# permissions/ and resolves the capability in capabilities/ against them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(permission_definitions
    ${CMAKE_CURRENT_SOURCE_DIR}/permissions/core.json
    ${CMAKE_CURRENT_SOURCE_DIR}/permissions/fs.json
    ${CMAKE_CURRENT_SOURCE_DIR}/permissions/global-shortcut.json
    ${CMAKE_CURRENT_SOURCE_DIR}/permissions/opener.json)
set(permission_schemas
    ${CMAKE_CURRENT_SOURCE_DIR}/permissions/fs-scope-schema.json
    ${CMAKE_CURRENT_SOURCE_DIR}/permissions/opener-scope-schema.json)
set(capability_definition ${CMAKE_CURRENT_SOURCE_DIR}/capabilities/default.json)
set(permission_generator ${CMAKE_CURRENT_SOURCE_DIR}/tools/generate_permission_tables.py)
set(permission_tables ${CMAKE_CURRENT_BINARY_DIR}/generated/permission_tables.cpp)

add_custom_command(
  OUTPUT ${permission_tables}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${permission_generator} --capability ${capability_definition}
          --output ${permission_tables} ${permission_definitions}
  DEPENDS ${permission_generator} ${permission_definitions} ${permission_schemas} ${capability_definition}
  COMMENT "Generating the permission tables")

add_library(quillorent_permissions STATIC
            ${CMAKE_CURRENT_SOURCE_DIR}/src/permissions/runtime_authority.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/permissions/table_builder.cpp
            ${permission_tables})
target_include_directories(quillorent_permissions PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(quillorent_permissions PUBLIC webshell_core PRIVATE project_options)

add_test(NAME PermissionGenerator.FaultsAndResolution
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/generate_permission_tables_test.py)
