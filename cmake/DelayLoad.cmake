# velmar_delay_load(TARGET PREFIX name FILE library SYMBOLS list [NOT_NEEDED soname...])
#
# Links the executable TARGET with stubs for the functions named in the file `list` (one
# linker name a line; blank lines and lines starting with '#' are skipped), so that the
# shared library `library` (its soname or a path; generator expressions allowed) is loaded
# at the first call of one of them instead of at the program's start (see
# src/platform/delay_load.h). PREFIX names the stubs' tables. The target is linked with
# --as-needed, so the real library on its link line is dropped once the stubs define all it
# was needed for; after each link, a check fails the build if the program still needs one of
# the NOT_NEEDED sonames at its start (a function it calls is missing from the list).
#
# The stubs are written for x86-64 (System V calling convention); a Windows build uses the
# linker's own delay loading instead.
function(velmar_delay_load TARGET)
  cmake_parse_arguments(ARG "" "PREFIX;FILE;SYMBOLS" "NOT_NEEDED" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_SYMBOLS})
  file(STRINGS ${ARG_SYMBOLS} lines)
  set(p ${ARG_PREFIX})
  set(names "")
  set(vtables "")
  set(vtable_index 0)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "^vtable ")
      # "vtable <vtable> <type name> <function>...": the virtual table of a class without
      # base classes whose key function lies in the library, which the program's own inline
      # constructors point their objects at; its functions become stubs as well.
      string(REGEX REPLACE " +" ";" fields "${line}")
      list(POP_FRONT fields keyword table type_name)
      string(APPEND vtables
        "    .globl ${table}\n    .hidden ${table}\n    .type ${table}, @object\n"
        "${table}:\n    .quad 0\n    .quad ${p}_type_${vtable_index}\n")
      foreach(function IN LISTS fields)
        string(APPEND vtables "    .quad ${function}\n")
        list(APPEND names ${function})
      endforeach()
      string(APPEND vtables
        "${p}_type_${vtable_index}:\n"
        "    .quad _ZTVN10__cxxabiv117__class_type_infoE+16\n"
        "    .quad ${p}_type_name_${vtable_index}\n"
        "${p}_type_name_${vtable_index}:\n    .asciz \"${type_name}\"\n    .balign 8\n")
      math(EXPR vtable_index "${vtable_index} + 1")
      continue()
    endif()
    list(APPEND names ${line})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "velmar_delay_load: ${ARG_SYMBOLS} names no function")
  endif()

  set(slots "")
  set(stubs "")
  set(first_calls "")
  set(name_table "")
  set(index 0)
  foreach(name IN LISTS names)
    math(EXPR offset "${index} * 8")
    string(APPEND slots "    .quad ${p}_first_${index}\n")
    string(APPEND stubs
      "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n"
      "${name}:\n    jmp *${p}_slots+${offset}(%rip)\n    .size ${name}, .-${name}\n")
    string(APPEND first_calls
      "${p}_first_${index}:\n    movl $${index}, %r11d\n    jmp ${p}_first_call\n")
    string(APPEND name_table "    \"${name}\",\n")
    math(EXPR index "${index} + 1")
  endforeach()

  # The first call of any stub saves the argument registers (also %rax, the count of vector
  # registers of a variadic call, and %r10), asks for the function, restores them and jumps
  # to it, so that the function runs as if called directly.
  set(content "// Made by cmake/DelayLoad.cmake from ${ARG_SYMBOLS}; do not edit.
#include \"platform/delay_load.h\"

#if !defined(__x86_64__)
#error \"the delay-load stubs are written for x86-64\"
#endif

extern \"C\" {
__attribute__((visibility(\"hidden\"))) extern void* ${p}_slots[];
__attribute__((visibility(\"hidden\"))) void* ${p}_resolve(std::size_t index);
}

namespace {
const char* const names[] = {
${name_table}};
velmar::platform::DelayedLibrary library(\"${ARG_FILE}\", names, ${p}_slots, ${count});
}  // namespace

void* ${p}_resolve(std::size_t index) {
  return velmar::platform::resolve_delayed_function(library, index);
}

__asm__(R\"(
    .data
    .balign 8
    .globl ${p}_slots
    .hidden ${p}_slots
${p}_slots:
${slots}
${vtables}
    .text
${stubs}
${first_calls}
${p}_first_call:
    pushq %rbp
    movq %rsp, %rbp
    subq $192, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movq %r10, 56(%rsp)
    movdqu %xmm0, 64(%rsp)
    movdqu %xmm1, 80(%rsp)
    movdqu %xmm2, 96(%rsp)
    movdqu %xmm3, 112(%rsp)
    movdqu %xmm4, 128(%rsp)
    movdqu %xmm5, 144(%rsp)
    movdqu %xmm6, 160(%rsp)
    movdqu %xmm7, 176(%rsp)
    movq %r11, %rdi
    call ${p}_resolve
    movq %rax, %r11
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movq 56(%rsp), %r10
    movdqu 64(%rsp), %xmm0
    movdqu 80(%rsp), %xmm1
    movdqu 96(%rsp), %xmm2
    movdqu 112(%rsp), %xmm3
    movdqu 128(%rsp), %xmm4
    movdqu 144(%rsp), %xmm5
    movdqu 160(%rsp), %xmm6
    movdqu 176(%rsp), %xmm7
    leave
    jmp *%r11
)\");
")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/delay_load/${TARGET}_${p}.cpp)
  file(GENERATE OUTPUT ${out} CONTENT "${content}")
  target_sources(${TARGET} PRIVATE ${out})
  target_link_libraries(${TARGET} PRIVATE velmar_platform ${CMAKE_DL_LIBS})
  target_link_options(${TARGET} PRIVATE -Wl,--as-needed)
  if(ARG_NOT_NEEDED)
    add_custom_command(TARGET ${TARGET} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${TARGET}> -DOBJDUMP=${CMAKE_OBJDUMP}
              "-DNOT_NEEDED=${ARG_NOT_NEEDED}" -DSYMBOLS=${ARG_SYMBOLS}
              -P ${CMAKE_SOURCE_DIR}/cmake/check_not_needed.cmake
      VERBATIM)
  endif()
endfunction()

# The soname of the shared library file LIBRARY, into OUT.
function(velmar_soname OUT LIBRARY)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE failed)
  if(failed OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "velmar_soname: no soname in ${LIBRARY}")
  endif()
  set(${OUT} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
