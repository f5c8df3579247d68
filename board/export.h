// The library's exported interface: what carries LCDHAT_API is in liblcdhat.so's dynamic
// symbol table; everything else stays inside the library.
#pragma once

#define LCDHAT_API __attribute__((visibility("default")))
