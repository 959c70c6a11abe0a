# One options target carries warnings and sanitizers for every target of ours.
add_library(orvanta_options INTERFACE)
target_compile_options(orvanta_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(ORVANTA_WERROR)
  target_compile_options(orvanta_options INTERFACE -Werror)
endif()
if(ORVANTA_SANITIZE)
  target_compile_options(orvanta_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orvanta_options INTERFACE -fsanitize=address,undefined)
endif()
if(ORVANTA_TSAN)
  target_compile_options(orvanta_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(orvanta_options INTERFACE -fsanitize=thread)
  # Every test program carries tools/tsan.supp built in, so that it runs the same from
  # ctest, a debugger or the shell.
  file(READ ${PROJECT_SOURCE_DIR}/tools/tsan.supp ORVANTA_TSAN_SUPPRESSIONS)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tools/tsan.supp)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/TsanSuppressions.cpp @ONLY CONTENT [[
// Made by CMake from tools/tsan.supp.
extern "C" const char* __tsan_default_suppressions()
{
    return R"supp(@ORVANTA_TSAN_SUPPRESSIONS@)supp";
}
]])
endif()
# The program's version, from project() only.
target_compile_definitions(orvanta_options INTERFACE ORVANTA_VERSION="${PROJECT_VERSION}")

# orvanta_module(<name> [LINKS ...]): static library orvanta_<name> from the
# sources of src/<name>/ (no sub-folders). Includes are rooted at src/, so a
# header is named by its folder: #include "core/Camera.h".
function(orvanta_module name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(cpp)
    add_library(orvanta_${name} STATIC ${cpp} ${headers})
    target_include_directories(orvanta_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvanta_${name} PUBLIC orvanta_options ${ARG_LINKS})
    set_target_properties(orvanta_${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  else()
    # A folder whose feature has not landed yet still takes part in the chain.
    add_library(orvanta_${name} INTERFACE)
    target_include_directories(orvanta_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvanta_${name} INTERFACE orvanta_options ${ARG_LINKS})
  endif()
endfunction()

# orvanta_test(<module> [LINKS ...] [LABELS ...]): one test executable from
# tests/unit/<module>/*.cpp, every GoogleTest case registered with ctest.
function(orvanta_test module)
  cmake_parse_arguments(ARG "NO_QT_MAIN;PRIVATE_NETWORK" "" "LINKS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(exe orvanta_${module}_tests)
  add_executable(${exe} ${sources})
  if(ARG_NO_QT_MAIN)
    # Pure modules are tested without Qt, so that ThreadSanitizer sees only our code.
    target_link_libraries(${exe} PRIVATE ${ARG_LINKS} GTest::gtest_main GTest::gmock)
  elseif(ARG_PRIVATE_NETWORK)
    # Each test process runs in a network namespace of its own (needs root).
    target_link_libraries(${exe} PRIVATE ${ARG_LINKS} orvanta_testsupport orvanta_privatenetworkmain GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${exe} PRIVATE ${ARG_LINKS} orvanta_testsupport orvanta_testmain GTest::gtest GTest::gmock)
  endif()
  set_target_properties(${exe} PROPERTIES AUTOMOC ON)
  if(ORVANTA_TSAN)
    target_sources(${exe} PRIVATE ${CMAKE_BINARY_DIR}/TsanSuppressions.cpp)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # The test environment (offscreen platform, dummy audio, source and binary
  # folders) is set by the test program itself, so a test runs the same from
  # ctest, a debugger or the shell.
  target_compile_definitions(${exe} PRIVATE
    ORVANTA_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVANTA_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
