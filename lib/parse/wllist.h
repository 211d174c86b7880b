// Shared pieces of the specification writers: the output callback, a list
// of strings and one quoted string. A writer returns 0, or -1 as soon as the
// callback refuses, leaving what was written.
#pragma once

struct IVec;

// Takes one plain text (never a format); 0 to go on, -1 to stop.
typedef int (*WlOutputFn)(const char* text);

// Writes a vector of strings in index order. An element "< name" (or "<name")
// is an include: block form (depth > 0) indent, "< ", the name in double
// quotes, newline; depth 0 "<" and the name. Any other element: indent, the
// element in double quotes, newline; at depth 0 the bare element.
int WlPutList(const IVec* list, WlOutputFn out, int depth);
// Writes the text between single quotes when its first quote character is a
// double quote, else between double quotes; bare at depth 0. Nothing inside
// is escaped.
int WlPutQuoted(const char* text, WlOutputFn out, int depth);
