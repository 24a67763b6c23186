# The logic on the host platform layer, one library per layer in TOLVEX_LAYERS:
# all of them for the host tree (cmake/host.cmake), those up to codec/ for the
# decoder's own test tree (cmake/decoder_tests_only.cmake).
# platform/host (our stand-ins for the Win32 calls) is the bottom library; each
# layer links the one below it. A layer's check program links the whole of
# its library with the layers below alone, so a call that runs the wrong way
# (a codec function calling into extract/, say) fails the build.
file(GLOB TOLVEX_HOST_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
add_library(tolvex_platform STATIC ${TOLVEX_HOST_PLATFORM_SOURCES})
set(TOLVEX_catalogue_SOURCES ${TOLVEX_catalogue_SOURCES} ${TOLVEX_HOST_EXTRA_SOURCES})
set(TOLVEX_LAYER_TARGETS tolvex_platform)
set(below tolvex_platform)
file(WRITE ${CMAKE_BINARY_DIR}/layer_check.cpp "int main() { return 0; }\n")
foreach(layer ${TOLVEX_LAYERS})
  add_library(tolvex_${layer} STATIC ${TOLVEX_${layer}_SOURCES})
  target_link_libraries(tolvex_${layer} PUBLIC ${below})
  list(APPEND TOLVEX_LAYER_TARGETS tolvex_${layer})
  add_executable(layer_check_${layer} ${CMAKE_BINARY_DIR}/layer_check.cpp)
  target_link_libraries(layer_check_${layer} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,tolvex_${layer}>" ${below})
  set(below tolvex_${layer})
endforeach()
foreach(target ${TOLVEX_LAYER_TARGETS})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${TOLVEX_GENERATED_DIR})
  target_compile_options(${target} PRIVATE ${TOLVEX_WARNINGS})
  target_compile_definitions(${target} PUBLIC TOLVEX_HOST=1)
endforeach()
