/* Linker script of the stub.

   With a file alignment of 512, every section costs up to 511 bytes of
   padding, so the stub keeps as few as the loader needs:

     .text   code                          read, execute
     .edata  the export directory, initialised data, constants and the
             import tables                 read, write
     .rsrc   the icon and the manifest     read
     .bss    zero-filled state             no file space

   After the link, tools/merge_resources.py moves the resources into the
   .edata section, right after its contents, and drops .rsrc: the two then
   share one last 512-byte unit. .rsrc comes before .bss so that .edata can
   grow over the addresses .rsrc leaves, however large the resources are.

   The linker points the export entry of the data directory at the section
   named .edata, so the export directory opens it. The import entries it
   takes from the symbols .idata$2 (descriptors), .idata$4 (their end),
   .idata$5 and .idata$6 (the address table), defined here as addresses
   relative to the image base; the tables keep the order and the terminating
   zeros the loader expects.

   The import lookup tables (.idata$4) come last, after the names: after the
   link, tools/drop_lookup_tables.py cuts them off (the loader then reads the
   names through the address tables) and the resources take their place. The
   symbol .idata$4 still marks the end of the descriptors, as the linker
   wants.

   The constants (.rdata) sit in the data section, not beside the code: the
   two sections are padded to 512 bytes each, and the bytes the lookup tables
   leave in the data section become room for code this way.

   The same script links the 64-bit twin: the output format is the linker's
   own (pei-i386 or pei-x86-64), and the twin's unwind tables (.pdata,
   .xdata) are dropped like the stub's .eh_frame, since nothing unwinds
   through it: an abort jumps back with __builtin_longjmp. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
  }
  .edata BLOCK(__section_alignment__) :
  {
    KEEP(*(.edata))
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    ".idata$2" = . - __image_base__;
    KEEP(SORT(*)(.idata$2))
    KEEP(SORT(*)(.idata$3))
    LONG(0); LONG(0); LONG(0); LONG(0); LONG(0);
    ".idata$4" = . - __image_base__;
    ".idata$5" = . - __image_base__;
    __IAT_start__ = .;
    KEEP(SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = . - __image_base__;
    KEEP(SORT(*)(.idata$6))
    KEEP(SORT(*)(.idata$7))
    KEEP(SORT(*)(.idata$4))
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP(*(.rsrc))
    KEEP(*(SORT(.rsrc$*)))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.pdata*)
    *(.xdata*)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
