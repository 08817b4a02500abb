// The code page the stand-in lead-byte classification answers for.
#ifndef ARRAYMON_FUZZ_LEADBYTES_H
#define ARRAYMON_FUZZ_LEADBYTES_H

#include <stddef.h>
#include <stdint.h>

// 1252 (no lead bytes) or 932 (lead bytes 0x81-0x9F and 0xE0-0xFC).
void SelectCodePage(unsigned codePage);
unsigned SelectedCodePage();

// Picks the code page from the first input byte (odd: 932, even: 1252)
// and moves data and size past it. False for an empty input.
bool TakeCodePage(const uint8_t** data, size_t* size);

bool IsLead(unsigned char c);

#endif
