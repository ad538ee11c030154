#pragma once

#include <string>
#include <string_view>

// Bytes from outside (a module's name) as quillonctl writes them into a table, a report or a file a
// person reads: every control character (C0, DEL, C1) and every byte of no well-formed UTF-8 sequence as
// \xNN, a backslash as \\ and a double quote as \", the rest as it came. Nothing of it can move a
// terminal's cursor or break a line, and the bytes can be read back from it. A format with escapes of
// its own (XML, JSON) applies them on top.
std::string VisibleText(std::string_view bytes);
