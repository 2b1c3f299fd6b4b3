// Text conversions. Text is UTF-8 std::string inside the system; the
// "system ANSI code page" of the original platform is CP936 (GBK), and
// letter case is compared code point by code point, independent of the
// process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 -> CP936. A character that CP936 cannot represent, and every byte
// of a malformed UTF-8 sequence, becomes "?".
std::string Utf8ToGbk(std::string_view utf8);
// CP936 -> UTF-8. A byte sequence that is not CP936 becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// UTF-16LE bytes (without BOM) -> UTF-8. An unpaired surrogate becomes
// U+FFFD; an odd last byte is dropped.
std::string Utf16LeToUtf8(std::string_view bytes);
// UTF-8 -> UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Strict conversion from any charset iconv knows to UTF-8: false (and
// `out` unspecified) for an unknown charset or a byte sequence it cannot take.
bool CharsetToUtf8(std::string_view bytes, const char* charset, std::string& out);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view s);
// Decodes one code point at `pos` and advances it; a malformed byte
// yields -1 and advances by one.
int32_t NextCodePoint(std::string_view s, size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);
// Characters as NextCodePoint reads them: a code point, or one malformed
// byte. The first `maxChars` of them (all of `s` when it holds no more),
// never ending inside a UTF-8 character; and how many `s` holds.
std::string_view Utf8Head(std::string_view s, size_t maxChars);
size_t Utf8Length(std::string_view s);

// Unicode upper case, code point by code point (simple mappings). Bytes
// that are not well-formed UTF-8 are kept as they are.
std::string UpperCase(std::string_view s);
// Compares the upper-cased code points: <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
