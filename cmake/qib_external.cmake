# qib_add_external(TARGET NAME FOLDER SOURCES...): builds an external as the bundle
# FOLDER/NAME.qbo/Contents/MacOS/NAME, a C11 shared object compiled against include/qib only and
# linked only against libqibapi.so (found at run time as the library the program already loaded).
function(qib_add_external target name folder)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${folder}/${name}.qbo/Contents/MacOS
    C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    SKIP_BUILD_RPATH TRUE)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -pedantic -Wno-cast-function-type -fvisibility=hidden)
  target_link_libraries(${target} PRIVATE qibapi)
endfunction()
