#pragma once
// The node stack's console: every line it prints (the link's "ENet" lines and later ones) goes
// through one writer, standard output by default, replaceable by tests.

#include <cstdint>

// Receives one complete line, including its CR LF.
typedef void (*NODE_CONSOLE_WRITER_T)(void* context, const char* text);

// Installs a writer; null restores standard output.
void SetNodeConsoleWriter(NODE_CONSOLE_WRITER_T writer, void* context);
// Formats a line (at most 639 characters are kept) and hands it to the writer.
void NodeConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
