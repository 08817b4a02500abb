// Test helpers: values as failure messages show them: a 32-bit value
// 0xE606F001, the bytes of a name "54 6F 6F 6C 95", its UTF-16 units
// "0054 006F".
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

// The bytes of text as hex, "" for none.
inline std::string HexBytes(const std::string& text)
{
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        char byte[4];
        snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ",
                 static_cast<unsigned char>(text[i]));
        hex += byte;
    }
    return hex;
}

// The UTF-16 units of text as hex, "" for none.
inline std::string HexUnits(const std::wstring& text)
{
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        char unit[8];
        snprintf(unit, sizeof unit, "%s%04X", i == 0 ? "" : " ", static_cast<unsigned>(text[i]));
        hex += unit;
    }
    return hex;
}

#endif
