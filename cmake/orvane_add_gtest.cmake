# orvane_add_gtest(<target> LABELS <label>... [PROPERTIES <name> <value>...])
#
# Makes every test of the GoogleTest executable <target> a ctest entry of its own,
# found by running the executable (gtest_discover_tests), so that a new TEST is
# never left out, and gives each the labels and the further test properties.
#
# gtest_discover_tests writes its PROPERTIES into the generated file as separate
# words, so that a list of two labels loses its separator on the way and the
# properties after it are misread. The properties are therefore set by a second
# file that ctest reads after the discovered tests, from the list of their names.
function(orvane_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;PROPERTIES")
  if(NOT arg_LABELS)
    message(FATAL_ERROR "orvane_add_gtest(${target}): give at least one label")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvane_add_gtest(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  # NO_PRETTY_VALUES: the names are the cases' own (".../Depth8"), without the
  # printed parameter, which for some is a dump of bytes that differs from run to run.
  gtest_discover_tests(${target} TEST_LIST ${target}_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 30)

  # Each property and value as a bracket argument, so that ';', '"', '$' and '\'
  # in a value reach set_tests_properties unchanged.
  set(properties "LABELS [==[${arg_LABELS}]==]")
  list(LENGTH arg_PROPERTIES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "orvane_add_gtest(${target}): PROPERTIES needs a value for each name")
  endif()
  set(i 0)
  while(i LESS count)
    math(EXPR next "${i} + 1")
    list(GET arg_PROPERTIES ${i} name)
    list(GET arg_PROPERTIES ${next} value)
    string(APPEND properties " ${name} [==[${value}]==]")
    math(EXPR i "${i} + 2")
  endwhile()

  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${file} "foreach(test IN LISTS ${target}_tests)
  set_tests_properties(\"\${test}\" PROPERTIES ${properties})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
