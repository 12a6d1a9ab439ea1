#pragma once
// Every message is one line on stderr: what comes from outside (a file name with a newline in it)
// is shown escaped, never as a line break or a terminal control sequence.
#include <string>
#include <string_view>

namespace mode13 {

// `text` with each control character written as \n, \r, \t or \xNN.
std::string printable(std::string_view text);

// Prints "mode13: MESSAGE" and a newline to stderr, the message made printable.
void print_error_line(std::string_view message);

}  // namespace mode13
