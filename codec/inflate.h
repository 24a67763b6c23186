// The DEFLATE decoder: one raw stream (RFC 1951) from EntryInput to EntryOutput.
#pragma once

// Decodes one whole stream from the current EntryInput source to the current
// EntryOutput sink, both set up by the caller. Results:
//   0  the last block ended and all output went to the sink
//   1  bad data (stored length check, too many codes, a repeat past the end,
//      an incomplete code where that is not accepted, an invalid code)
//   2  a block of type 3, or an over-subscribed code
// Out of memory for a table is reported through fatalError and never returns.
int decodeDeflate();
