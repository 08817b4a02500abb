// Lead bytes of code pages 1252 and 932, linked in place of the system's
// classification.
#include "LeadBytes.h"

#include <windows.h>

static unsigned g_codePage = 1252;

void SelectCodePage(unsigned codePage)
{
    g_codePage = codePage;
}

unsigned SelectedCodePage()
{
    return g_codePage;
}

bool TakeCodePage(const uint8_t** data, size_t* size)
{
    if (*size == 0)
        return false;
    SelectCodePage(((*data)[0] & 1) != 0 ? 932 : 1252);
    ++*data;
    --*size;
    return true;
}

bool IsLead(unsigned char c)
{
    if (g_codePage != 932)
        return false;
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

extern "C" BOOL IsDBCSLeadByte(BYTE c)
{
    return IsLead(c) ? TRUE : FALSE;
}
