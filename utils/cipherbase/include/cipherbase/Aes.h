// AES (FIPS-197) for texts, streams and files under a key given as text.
//
// Key: the first 16, 24 or 32 bytes of the key text, a shorter text filled
// up with zero bytes; nothing else is done to it.
// Cipher container: int64 L (little-endian, the plain length), then the
// plain data enciphered block by block (ECB), the last partial block filled
// up with zero bytes. Plain data of length 0 gives the 8-byte prefix alone.
// Hexadecimal form: two upper-case digits per byte, high four bits first.
//
// A wrong key is not detected: deciphering with it yields other bytes.
// A damaged prefix never sizes anything: a negative L gives no bytes, an L
// larger than the deciphered data gives the deciphered data.
#pragma once

#include <string>

#include "cipherbase/Streams.h"

enum class TKeyBit { kb128, kb192, kb256 };

// "Invalid buffer size for decryption", "Dest stream not created.",
// "Encrypt stream error.", "Decrypt stream error.".
TESSEL_DECLARE_EXCEPTION(EAESError, Exception);

// The hexadecimal form of the container of Value's bytes.
std::string EncryptString(const std::string& Value, const std::string& Key, TKeyBit KeyBit);
// The plain bytes of the container that the hexadecimal text encodes.
// EAESError when the cipher part is not whole blocks, EReadError when the
// text is shorter than the prefix.
std::string DecryptString(const std::string& Value, const std::string& Key, TKeyBit KeyBit);

// Writes the container of the whole Source at Dest's current position.
// Always true: failures raise EAESError ("Dest stream not created." or
// "Encrypt stream error.").
bool EncryptStream(TStream& Source, const std::string& Key, TStream* Dest, TKeyBit KeyBit);
// Reads the container from Source's start and writes the plain bytes at
// Dest's position P; Dest then ends at P + L and is positioned at P. Always
// true: failures raise EAESError ("Dest stream not created." or "Decrypt
// stream error.").
bool DecryptStream(TStream& Source, const std::string& Key, TStream* Dest, TKeyBit KeyBit);

// Files: the destination is replaced atomically and only on success. Errors
// reach the caller as raised (EFOpenError, EReadError, EAESError,
// EFCreateError).
void EncryptFile(const std::string& SourceFile, const std::string& DestFile, const std::string& Key,
                 TKeyBit KeyBit);
void DecryptFile(const std::string& SourceFile, const std::string& DestFile, const std::string& Key,
                 TKeyBit KeyBit);

std::string StrToHex(const std::string& Value);
// Pairs of hexadecimal digits (either case) become bytes; a last unpaired
// digit is dropped, and decoding stops at the first pair that holds any
// other character.
std::string HexToStr(const std::string& Value);
