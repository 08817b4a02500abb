// Lead bytes of code pages 1252 and 932, and their single-byte
// characters, linked in place of the system's.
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

// The characters that matter to the path code: in 1252 the superscript
// digits one to three; in 932 the same bytes are half-width katakana.
static WCHAR ConvertSingleByte(unsigned char c)
{
    if (g_codePage == 932)
        return c >= 0xA1 && c <= 0xDF ? static_cast<WCHAR>(0xFF61 + (c - 0xA1)) : c;
    return c;
}

extern "C" int MultiByteToWideChar(UINT, unsigned, const char* text, int length, WCHAR* wide,
                                   int capacity)
{
    if (length != 1 || capacity < 1 || IsLead(static_cast<unsigned char>(text[0])))
        return 0;
    wide[0] = ConvertSingleByte(static_cast<unsigned char>(text[0]));
    return 1;
}
