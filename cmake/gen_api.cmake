cmake_minimum_required(VERSION 3.25)
# Generates both sides of the plug-in API from src/plugins/api/publications.txt:
#   publications.inc   the kernel's publication: QIB_GROUP / QIB_PUB / QIB_ABSENT / QIB_VAR lines
#   api_stubs.S        the library's stubs (one register-preserving tail jump per name), its
#                      slots and the "not published" thunks
#   api_setters.c      the library's fset_ setters and its fixed variables
#   api_slots.h        the slot count, the slot of "error" and the table's stamp
#   publication_slots.inc  the slot of each publication, in publication order (the kernel hands
#                      the whole table over in one call when the library has qibapi_fill)
#   api.map            the version script: every exported name under QIBAPI_1
# Run as: cmake -DTABLE=... -DOUT=... -P gen_api.cmake
file(STRINGS "${TABLE}" lines)

set(pubs "")
set(stubs_text "")
set(thunks_text "")
set(slots_text "")
set(names_text "")
set(setters_text "")
set(vars_text "")
set(map_names "")
set(group 0)
set(slot 0)
set(error_slot -1)
set(pub_slots "")
set(stamp_text "")

foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE " " ";" words "${line}")
  list(GET words 0 first)
  list(LENGTH words nwords)
  if(first STREQUAL "group")
    math(EXPR group "${group} + 1")
    list(GET words 1 gname)
    string(APPEND pubs "QIB_GROUP(${group}, ${gname})\n")
    continue()
  endif()
  if(first STREQUAL "var")
    list(GET words 1 vname)
    string(APPEND pubs "QIB_VAR(${vname})\n")
    string(APPEND vars_text "QIBAPI_EXPORT void *${vname} = 0;\n")
    string(APPEND map_names "    ${vname};\n")
    continue()
  endif()
  set(name "${first}")
  set(kernel "${first}")
  if(nwords GREATER 1)
    list(GET words 1 kernel)
  endif()
  if(NOT DEFINED seen_${name})
    set(seen_${name} 1)
    set(slot_of_${name} ${slot})
    set(new_name 1)
  else()
    set(new_name 0)
  endif()
  if(kernel STREQUAL "-")
    string(APPEND pubs "QIB_ABSENT(${group}, ${name})\n")
  else()
    string(APPEND pubs "QIB_PUB(${group}, ${name}, ${kernel})\n")
    string(APPEND pub_slots "${slot_of_${name}},\n")
  endif()
  if(NOT new_name)
    continue()
  endif()
  string(APPEND stamp_text "${slot} ${name}\n")
  if(name STREQUAL "error")
    set(error_slot ${slot})
  endif()
  math(EXPR offset "${slot} * 8")
  string(APPEND stubs_text "\t.globl ${name}\n\t.type ${name}, @function\n\t.p2align 4\n${name}:\n"
                           "\tjmp *qibapi_slots+${offset}(%rip)\n\t.size ${name}, .-${name}\n")
  string(APPEND thunks_text ".Lunpub_${slot}:\n\tleaq .Lname_${slot}(%rip), %rdi\n\tjmp qibapi_unpublished\n")
  string(APPEND slots_text "\t.quad .Lunpub_${slot}\n")
  string(APPEND names_text ".Lname_${slot}:\n\t.asciz \"${name}\"\n")
  string(APPEND setters_text "QIBAPI_EXPORT void fset_${name}(void *fn) { qibapi_set(${slot}, fn); }\n")
  string(APPEND map_names "    ${name};\n    fset_${name};\n")
  math(EXPR slot "${slot} + 1")
endforeach()

string(SHA1 stamp "${stamp_text}")
string(SUBSTRING "${stamp}" 0 15 stamp)
file(WRITE "${OUT}/publication_slots.inc.tmp" "/* Generated from publications.txt: do not edit. */\n${pub_slots}")
file(WRITE "${OUT}/publications.inc.tmp" "/* Generated from publications.txt: do not edit. */\n${pubs}")
file(WRITE "${OUT}/api_stubs.S.tmp"
  "/* Generated from publications.txt: do not edit. */\n"
  "\t.text\n${stubs_text}\n"
  "/* A slot nobody filled: report the name and answer 0 in the integer and float registers. */\n"
  "${thunks_text}"
  "\t.globl qibapi_unpublished\n\t.hidden qibapi_unpublished\n\t.type qibapi_unpublished, @function\n"
  "qibapi_unpublished:\n\tsubq $8, %rsp\n\tcall qibapi_report_unpublished\n\taddq $8, %rsp\n"
  "\txorl %eax, %eax\n\txorl %edx, %edx\n\tpxor %xmm0, %xmm0\n\tpxor %xmm1, %xmm1\n\tret\n"
  "\t.size qibapi_unpublished, .-qibapi_unpublished\n\n"
  "\t.data\n\t.p2align 3\n\t.globl qibapi_slots\n\t.hidden qibapi_slots\nqibapi_slots:\n${slots_text}"
  "\t.section .data.rel.ro,\"aw\"\n\t.p2align 3\n\t.globl qibapi_defaults\n\t.hidden qibapi_defaults\n"
  "qibapi_defaults:\n${slots_text}"
  "\t.section .rodata\n${names_text}"
  "\t.section .note.GNU-stack,\"\",@progbits\n")
file(WRITE "${OUT}/api_setters.c.tmp"
  "/* Generated from publications.txt: do not edit. */\n#include \"api_private.h\"\n\n${setters_text}\n${vars_text}")
file(WRITE "${OUT}/api_slots.h.tmp"
  "/* Generated from publications.txt: do not edit. */\n#define QIBAPI_SLOT_COUNT ${slot}\n"
  "#define QIBAPI_SLOT_ERROR ${error_slot}\n"
  "/* Names and slots together: a library and a program built from different tables differ here. */\n"
  "#define QIBAPI_TABLE_STAMP 0x${stamp}ULL\n")
file(WRITE "${OUT}/api.map.tmp" "QIBAPI_1 {\n  global:\n    abi_set;\n    qibapi_fill;\n${map_names}  local:\n    *;\n};\n")

# Rewrite only what changed, so that an unchanged table rebuilds nothing.
foreach(f publications.inc publication_slots.inc api_stubs.S api_setters.c api_slots.h api.map)
  file(COPY_FILE "${OUT}/${f}.tmp" "${OUT}/${f}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}/${f}.tmp")
endforeach()
