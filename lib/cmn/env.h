// Environment helpers: readers that accept numbers and switch words and
// trace what they find.
#pragma once

// The environment's own text, or NULL; a hit is traced.
char* GetEnv(const char* name);
// "NAME=value"; a heap copy is handed to the environment and kept for the run.
int PutEnv(const char* text);
// 1 and *value set when the variable holds a number or a switch word
// (StrToBool), else 0 with *value unchanged.
int EnvReadInt(const char* name, int* value);
int EnvGetInt(const char* name);  // default 0
// Heap copy (free with safe_free) or NULL.
char* EnvGetString(const char* name);
