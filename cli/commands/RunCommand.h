#pragma once

struct Invocation;

// quillonctl run FILE|-: the file read whole and checked line by line before anything is sent, then its
// commands over one connection to each module.
int RunRunCommand(const Invocation& invocation);
