# The stub's code-generation flags that apply on any target: cmake/stub.cmake
# compiles the stub with them (and its own target and linking flags), and the
# host builds the decoder with them where it tests or measures the decoder as
# the stub ships it (decoder_tests_stub, inflate_fuzz_stub, stub_decode_bench).
# The fast gear's functions are compiled for speed whatever these say
# (codec/inflate_fast.cpp).
set(TOLVEX_STUB_CODEGEN_FLAGS
  -Os                                  # size first: the whole stub has a 32 KiB budget
  -fno-inline-functions-called-once    # inlining them costs more bytes than calls on i386
  -fno-exceptions -fno-rtti            # aborts unwind with __builtin_longjmp, no EH tables
  -fno-asynchronous-unwind-tables      # no .eh_frame
  -fno-stack-protector                 # needs the C runtime's guard
  -fno-tree-loop-distribute-patterns   # keep gcc from turning loops into memcpy/memset calls
  -fno-threadsafe-statics              # no guard calls for local statics
  -ffunction-sections)                 # lets --gc-sections drop what nothing calls
# The 32-bit stub's target flags (cmake/stub.cmake), which the decoder's i386
# tree also builds its benchmark with (cmake/decoder_tests_only.cmake).
set(TOLVEX_STUB_I386_FLAGS
  -mpreferred-stack-boundary=2         # i386 needs no 16-byte stack alignment
  -march=i386 -mtune=generic           # runs on any 32-bit x86
  -fomit-frame-pointer)                # ebp as a seventh register: link-time optimisation for
                                       # i386 keeps it as the frame pointer unless told
