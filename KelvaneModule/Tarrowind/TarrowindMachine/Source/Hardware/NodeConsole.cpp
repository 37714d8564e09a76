/*
 * Formats console lines into a fixed buffer on the stack and passes them to the installed writer.
 */
#include "Hardware/NodeConsole.h"

#include <cstdarg>
#include <cstdio>

namespace {

void writeStandardOutput(void*, const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

NODE_CONSOLE_WRITER_T gWriter = writeStandardOutput;
void* gContext = nullptr;

}  // namespace

void SetNodeConsoleWriter(NODE_CONSOLE_WRITER_T writer, void* context) {
    gWriter = writer != nullptr ? writer : writeStandardOutput;
    // The context belongs to the writer it came with, so falling back to standard output drops it
    // too.
    gContext = writer != nullptr ? context : nullptr;
}

void NodeConsolePrintf(const char* format, ...) {
    char line[640];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    gWriter(gContext, line);
}
