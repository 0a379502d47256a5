# Sources compiled on their own, outside their target's unity batches: each
# defines a file-local name that another source of its target also defines,
# or defines macros before its includes that would reach the sources batched
# after it. Renaming the clashing names lets a file rejoin its batch.
function(folioka_unity_exclude target dir)
  if(NOT TARGET ${target})
    return()
  endif()
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/${dir}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

folioka_unity_exclude(duilib platform/duilib/src UIShadow.cpp)
folioka_unity_exclude(core src/core md5.cpp)
folioka_unity_exclude(uninstaller src/uninstaller uninstall_entry_rules.cpp)
# The sub-process library and every target that links the renderer layer
# compile these entries themselves: batched with code the program needs from
# `render`, an entry would come in twice.
folioka_unity_exclude(render src/render subprocess.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/cef/src/renderer/extension_entry.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}/src/render ${CMAKE_SOURCE_DIR}/tests
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
folioka_unity_exclude(core_tests tests/core test_statistics_client.cpp)
folioka_unity_exclude(duilib_tests tests/duilib test_kit_edits.cpp)
folioka_unity_exclude(korvix_tests tests/korvix test_thread.cpp)
folioka_unity_exclude(mainprogram_tests tests/mainprogram test_update.cpp)
folioka_unity_exclude(service_tests tests/service
  test_network_interface.cpp test_network_protocol.cpp test_param_list.cpp test_payment_calls.cpp
  test_upgrade_call.cpp)
folioka_unity_exclude(skin_tests tests/skin test_skin.cpp)
# test_cmd_tool.cpp: GCC 12 reports a false -Warray-bounds there when its
# functions are compiled in another context.
folioka_unity_exclude(win32_tests tests/win32
  test_cmd_tool.cpp test_modules.cpp test_open_file_dialog.cpp test_painting.cpp test_processes.cpp
  test_shell_folder_picker.cpp test_sync.cpp test_text.cpp test_threads.cpp)
folioka_unity_exclude(folioka_bench bench bench_program_download.cpp startup_comparison.cpp)
