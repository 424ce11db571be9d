# Fails when the program PROGRAM still needs one of the sonames NOT_NEEDED at its start: a
# function it calls from a delay-loaded library is missing from the list SYMBOLS, so the
# linker kept the library itself. Run after each link by velmar_delay_load.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the libraries ${PROGRAM} needs")
endif()
foreach(soname IN LISTS NOT_NEEDED)
  string(REPLACE "." "\\." pattern "${soname}")
  if(dump MATCHES "NEEDED +${pattern}\n")
    message(FATAL_ERROR
      "${PROGRAM} still loads ${soname} at its start: a function it calls from that library "
      "is missing from ${SYMBOLS} (objdump -T ${PROGRAM} lists what it takes from others)")
  endif()
endforeach()
