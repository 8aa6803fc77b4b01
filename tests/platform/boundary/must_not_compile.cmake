# cmake -DCXX=compiler -DINCLUDES=dir|dir -DREACHES=header|header
#       -DSOURCE=file -P must_not_compile.cmake
# Compiles SOURCE once for each header of REACHES, included first, with the
# include path INCLUDES; fails unless every compile stops because the header
# is not found (any other outcome, a success above all, is reported).
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" reaches "${REACHES}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir ${includes})
  list(APPEND flags -I${dir})
endforeach()
set(failures "")
foreach(header ${reaches})
  execute_process(COMMAND ${CXX} ${flags} -include ${header} ${SOURCE}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${header}: No such file or directory" refused)
  if(result EQUAL 0)
    string(APPEND failures "${header} compiled: program code can reach it\n")
  elseif(refused EQUAL -1)
    string(APPEND failures "${header} failed for another reason:\n${out}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "include path: ${includes}\n${failures}")
endif()
