# The suites of the Windows build: those that need no Linux-only peer (no
# libarchive, OpenSSL, D-Bus, X11, namespaces or POSIX sockets in the test
# itself). scripts/test-windows runs them under Wine.
set(BV_WINDOWS_FAKES fake_http_server.cpp raw_http.cpp temp_dir.cpp)
list(TRANSFORM BV_WINDOWS_FAKES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/fakes/)
add_library(bv_windows_test_support STATIC ${BV_WINDOWS_FAKES})
target_include_directories(bv_windows_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(bv_windows_test_support PUBLIC bv_core PkgConfig::HTTPLIB GTest::gtest GTest::gmock)

function(bv_windows_suite name folder)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/ OUTPUT_VARIABLE sources)
  list(TRANSFORM sources APPEND _test.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE bv_windows_test_support GTest::gtest_main)
endfunction()

# core, but for the tar and zip fixtures (libarchive) and the private
# certificate authority (OpenSSL); those that read and write files or bind
# ports through platform/ form a second program.
bv_windows_suite(core_tests core cache digest download error http_client hub json_text paths random safe_file_name
                 text version_compare)
bv_windows_suite(core_platform_tests core json_file text_file ports)

# platform/ on Windows: children (with a child program of ours beside the
# tests), files, the system, sockets, and the desktop pieces (these need a
# display: scripts/test-windows starts one when there is none).
bv_windows_suite(platform_tests platform process_win system_win desktop_win)
add_executable(win_child fakes/win_child.cc)
target_include_directories(win_child PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(platform_tests win_child)

# What the whole program runs in its tests under Wine: a stand-in for java.exe.
add_executable(win_game_server fakes/win_game_server.cc)
target_include_directories(win_game_server PRIVATE ${CMAKE_SOURCE_DIR})
