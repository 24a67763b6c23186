/* Linker script of the stub.

   With a file alignment of 512, every section costs up to 511 bytes of
   padding, so the stub keeps as few as the loader needs:

     .text   code and constants            read, execute
     .edata  the export directory and initialised data
                                           read, write
     .idata  the import tables             read, write
     .bss    zero-filled state             no file space
     .rsrc   the icon                      read

   The linker points the export and import entries of the data directory at
   the sections named .edata and .idata, so the export directory opens .edata
   and the import descriptors open .idata, in the order and with the
   terminating zeros the loader expects. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  .edata BLOCK(__section_alignment__) :
  {
    KEEP(*(.edata))
    *(.data)
    *(.data2)
    *(SORT(.data$*))
  }
  .idata BLOCK(__section_alignment__) :
  {
    KEEP(SORT(*)(.idata$2))
    KEEP(SORT(*)(.idata$3))
    LONG(0); LONG(0); LONG(0); LONG(0); LONG(0);
    KEEP(SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP(SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP(SORT(*)(.idata$6))
    KEEP(SORT(*)(.idata$7))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP(*(.rsrc))
    KEEP(*(SORT(.rsrc$*)))
  }
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.pdata*)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
