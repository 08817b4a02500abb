// Test helper: a 32-bit value as failure messages show it, 0xE606F001.
#ifndef ARRAYMON_TESTKIT_HEX_H
#define ARRAYMON_TESTKIT_HEX_H

#include <stdint.h>
#include <stdio.h>

#include <string>

inline std::string Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

#endif
