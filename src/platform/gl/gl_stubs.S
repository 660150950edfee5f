// One jump a GL, EGL or GLU entry point: each name the kernel calls jumps through its slot, which
// points at the library's function once gl_loader.cpp has loaded the libraries, and until then at
// qib_gl_absent, which answers 0 (no context, no error) whatever the call. The names are hidden,
// so the kernel binds to them and nothing outside the executable ever does.

.macro QIB_GL_STUB name
    .text
    .p2align 4
    .globl \name
    .hidden \name
    .type \name, @function
\name:
    jmp *qib_gl_slot_\name(%rip)
    .size \name, . - \name

    .data
    .p2align 3
    .globl qib_gl_slot_\name
    .hidden qib_gl_slot_\name
    .type qib_gl_slot_\name, @object
    .size qib_gl_slot_\name, 8
qib_gl_slot_\name:
    .quad qib_gl_absent
.endm

    .text
    .p2align 4
    .globl qib_gl_absent
    .hidden qib_gl_absent
    .type qib_gl_absent, @function
qib_gl_absent:
    xorl %eax, %eax
    xorps %xmm0, %xmm0
    ret
    .size qib_gl_absent, . - qib_gl_absent

#define QIB_GL_ENTRY(name) QIB_GL_STUB name
#include "platform/gl/gl_entries.inc"

    .section .note.GNU-stack, "", @progbits
