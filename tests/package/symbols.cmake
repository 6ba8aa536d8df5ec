# Fails when the shared library exports a symbol of its internals.
#
#   cmake -DNM=<nm> -DLIBRARY=<libVantle.so> -P symbols.cmake
#   cmake -DOBJDUMP=<objdump> -DCXXFILT=<c++filt> -DLIBRARY=<libVantle.dll> -P symbols.cmake

if(OBJDUMP)
  execute_process(
    COMMAND ${OBJDUMP} -p ${LIBRARY}
    COMMAND ${CXXFILT}
    OUTPUT_VARIABLE symbols
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  # The names of the export table, which ends at the next empty line; the import
  # table names what the DLL uses of others.
  string(FIND "${symbols}" "[Ordinal/Name Pointer] Table" start)
  if(start LESS 0)
    message(FATAL_ERROR "${LIBRARY} has no export table")
  endif()
  string(SUBSTRING "${symbols}" ${start} -1 symbols)
  string(FIND "${symbols}" "\n\n" end)
  string(SUBSTRING "${symbols}" 0 ${end} symbols)
else()
  execute_process(
    COMMAND ${NM} -D --defined-only -C ${LIBRARY}
    OUTPUT_VARIABLE symbols
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the symbols of ${LIBRARY} failed (${result}): ${errors}")
endif()
if(NOT symbols MATCHES "Vantle::VObject::add_child")
  # Guards the check itself: a wrong file or nm output would pass silently.
  message(FATAL_ERROR "${LIBRARY} does not export Vantle::VObject::add_child")
endif()

# Matched on the whole text: a list of the lines would treat brackets in demangled
# names as list syntax.
string(REGEX MATCHALL
  "[^\n]*(::Impl::|Internal|leads_to|remove_substring|starts_with|ReaderScope)[^\n]*"
  leaked "${symbols}")
if(leaked)
  string(REPLACE ";" "\n  " leaked "${leaked}")
  message(FATAL_ERROR "${LIBRARY} exports internal symbols:\n  ${leaked}")
endif()
