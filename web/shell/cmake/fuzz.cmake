# libFuzzer targets. Built on their own with clang (tools/fuzz): every target then carries the
# sanitizers' instrumentation through CMAKE_CXX_FLAGS, and each fuzz target links libFuzzer's
# main. Every target registered here is listed in fuzz-targets.txt of the build directory, which
# tools/fuzz reads to build and run them all, FUZZ_SECONDS each.
#
# kelva_fuzz_target(NAME SOURCES file... LIBRARIES lib... [DICT file] [SEEDS script] [CORPUS dir])
#   DICT: a libFuzzer dictionary; SEEDS: a Python script that writes the first inputs into the
#   directory it is given; CORPUS: a directory of inputs kept with the sources.
add_custom_target(fuzzers)

function(kelva_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DICT;SEEDS;CORPUS" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  # One line per target: name, program, dictionary, seed script, kept corpus ("-" for none).
  set(fields ${name} $<TARGET_FILE:${name}>)
  foreach(path IN ITEMS "${arg_DICT}" "${arg_SEEDS}" "${arg_CORPUS}")
    if(path)
      cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND fields ${path})
    else()
      list(APPEND fields -)
    endif()
  endforeach()
  list(JOIN fields "\t" line)
  set_property(GLOBAL APPEND PROPERTY KELVA_FUZZ_LINES "${line}")
endfunction()

# Called once every part has registered its targets.
function(kelva_fuzz_write_list)
  get_property(lines GLOBAL PROPERTY KELVA_FUZZ_LINES)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${content}\n")
endfunction()
