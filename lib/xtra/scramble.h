// Password scrambler: a keyless reversible encoding of text into capital
// letters, so that passwords are never stored or traced in the clear, and a
// time-seeded hexadecimal codec.
//
// Codec A (ScrambleEncode): 4 letters 'B'..'Q' per UTF-16 unit of the text;
// per unit the low byte first, per byte its low 4 bits first, each as 'B'
// plus the 4-bit value.
// Codec B (ScrambleRandEncode): the 16-bit seed as 4 hexadecimal digits,
// then 2 digits per byte, each byte offset by the C library's pseudo-random
// sequence of that seed (it decodes only with the same sequence).
// Both codec A calls handle a password: no block that held the text in the
// clear goes back to the allocator unwiped.
#pragma once

// Codec A of text (NULL is ""); a new heap text, or NULL when memory fails.
char* ScrambleEncode(const char* text);
// The inverse of ScrambleEncode (a trailing incomplete group of letters is
// ignored; NULL is ""); a new heap text, or NULL when memory or the
// conversion fails.
char* ScrambleDecode(const char* text);

// Codec B of length bytes (negative: the text's length plus its NUL) into
// out (4 + 2 * length + 1 bytes), NUL-terminated; the characters written.
int ScrambleRandEncode(const void* bytes, int length, char* out);
// Decodes codec B text into out, at most maximum bytes, no NUL added; the
// bytes written (0 for a text shorter than its seed).
int ScrambleRandDecode(const char* text, void* out, int maximum);
// Two capital hexadecimal digits of value into out, high half first; 2.
int ScrByteToHex(unsigned char value, char* out);
// The byte of two hexadecimal capital digits (pair[0] the high half).
unsigned char ScrHexToByte(const char* pair);
