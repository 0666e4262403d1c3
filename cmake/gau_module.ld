/* The layout of a .gau: code; every record and constant together in one writable section; the export directory;
   the resources; the base relocations. No import section: the modules import nothing. Fewer sections leave less
   padding, since each one fills whole 512-byte blocks of the file. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(.data2) *(SORT(.data$*))
    *(.rdata) *(SORT(.rdata$*))
    *(.bss) *(COMMON)
  }
  .edata BLOCK(__section_alignment__) : { *(.edata) }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4) { KEEP(*(.rsrc)) KEEP(*(.rsrc$*)) }
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
  /DISCARD/ : { *(.drectve) *(.note.GNU-stack) *(.debug*) }
}
