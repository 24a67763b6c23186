/* The stub's export directory: it names the module "PE32E.SFX" and lists no
   functions. The linker points the export entry of the data directory at the
   section named .edata. With no functions there are no tables, and their
   addresses are 0. */
    .section .edata, "dr"
    .p2align 2
    .globl _exportDirectory    /* a root for --gc-sections (see cmake/stub.cmake) */
_exportDirectory:
    .long 0                /* Characteristics */
    .long 0                /* TimeDateStamp */
    .short 0, 0            /* MajorVersion, MinorVersion */
    .rva moduleName        /* Name */
    .long 1                /* Base */
    .long 0                /* NumberOfFunctions */
    .long 0                /* NumberOfNames */
    .long 0                /* AddressOfFunctions */
    .long 0                /* AddressOfNames */
    .long 0                /* AddressOfNameOrdinals */
moduleName:
    .asciz "PE32E.SFX"
