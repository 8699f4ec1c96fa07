# ReadLines(file out): the lines of a file as a list. file(STRINGS) would split names at their
# bytes beyond ASCII.
function(ReadLines file out)
  file(READ "${file}" text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
