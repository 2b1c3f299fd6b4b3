// The compressed container (it compresses, it does not encipher):
//   current form: int32 -999, int32 77, then one zlib stream of the whole
//   file (default level); the only form written.
//   older form:   int32 N (any value but -999), then a zlib stream of
//   exactly N bytes; still read.
// All integers little-endian.
#pragma once

#include "cipherbase/Streams.h"

TESSEL_DECLARE_EXCEPTION(EZLibError, Exception);
TESSEL_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
// A damaged or truncated zlib stream in the current form.
TESSEL_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// The most bytes a restore yields: far above any configuration file, far
// below what a small container of zeros could otherwise inflate to.
inline constexpr int64_t kContainerRestoreLimit = 64 * 1024 * 1024;

// Replaces the stream's whole contents by their container and leaves it
// positioned at its end. False when compression failed; the stream then
// keeps its previous contents.
bool Compress(TMemoryStream& AStream);

// Reads a container from AInStream (positioned at its start) and puts the
// restored bytes into AOutStream, positioned at 0.
// - current form: true, or EZDecompressionError for damaged or truncated
//   data or more than kContainerRestoreLimit bytes;
// - older form: true, or false for damaged data, a stream that does not
//   end at exactly N bytes (fewer or more), a negative N or an N above
//   kContainerRestoreLimit;
// - fewer than 4 bytes: EReadError.
// AOutStream is left unchanged unless the result is true.
bool UnCompress(TMemoryStream& AInStream, TMemoryStream& AOutStream);
